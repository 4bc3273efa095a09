// Faults around a sound archive, through the real Linux stub: a destination that cannot be
// written, a volume that cannot be read, less memory than the PPM model needs, and Ctrl-C at
// random moments. Each must end with its message and exit code and leave no half-written file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "e2e/sfx_runner.h"
#include "pack/packer.h"
#include "pack/volume_files.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup::e2e {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> text_bytes(size_t size, uint32_t seed) {
    static const char* const words[] = {"archive", "volume", "stream", "window", "filter", "setup",
                                        "folder",  "cipher", "model",  "symbol", "length", "match"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* w = words[rng() % 12];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// Packs files (names with '/' for folders, created as needed) behind the Linux stub; the volumes
// are written to dir as volume_file_names gives them, the first being the self-extractor.
std::vector<fs::path> pack_sfx(const Files& files, PackOptions options, const fs::path& dir,
                               const std::string& exe = "setup") {
    std::vector<PackItem> items;
    std::map<std::string, bool> folders;
    for (const auto& [name, data] : files) {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders[name.substr(0, slash)] = true;
    }
    for (const auto& [folder, unused] : folders) {
        PackItem item;
        item.name = folder;
        std::replace(item.name.begin(), item.name.end(), '/', '\\');
        item.directory = true;
        item.attributes = 0x10;
        items.push_back(item);
    }
    for (const auto& [name, data] : files) {
        PackItem item;
        item.name = name;
        std::replace(item.name.begin(), item.name.end(), '/', '\\');
        item.attributes = 0x20;
        item.source = name;
        items.push_back(item);
    }
    options.stub = read_file_bytes(linux_stub());
    std::mt19937 rng(7);
    PackResult result;
    const bool packed = pack_archive(
        items, options,
        [&](const PackItem& item, std::vector<uint8_t>& data) {
            data = files.at(item.source);
            return true;
        },
        [&](uint8_t* bytes, size_t count) {
            for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(rng());
        },
        nullptr, result);
    EXPECT_TRUE(packed) << result.error;
    const std::vector<std::string> names = volume_file_names((dir / exe).string(), result.volumes.size(), options.old_names);
    std::vector<fs::path> paths;
    for (size_t i = 0; i < result.volumes.size(); ++i) {
        write_file_bytes(names[i], result.volumes[i]);
        paths.emplace_back(names[i]);
    }
    fs::permissions(paths.front(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    return paths;
}

// Every file left in dest is one of the originals, whole: nothing half-written stays behind.
void expect_only_whole_files(const fs::path& dest, const Files& originals) {
    for (const std::string& name : list_tree(dest)) {
        if (name.back() == '/') continue;
        const auto it = originals.find(name);
        if (it == originals.end()) {
            ADD_FAILURE() << "unexpected file " << name;
            continue;
        }
        EXPECT_TRUE(read_file_bytes(dest / name) == it->second) << name << " is not whole";
    }
}

// Runs the self-extractor with -s as an unprivileged user when the tests run as root, so that
// permissions bind it (a read-only folder does not stop root).
RunResult run_unprivileged(const fs::path& exe, const fs::path& cwd) {
    if (geteuid() != 0) return run_program(exe, {"-s"}, cwd);
    return run_program("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", exe.string(), "-s"}, cwd);
}

bool can_drop_privileges() { return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0; }

// Lets an unprivileged run reach the folder that holds the self-extractor.
void open_for_others(const fs::path& dir) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

TEST(Fault, DestinationThatCannotBeWritten) {
    const Files files = {{"top.txt", text_bytes(3000, 1)}, {"sub/inner.bin", random_bytes(70000, 2)}};
    struct Case {
        const char* what;
        bool needs_privilege_drop;
        void (*prepare)(const fs::path& dest);
        const char* message;
    };
    const Case cases[] = {
        {"destination folder without write permission", true,
         [](const fs::path& dest) { fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_exec |
                                                              fs::perms::others_read | fs::perms::others_exec); },
         "Cannot create top.txt"},
        // The stub offers to replace the file with the folder; the answer is No.
        {"a file where a folder must go", false,
         [](const fs::path& dest) { write_file_bytes(dest / "sub", {'x'}); }, "Cannot create folder sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_privilege_drop && !can_drop_privileges()) {
            std::printf("skipped: %s (running as root without setpriv)\n", c.what);
            continue;
        }
        TempDir root("readonly");
        open_for_others(root.path());
        const fs::path dest = root / "dest";
        fs::create_directories(dest);
        const std::vector<fs::path> exe = pack_sfx(files, PackOptions{}, root.path());
        c.prepare(dest);
        const std::vector<std::string> before = list_tree(dest);
        const RunResult r =
            c.needs_privilege_drop ? run_unprivileged(exe.front(), dest) : run_program(exe.front(), {"-s"}, dest, "n\n");
        EXPECT_EQ(r.exit_code, 9) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.needs_privilege_drop) {
            EXPECT_EQ(list_tree(dest), before) << "nothing lands in the folder";
        } else {
            EXPECT_EQ(read_file_bytes(dest / "top.txt"), files.at("top.txt")) << r.output;
            EXPECT_FALSE(fs::exists(dest / "inner.bin"));
            EXPECT_EQ(read_file_bytes(dest / "sub"), std::vector<uint8_t>{'x'}) << "the blocking file stays as it was";
        }
    }
}

TEST(Fault, VolumeThatCannotBeRead) {
    // One file split over the volumes, one whole in the first.
    const Files files = {{"a.txt", text_bytes(2000, 3)}, {"b.bin", random_bytes(60000, 4)}};
    struct Case {
        const char* what;
        bool needs_privilege_drop;
        void (*spoil)(const fs::path& volume);
    };
    const Case cases[] = {
        {"second volume without read permission", true,
         [](const fs::path& volume) { fs::permissions(volume, fs::perms::owner_write); }},
        {"a folder where the second volume should be", false,
         [](const fs::path& volume) {
             fs::remove(volume);
             fs::create_directory(volume);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_privilege_drop && !can_drop_privileges()) {
            std::printf("skipped: %s (running as root without setpriv)\n", c.what);
            continue;
        }
        TempDir root("volume");
        open_for_others(root.path());
        const fs::path dest = root / "dest";
        fs::create_directories(dest);
        fs::permissions(dest, fs::perms::all);
        PackOptions options;
        options.level = 0;
        options.volume_size = 40000;
        const std::vector<fs::path> volumes = pack_sfx(files, options, root.path());
        ASSERT_GE(volumes.size(), 2u);
        for (size_t i = 1; i < volumes.size(); ++i)
            fs::permissions(volumes[i], fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        c.spoil(volumes[1]);
        const RunResult r = c.needs_privilege_drop ? run_unprivileged(volumes.front(), dest)
                                                   : run_program(volumes.front(), {"-s"}, dest);
        // The volume question gets no answer; the split file then fails its CRC.
        EXPECT_EQ(r.exit_code, 3) << r.output;
        EXPECT_NE(r.output.find("The required volume is absent"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dest / "b.bin")) << "the split file is not left half-written\n" << r.output;
        expect_only_whole_files(dest, files);
    }
}

TEST(Fault, PpmModelLargerThanTheMemoryAllowed) {
    // The first file (random bytes) goes as LZ and fits; the text after it takes PPM with a
    // 128 MiB model, more than the address space allowed.
    const Files files = {{"a-first.bin", random_bytes(20000, 5)}, {"b-text.txt", text_bytes(300000, 6)}};
    TempDir root("ppm_memory");
    const fs::path dest = root / "dest";
    fs::create_directories(dest);
    PackOptions options;
    options.ppm = PpmMode::kAuto;
    options.ppm_memory_mib = 128;
    const std::vector<fs::path> exe = pack_sfx(files, options, root.path());
    // The limit in KiB leaves room for the stub, its window and buffers.
    const RunResult r = run_program("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" -s", exe.front().string()}, dest);
    EXPECT_EQ(r.exit_code, 8) << r.output;
    EXPECT_NE(r.output.find("Not enough memory"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dest / "b-text.txt")) << "no partial file";
    expect_only_whole_files(dest, files);
    // The same run with room enough extracts both.
    const fs::path roomy = root / "roomy";
    fs::create_directories(roomy);
    const RunResult ok = run_program("/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" -s", exe.front().string()}, roomy);
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    EXPECT_EQ(read_file_bytes(roomy / "b-text.txt"), files.at("b-text.txt"));
}

// Starts the self-extractor with -s in dest, the input on standard input and output discarded.
pid_t start_sfx(const fs::path& exe, const fs::path& dest, const fs::path& input) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dest.c_str()) != 0) _exit(126);
        const int in = open(input.c_str(), O_RDONLY);
        const int null = open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(exe.c_str(), exe.c_str(), "-s", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ctrl-C (SIGINT) at seeded random moments of a whole run: 255 and only whole files left.
TEST(Fault, InterruptAtRandomMoments) {
    struct Case {
        const char* what;
        PackOptions options;
        std::string input;
    };
    PackOptions solid;
    solid.solid = true;
    solid.level = 1;
    solid.ppm = PpmMode::kOn;
    const Secret password = test::secret("interrupt me");
    PackOptions encrypted;
    encrypted.level = 1;
    encrypted.password = &password;
    const Case cases[] = {{"solid PPM stream", solid, ""}, {"encrypted files", encrypted, "interrupt me\n"}};
    Files files;
    for (uint32_t i = 0; i < 8; ++i) files["part" + std::to_string(i) + ".txt"] = text_bytes(700000, 10 + i);

    std::mt19937 rng(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root("interrupt");
        const std::vector<fs::path> exe = pack_sfx(files, c.options, root.path());
        const fs::path input = root / "input.txt";
        write_file_bytes(input, std::vector<uint8_t>(c.input.begin(), c.input.end()));

        // A whole run first: it must succeed, and its length spans the moments to pick from.
        const fs::path whole = root / "whole";
        fs::create_directories(whole);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_exit(start_sfx(exe.front(), whole, input)), 0);
        const auto span = std::chrono::steady_clock::now() - t0;
        expect_only_whole_files(whole, files);
        ASSERT_EQ(list_tree(whole).size(), files.size());

        int interrupted = 0;
        for (int round = 0; round < 5; ++round) {
            const fs::path dest = root / ("cut" + std::to_string(round));
            fs::create_directories(dest);
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(span) *
                               std::uniform_real_distribution<double>(0.05, 0.9)(rng);
            const pid_t pid = start_sfx(exe.front(), dest, input);
            std::this_thread::sleep_for(delay);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) continue;  // finished first on a fast machine
            kill(pid, SIGINT);
            const int code = wait_exit(pid);
            SCOPED_TRACE(delay.count());
            // A signal after the last file was closed can only leave the run's own end.
            if (code == 0 && list_tree(dest).size() == files.size()) continue;
            ++interrupted;
            // Before the run has set up its handler, Ctrl-C ends it as it ends any program.
            if (code == 128 + SIGINT && list_tree(dest).empty()) continue;
            EXPECT_EQ(code, 255);
            expect_only_whole_files(dest, files);
        }
        std::printf("%s: %d of 5 runs interrupted\n", c.what, interrupted);
    }
}

}  // namespace
}  // namespace zup::e2e
