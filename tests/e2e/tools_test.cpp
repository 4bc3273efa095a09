// zup-pack and zup end to end: every packing option round-trips through `zup t`, `zup x`, the
// Linux stub and (when ZUP_WIN64_STUB is set and Wine is there) the Windows stub; volume sets
// extract across their volumes, ask for a missing one and report damaged parts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "e2e/sfx_runner.h"

namespace zup::e2e {
namespace {

fs::path tool(const std::string& name) { return fs::path(ZUP_BINARY_DIR) / name; }

RunResult run_tool(const std::string& name, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::string& input = std::string()) {
    return run_program(tool(name), args, cwd, input);
}

// A fixed modification time with an odd second and a sub-second part: 2021-03-04 05:06:07.25 UTC.
constexpr time_t kTime = 1614834367;
constexpr long kTimeNanos = 250000000;

std::vector<uint8_t> text_bytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"archive", "volume", "header", "the", "of", "setup", "window", "filter",
                                         "decoder", "and", "a", "block", "Huffman", "table", "stream", "to"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[rng() % 16];
        text += (rng() % 11 == 0) ? ".\n" : " ";
    }
    text.resize(size);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Text that repeats a long stretch of itself (as licences and boilerplate do), so that PPM
// streams carry long-range matches, some longer than one match code holds.
std::vector<uint8_t> repeating_text(size_t size, uint32_t seed) {
    std::vector<uint8_t> text = text_bytes(size, seed);
    const size_t stretch = std::min<size_t>(size / 4, 2000);
    std::copy(text.begin() + 100, text.begin() + 100 + ptrdiff_t(stretch), text.begin() + ptrdiff_t(size / 2));
    std::copy(text.begin() + 40, text.begin() + 40 + 300, text.end() - 400);
    return text;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// x86-like code: E8 calls to a few targets among ordinary bytes.
std::vector<uint8_t> code_bytes(size_t size) {
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const uint32_t target = 0x1000 + (rng() % 16) * 0x40;
        const uint32_t relative = target - static_cast<uint32_t>(out.size() + 5);
        out.push_back(0xE8);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(relative >> (8 * k)));
        for (int k = 0; k < 6; ++k) out.push_back(static_cast<uint8_t>("\x55\x8B\xEC\x83\xEC\x10"[k]));
    }
    out.resize(size);
    return out;
}

// A 16-bit stereo ramp: what delta filters are for.
std::vector<uint8_t> audio_bytes(size_t samples) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t left = static_cast<int16_t>((i * 37) % 30000), right = static_cast<int16_t>(20000 - (i * 11) % 20000);
        for (int16_t v : {left, right}) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    return out;
}

void set_time(const fs::path& path) {
    struct timespec times[2] = {{kTime, kTimeNanos}, {kTime, kTimeNanos}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The input tree: names, contents and the read-only file, made once per test.
struct Tree {
    std::map<std::string, std::vector<uint8_t>> files;  // '/'-separated names
    std::vector<std::string> folders;
    std::string read_only = "docs/readonly.txt";
};

Tree make_tree(const fs::path& root, bool small) {
    Tree t;
    const size_t scale = small ? 1 : 4;
    t.files["readme.txt"] = repeating_text(20000 * scale, 1);
    t.files["docs/readonly.txt"] = text_bytes(3000, 2);
    // Repeats the start of readme.txt: a match reaching into an earlier file of a solid stream.
    t.files["docs/über straße.txt"] = text_bytes(5000, 3);
    std::copy(t.files["readme.txt"].begin(), t.files["readme.txt"].begin() + 1500, t.files["docs/über straße.txt"].begin() + 2000);
    t.files["日本語/ファイル.bin"] = random_bytes(9000 * scale, 4);
    t.files["bin/tool.exe"] = code_bytes(40000 * scale);
    t.files["media/tone.wav"] = audio_bytes(10000 * scale);
    t.files["empty.dat"] = {};
    t.folders = {"bin/", "docs/", "media/", "nothing/", "日本語/"};
    for (const auto& [name, data] : t.files) {
        fs::create_directories((root / name).parent_path());
        write_file_bytes(root / name, data);
    }
    fs::create_directories(root / "nothing");
    for (const auto& [name, data] : t.files) set_time(root / name);
    fs::permissions(root / t.read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    return t;
}

// The extracted tree equals the input: names, contents, times to the second, read-only (as Unix
// permission bits on Linux, as the Windows attribute for a Windows self-extractor).
void expect_tree(const Tree& t, const fs::path& root, const std::string& context) {
    std::vector<std::string> expected = t.folders;
    for (const auto& [name, data] : t.files) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = list_tree(root);
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& n) { return n.rfind("setup", 0) == 0 || n.rfind("arc", 0) == 0; }),
              got.end());
    EXPECT_EQ(got, expected) << context;
    for (const auto& [name, data] : t.files) {
        const fs::path path = root / name;
        if (!fs::exists(path)) continue;
        EXPECT_EQ(read_file_bytes(path), data) << context << ": " << name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, kTime) << context << ": " << name;
        EXPECT_EQ((st.st_mode & S_IWUSR) == 0, name == t.read_only) << context << ": " << name;
    }
}

struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* password;  // what the extractor is told or asked
};

// How CTest and gtest show a case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"stored", {"-m0"}, nullptr},
    {"fastest", {"-m1"}, nullptr},
    {"best", {"-m5"}, nullptr},
    {"no_filters", {"-m3", "--no-filters"}, nullptr},
    {"ppm", {"--ppm"}, nullptr},
    {"ppm_auto", {"-m5", "--ppm=auto"}, nullptr},
    {"solid", {"--solid"}, nullptr},
    {"solid_ppm_auto", {"--solid", "--ppm=auto"}, nullptr},
    {"solid_ppm", {"--solid", "--ppm", "--ppm-order=4", "--ppm-memory=8"}, nullptr},
    {"solid_ppm_best", {"-m5", "--solid", "--ppm"}, nullptr},
    {"solid_best_ppm_budget", {"-m5", "--solid"}, nullptr},
    {"ppm_budget", {"--ppm=budget"}, nullptr},
    {"password", {"-p", "secret"}, "secret"},
    {"password_solid_ppm", {"--solid", "--ppm=auto", "-psecret"}, "secret"},
    {"header_password", {"-hp", "secret"}, "secret"},
    {"volumes", {"-v", "8k"}, nullptr},
    {"volumes_old_names", {"-v", "8k", "--old-names"}, nullptr},
    {"volumes_password", {"-v", "8k", "-m5", "-p", "secret"}, "secret"},
    {"volumes_solid_hp", {"-v8k", "--solid", "-hp", "secret"}, "secret"},
    {"comment", {"--comment", "COMMENT"}, nullptr},
};

class ToolsRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ToolsRoundTrip, ZupTestExtractAndStubs) {
    const Case& c = GetParam();
    TempDir dir(std::string("tools_") + c.name);
    const Tree tree = make_tree(dir / "in", true);
    write_file_bytes(dir / "comment.txt", text_bytes(100, 9));
    std::vector<std::string> options;
    for (const std::string& o : c.options) options.push_back(o == "COMMENT" ? (dir / "comment.txt").string() : o);
    std::vector<std::string> pw;
    std::string answer;
    if (c.password != nullptr) {
        pw = {std::string("-p") + c.password};
        answer = std::string(c.password) + "\n" + c.password + "\n";
    }

    // Plain archive through zup t and zup x.
    std::vector<std::string> pack = options;
    pack.push_back("arc.zup");
    pack.push_back((dir / "in").string() + "/");
    fs::create_directories(dir / "plain");
    RunResult packed = run_tool("zup-pack", pack, dir / "plain");
    ASSERT_EQ(packed.exit_code, 0) << packed.output;
    std::string first = fs::exists(dir / "plain/arc.zup") ? "arc.zup" : "arc.part1.zup";
    // Any thread count gives the same archive (salts aside, which are random).
    if (c.password == nullptr) {
        for (const char* threads : {"1", "4"}) {
            const fs::path other = dir / (std::string("threads") + threads);
            fs::create_directories(other);
            std::vector<std::string> args = {"-mt", threads};
            args.insert(args.end(), pack.begin(), pack.end());
            ASSERT_EQ(run_tool("zup-pack", args, other).exit_code, 0);
            EXPECT_EQ(list_tree(other), list_tree(dir / "plain")) << "-mt " << threads;
            for (const std::string& name : list_tree(dir / "plain"))
                EXPECT_EQ(read_file_bytes(other / name), read_file_bytes(dir / "plain" / name))
                    << name << " with -mt " << threads;
        }
    }

    std::vector<std::string> test_args = {"t"};
    test_args.insert(test_args.end(), pw.begin(), pw.end());
    test_args.push_back(first);
    RunResult tested = run_tool("zup", test_args, dir / "plain");
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
    EXPECT_NE(tested.output.find("All OK"), std::string::npos) << tested.output;

    std::vector<std::string> list_args = {"l"};
    list_args.insert(list_args.end(), pw.begin(), pw.end());
    list_args.push_back(first);
    RunResult listed = run_tool("zup", list_args, dir / "plain");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("über straße.txt"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("7 files"), std::string::npos) << listed.output;

    std::vector<std::string> x_args = {"x"};
    x_args.insert(x_args.end(), pw.begin(), pw.end());
    x_args.push_back(first);
    x_args.push_back((dir / "out").string());
    RunResult extracted = run_tool("zup", x_args, dir / "plain");
    EXPECT_EQ(extracted.exit_code, 0) << extracted.output;
    expect_tree(tree, dir / "out", std::string(c.name) + " zup x");

    // Self-extractors; the password comes from standard input.
    std::vector<std::pair<fs::path, std::string>> stubs = {{linux_stub(), "setup"}};
    // The Windows stub asks for a password in its dialog, which the dialog tests answer.
    if (wine_available() && answer.empty()) stubs.push_back({windows_stub(), "setup.exe"});
    for (const auto& [stub, exe] : stubs) {
        const fs::path run_dir = dir / ("run_" + exe);
        fs::create_directories(run_dir);
        std::vector<std::string> sfx = options;
        sfx.insert(sfx.end(), {"--sfx", stub.string(), exe, (dir / "in").string() + "/"});
        RunResult made = run_tool("zup-pack", sfx, run_dir);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        std::string program = fs::exists(run_dir / exe) ? exe
                              : exe == "setup"          ? "setup.part1"
                                                        : "setup.part1.exe";
        RunResult ran = run_program(run_dir / program, {"-s"}, run_dir, answer);
        EXPECT_EQ(ran.exit_code, 0) << c.name << " " << exe << "\n" << ran.output;
        expect_tree(tree, run_dir, std::string(c.name) + " " + exe);
        if (std::string(c.name).rfind("volumes", 0) == 0) {
            EXPECT_NE(ran.output.find("Extracting from"), std::string::npos) << ran.output;
        }
        EXPECT_EQ(ran.output.find("Enter its path"), std::string::npos) << ran.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ToolsRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Sets of one text file big enough for several volumes.
class VolumeSet : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& extra) {
        fs::create_directories(dir_ / "in");
        data_ = random_bytes(30000, 11);
        write_file_bytes(dir_ / "in/data.bin", data_);
        std::vector<std::string> args = {"-m1", "-v", "8k", "--sfx", linux_stub().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"setup", (dir_ / "in").string() + "/"});
        RunResult made = run_tool("zup-pack", args, dir_.path());
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    TempDir dir_{"volset"};
    std::vector<uint8_t> data_;
};

TEST_F(VolumeSet, MissingVolumeAsksAndCancelEndsWithDamagedData) {
    make({});
    ASSERT_TRUE(fs::exists(dir_ / "setup.part4"));
    ASSERT_FALSE(fs::exists(dir_ / "setup.part5"));
    // The last two volumes were moved elsewhere.
    fs::create_directories(dir_ / "elsewhere");
    for (const char* name : {"setup.part3", "setup.part4"}) fs::rename(dir_ / name, dir_ / "elsewhere" / name);

    RunResult ran = run_program(dir_ / "setup.part1", {"-s"}, dir_.path(), "");
    EXPECT_NE(ran.output.find("setup.part3"), std::string::npos) << ran.output;  // the question names it
    EXPECT_NE(ran.output.find("The required volume is absent"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("CRC failed in data.bin"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.exit_code, 3) << ran.output;
    EXPECT_FALSE(fs::exists(dir_ / "data.bin"));

    // Answering with the new place of the third volume finds the fourth beside it.
    RunResult answered =
        run_program(dir_ / "setup.part1", {"-s"}, dir_.path(), (dir_ / "elsewhere/setup.part3").string() + "\n");
    EXPECT_EQ(answered.exit_code, 0) << answered.output;
    EXPECT_EQ(read_file_bytes(dir_ / "data.bin"), data_);
}

TEST_F(VolumeSet, DamagedPartReportsPackedCrc) {
    make({"--old-names"});
    ASSERT_TRUE(fs::exists(dir_ / "setup.z00"));
    std::vector<uint8_t> bytes = read_file_bytes(dir_ / "setup.z00");
    bytes[bytes.size() - 200] ^= 0x40;  // inside the part's data, before the end block
    write_file_bytes(dir_ / "setup.z00", bytes);
    RunResult ran = run_program(dir_ / "setup", {"-s"}, dir_.path());
    EXPECT_NE(ran.output.find("Packed data CRC failed in data.bin"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("CRC failed in data.bin"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.exit_code, 3) << ran.output;

    RunResult tested = run_tool("zup", {"t", "setup"}, dir_.path());
    EXPECT_EQ(tested.exit_code, 3) << tested.output;
    EXPECT_NE(tested.output.find("Packed data CRC failed in data.bin"), std::string::npos) << tested.output;
}

TEST(ZupTool, WrongPasswordAndOverwriteModes) {
    TempDir dir("zup_modes");
    fs::create_directories(dir / "in");
    write_file_bytes(dir / "in/a.txt", text_bytes(5000, 5));
    ASSERT_EQ(run_tool("zup-pack", {"-psecret", "arc.zup", (dir / "in").string() + "/"}, dir.path()).exit_code, 0);

    RunResult wrong = run_tool("zup", {"t", "-pwrong", "arc.zup"}, dir.path());
    EXPECT_EQ(wrong.exit_code, 3) << wrong.output;
    EXPECT_NE(wrong.output.find("wrong password"), std::string::npos) << wrong.output;

    // Asked on standard input; the end of input refuses, which ends the run as a user break.
    RunResult asked = run_tool("zup", {"t", "arc.zup"}, dir.path(), "secret\n");
    EXPECT_EQ(asked.exit_code, 0) << asked.output;
    RunResult cancelled = run_tool("zup", {"t", "arc.zup"}, dir.path(), "");
    EXPECT_EQ(cancelled.exit_code, 255) << cancelled.output;
    EXPECT_NE(cancelled.output.find("Wrong password for a.txt"), std::string::npos) << cancelled.output;

    fs::create_directories(dir / "out");
    write_file_bytes(dir / "out/a.txt", {'o', 'l', 'd'});
    RunResult never = run_tool("zup", {"x", "-o-", "-psecret", "arc.zup", "out"}, dir.path());
    EXPECT_EQ(read_file_bytes(dir / "out/a.txt"), std::vector<uint8_t>({'o', 'l', 'd'})) << never.output;
    RunResult always = run_tool("zup", {"x", "-o+", "-psecret", "arc.zup", "out"}, dir.path());
    EXPECT_EQ(always.exit_code, 0) << always.output;
    EXPECT_EQ(read_file_bytes(dir / "out/a.txt"), text_bytes(5000, 5));
    // Without a mode the question comes; end of input is Cancel, a fatal stop.
    RunResult question = run_tool("zup", {"x", "-psecret", "arc.zup", "out"}, dir.path(), "");
    EXPECT_NE(question.output.find("Replace out/a.txt (5,000 bytes, "), std::string::npos) << question.output;
    EXPECT_EQ(question.exit_code, 255) << question.output;

    // A comment outside ASCII is kept as UTF-16 and read back as text.
    write_file_bytes(dir / "script.txt", {'T', 'i', 't', 'l', 'e', '=', 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', '\n'});
    ASSERT_EQ(run_tool("zup-pack", {"--comment", "script.txt", "c.zup", (dir / "in").string() + "/"}, dir.path()).exit_code, 0);
    RunResult listed = run_tool("zup", {"l", "c.zup"}, dir.path());
    EXPECT_NE(listed.output.find("| Title=Grüße"), std::string::npos) << listed.output;

    RunResult missing = run_tool("zup", {"l", "nothing.zup"}, dir.path());
    EXPECT_EQ(missing.exit_code, 6) << missing.output;
}

// A file that is no archive is said to be one of unknown format, a fatal error, by every
// command (t and x once said nothing and ended with a warning; l printed an empty table).
TEST(ZupTool, NoArchiveIsSaidSo) {
    TempDir dir("zup_not_archive");
    write_file_bytes(dir / "notes.txt", text_bytes(3000, 9));
    write_file_bytes(dir / "empty.zup", {});
    for (const char* file : {"notes.txt", "empty.zup"}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"t", file}, {"x", file, "out/deeper"}, {"l", file}}) {
            RunResult run = run_tool("zup", args, dir.path());
            EXPECT_EQ(run.exit_code, 2) << args[0] << " " << file << ": " << run.output;
            EXPECT_NE(run.output.find("The archive is either in unknown format or damaged"), std::string::npos)
                << args[0] << " " << file << ": " << run.output;
            EXPECT_EQ(run.output.find("0 files"), std::string::npos) << args[0] << " " << file << ": " << run.output;
            // The destination once was made before the archive was looked at, and left empty.
            EXPECT_FALSE(fs::exists(dir / "out")) << args[0] << " " << file;
        }
    }
}

// A run of x that fails leaves no folder of its own behind with nothing in it: neither the
// destination nor its parents that it made, nor the folders it made inside them before every
// file failed. A folder that was there before stays as it was.
TEST(ZupTool, FailedExtractionLeavesNoFolderOfItsOwn) {
    TempDir dir("zup_no_empty_dest");
    fs::create_directories(dir / "in/sub");
    write_file_bytes(dir / "in/a.txt", text_bytes(5000, 5));
    write_file_bytes(dir / "in/sub/b.txt", text_bytes(3000, 6));
    ASSERT_EQ(run_tool("zup-pack", {"-psecret", "arc.zup", (dir / "in").string() + "/"}, dir.path()).exit_code, 0);
    fs::create_directories(dir / "set");
    write_file_bytes(dir / "in/big.bin", random_bytes(30000, 7));
    ASSERT_EQ(run_tool("zup-pack", {"-v", "12k", "set/vol.zup", (dir / "in").string() + "/"}, dir.path()).exit_code, 0);
    ASSERT_TRUE(fs::exists(dir / "set/vol.part2.zup"));
    fs::remove(dir / "set/vol.part1.zup");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int exit_code;
        const char* gone;  // must not exist afterwards
        const char* kept;  // must exist afterwards (empty: nothing)
    };
    const Case cases[] = {
        {"wrong password", {"x", "-pwrong", "arc.zup", "new/dest"}, "", 3, "new", ""},
        {"password question cancelled", {"x", "arc.zup", "new/dest"}, "", 255, "new", ""},
        {"first volume missing", {"x", "set/vol.part1.zup", "new/dest"}, "", 6, "new", ""},
        {"wrong password, parent there before", {"x", "-pwrong", "arc.zup", "there/new"}, "", 3, "there/new", "there"},
        {"wrong password, destination there before", {"x", "-pwrong", "arc.zup", "there"}, "", 3, "there/a.txt",
         "there"},
        {"right password", {"x", "-psecret", "arc.zup", "new/dest"}, "", 0, "", "new/dest/sub/b.txt"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "new");
        fs::remove_all(dir / "there");
        fs::create_directories(dir / "there");
        RunResult run = run_tool("zup", c.args, dir.path(), c.input);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.output;
        if (*c.gone != '\0') {
            EXPECT_FALSE(fs::exists(dir / c.gone)) << c.what << ": " << run.output;
        }
        if (*c.kept != '\0') {
            EXPECT_TRUE(fs::exists(dir / c.kept)) << c.what << ": " << run.output;
        }
    }

    // Started from the second volume: the file that began in the first is missing, and the run
    // says so (it once ended as a success).
    for (const char* command : {"t", "x"}) {
        std::vector<std::string> args = {command, "set/vol.part2.zup"};
        if (*command == 'x') args.push_back("later");
        RunResult run = run_tool("zup", args, dir.path());
        EXPECT_EQ(run.exit_code, 1) << command << ": " << run.output;
        EXPECT_NE(run.output.find("big.bin begins in an earlier volume: start from the first volume of the set"),
                  std::string::npos)
            << command << ": " << run.output;
    }
}

// A tool started in cwd that will open fifo: once it has it open (it has read its arguments by
// then, and now waits for input), what /proc/PID/cmdline shows of its command line; then
// input goes in and the run ends. Empty cmdline when the tool never opened the FIFO.
struct FifoRun {
    std::string cmdline;
    int exit_code = -1;
    std::string output;
};

FifoRun run_until_fifo_open(const std::string& name, const std::vector<std::string>& args, const fs::path& cwd,
                            const fs::path& fifo, const std::string& input) {
    FifoRun run;
    const OutputFile output;
    if (!output.ok()) return run;
    const std::string program = tool(name).string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        output.attach();
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A writer can open a FIFO without waiting only once a reader has it open.
    int writer = -1;
    int status = 0;
    bool ended = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writer < 0 && !ended && std::chrono::steady_clock::now() < give_up) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (writer >= 0) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        run.cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fcntl(writer, F_SETFL, 0);
        if (!input.empty() && write(writer, input.data(), input.size()) != ssize_t(input.size())) run.cmdline.clear();
        close(writer);
    }
    if (!ended) {
        if (writer < 0) kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = output.text();
    return run;
}

// -p on the command line: once a tool has taken the password, the command line the system
// shows other users (/proc/PID/cmdline, ps) no longer holds it, only a '*' where it stood,
// the other arguments as they were; the password itself still works.
TEST(ToolPasswords, HiddenFromTheCommandLineWhileRunning) {
    TempDir dir("password_argv");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file_bytes(dir / "a.txt", text_bytes(3000, 8));
    const std::string password = "Pa55-in-argv";
    struct Case {
        const char* what;
        const char* tool;
        std::vector<std::string> args;
        std::vector<std::string> shown;  // the arguments around the password, as cmdline shows them
        std::string input;  // what goes into the FIFO
    };
    // The password's bytes become a '*' and zeros.
    const std::string hidden = "*" + std::string(password.size() - 1, '\0');
    const Case cases[] = {
        {"zup-pack -pPASSWORD", "zup-pack", {"-q", "-p" + password, "--comment", "fifo", "p.zup", "a.txt"},
         {"-q", "-p" + hidden, "--comment", "fifo", "p.zup"}, "Title=x\n"},
        {"zup-pack -hp PASSWORD", "zup-pack", {"-hp", password, "--comment", "fifo", "hp.zup", "a.txt"},
         {"-hp", hidden, "--comment"}, "Title=x\n"},
        // zup opens the archive it is given, here the FIFO (which then is no archive).
        {"zup t -pPASSWORD", "zup", {"t", "-p" + password, "fifo"}, {"t", "-p" + hidden, "fifo"}, ""},
        {"zup x -p PASSWORD", "zup", {"x", "-p", password, "fifo", "out"}, {"-p", hidden, "fifo", "out"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FifoRun run = run_until_fifo_open(c.tool, c.args, dir.path(), fifo, c.input);
        ASSERT_FALSE(run.cmdline.empty()) << "the tool never opened the FIFO: " << run.output;
        EXPECT_EQ(run.cmdline.find(password.substr(0, 4)), std::string::npos) << run.cmdline;
        std::string shown;
        for (const std::string& word : c.shown) shown += word + '\0';
        EXPECT_NE(run.cmdline.find(shown), std::string::npos) << run.cmdline;
        if (std::string(c.tool) == "zup-pack") {
            EXPECT_EQ(run.exit_code, 0) << run.output;
        }
    }
    // The archives were enciphered with the password as given.
    for (const char* archive : {"p.zup", "hp.zup"}) {
        const RunResult tested = run_tool("zup", {"t", "-p" + password, archive}, dir.path());
        EXPECT_EQ(tested.exit_code, 0) << archive << ": " << tested.output;
        EXPECT_EQ(run_tool("zup", {"t", "-pwrong", archive}, dir.path()).exit_code, 3) << archive;
    }
}

// The tool's side of stored names: a collision stops it before any file is written; folders keep
// their names and Unix permission bits are recorded (zup l shows them).
TEST(ZupPackNames, CollisionWritesNothingAndModesAreRecorded) {
    TempDir dir("pack_names");
    for (const char* name : {"a/x.txt", "b/x.txt"}) {
        fs::create_directories((dir / name).parent_path());
        write_file_bytes(dir / name, text_bytes(100, 3));
    }
    fs::permissions(dir / "a/x.txt", fs::perms(0755));
    RunResult clash = run_tool("zup-pack", {"--sfx", linux_stub().string(), "setup", "a/", "b/"}, dir.path());
    EXPECT_EQ(clash.exit_code, 2) << clash.output;
    EXPECT_NE(clash.output.find("a/x.txt and b/x.txt"), std::string::npos) << clash.output;
    EXPECT_FALSE(fs::exists(dir / "setup"));

    RunResult made = run_tool("zup-pack", {"arc.zup", "a", "b"}, dir.path());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    RunResult listed = run_tool("zup", {"l", "arc.zup"}, dir.path());
    EXPECT_NE(listed.output.find("rwxr-xr-x"), std::string::npos) << listed.output;
    fs::create_directories(dir / "out");
    RunResult extracted = run_tool("zup", {"x", "arc.zup", "out"}, dir.path());
    EXPECT_EQ(extracted.exit_code, 0) << extracted.output;
    EXPECT_EQ(list_tree(dir / "out"), std::vector<std::string>({"a/", "a/x.txt", "b/", "b/x.txt"}));
    // The Linux stub gives the program back its execute bits.
    ASSERT_EQ(run_tool("zup-pack", {"--sfx", linux_stub().string(), "setup", "a"}, dir.path()).exit_code, 0);
    fs::create_directories(dir / "run");
    RunResult ran = run_program(dir / "setup", {"-s"}, dir / "run");
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    EXPECT_TRUE(access((dir / "run/a/x.txt").c_str(), X_OK) == 0) << ran.output;
}

}  // namespace
}  // namespace zup::e2e
