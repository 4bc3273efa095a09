// Hostile setup scripts and archives against the real Linux stub, one row each. Every row runs in
// a sandbox of its own (the destination, a home with the files an attacker wants, the XDG
// folders, a temporary folder, a sibling folder) as an unprivileged user when the tests run as
// root, and checks three things: nothing outside the destination changed (unless the row names
// the place it may change), what the user was told, and the exit code. The rows that mean the
// same on Windows run through the Windows stub under Wine with -q as well; the link rows do not:
// Wine shows a Unix symbolic link as what it points to, never as a reparse point.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include "e2e/sfx_runner.h"

namespace zup::e2e {
namespace {

// The user the stub runs as when the tests run as root.
constexpr uid_t kNobody = 65534;

struct Sandbox {
    explicit Sandbox(const std::string& tag) : root(tag), dest(root.path() / "dest"), home(root.path() / "home") {
        for (const char* folder : {"dest", "home/.ssh", "home/.bashrc.d", "config", "data", "desktop", "tmp", "pf",
                                   "outside", "sibling"})
            fs::create_directories(root.path() / folder);
        write_file_bytes(home / ".bashrc", bytes_of("# the user's own\n"));
        write_file_bytes(root.path() / "outside/keep.txt", bytes_of("keep"));
        write_file_bytes(root.path() / "sibling/keep.txt", bytes_of("keep"));
    }
    fs::path path(const std::string& name) const { return root.path() / name; }
    void link(const std::string& target, const std::string& name) const { fs::create_symlink(target, dest / name); }

    TempDir root;
    fs::path dest;
    fs::path home;
};

// Type, mode, size, content (or a link's target) of every entry under root but dest and the
// self-extractor, by relative name; the names in allowed are left out with all below them.
std::map<std::string, std::string> snapshot(const Sandbox& box, const std::vector<std::string>& allowed) {
    std::map<std::string, std::string> entries;
    const fs::path& root = box.root.path();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).generic_string();
        bool skip = name == "dest" || name == "setup" || name == "setup.exe";
        for (const std::string& a : allowed) skip = skip || name == a || name.rfind(a + "/", 0) == 0;
        if (skip) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode)) value += " -> " + fs::read_symlink(it->path()).string();
        if (S_ISREG(st.st_mode)) {
            const std::vector<uint8_t> bytes = read_file_bytes(it->path());
            value += " " + std::string(bytes.begin(), bytes.end());
        }
        entries[name] = value;
    }
    return entries;
}

// Gives the whole sandbox to the unprivileged user (links included) when the tests run as root.
void hand_over(const Sandbox& box) {
    if (geteuid() != 0) return;
    lchown(box.root.path().c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(box.root.path()))
        lchown(entry.path().c_str(), kNobody, kNobody);
}

// Wine's 64-bit loader: the tests run the 64-bit Windows stub, also where no 32-bit code runs.
std::string wine_loader() { return fs::exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "wine"; }

// Ends the child: runs words[0] with the rest as its arguments (looked up on PATH with
// search_path), or exits with 127.
[[noreturn]] void exec_words(std::vector<std::string> words, bool search_path) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (search_path)
        execvp(argv[0], argv.data());
    else
        execv(argv[0], argv.data());
    _exit(127);
}

// Runs the self-extractor in dest: the Linux one with the sandbox's environment, as the
// unprivileged user, with at most memory_limit bytes of address space (0: no limit); a Windows
// one under Wine, as the user who owns the Wine prefix.
RunResult run_stub(const Sandbox& box, const fs::path& exe, const std::vector<std::string>& args,
                   const std::string& input, long memory_limit) {
    const bool windows = exe.extension() == ".exe";
    RunResult result;
    int in_pipe[2];
    const OutputFile output;
    if (!output.ok() || pipe(in_pipe) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        output.attach();
        close(in_pipe[1]);
        const std::string r = box.root.path().string();
        if (windows) {
            setenv("WINEDEBUG", "-all", 1);
            setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
            if (chdir(box.dest.c_str()) != 0) _exit(126);
            std::vector<std::string> words = {wine_loader(), exe.string()};
            words.insert(words.end(), args.begin(), args.end());
            exec_words(words, true);
        }
        setenv("HOME", (r + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (r + "/desktop").c_str(), 1);
        setenv("TMPDIR", (r + "/tmp").c_str(), 1);
        setenv("ZUPSFX_PROGRAM_FILES", (r + "/pf").c_str(), 1);
        umask(022);
        if (memory_limit > 0) {
            rlimit limit{static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
        if (chdir(box.dest.c_str()) != 0) _exit(126);
        std::vector<std::string> words = {exe.string()};
        words.insert(words.end(), args.begin(), args.end());
        exec_words(words, false);
    }
    close(in_pipe[0]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        const ssize_t written = write(in_pipe[1], input.data(), input.size());
        (void)written;  // a run that ends early reads less: its output says why
    }
    close(in_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.output = output.text();
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (windows) std::erase(result.output, '\r');
    return result;
}

ArchiveEntry unix_entry(const std::string& name, const std::string& text, uint32_t mode) {
    ArchiveEntry e = stored(name, text);
    e.host_os = 3;
    e.file_attr = mode;
    return e;
}

// A folder entry packed on Unix with its mode.
ArchiveEntry unix_folder(const std::string& name, uint32_t mode) {
    ArchiveEntry e;
    e.name = name;
    e.host_os = 3;
    e.file_attr = mode;
    e.extra_flags = kFileDirectoryMask;
    e.file_crc = 0;
    return e;
}

// A time no run of the tests gives a file by itself.
const fs::file_time_type kPlantedTime = fs::file_time_type(std::chrono::seconds(1000000000));

struct Row {
    const char* name;
    // Plants what the attacker left in the sandbox, and adds entries (f.txt is always there).
    std::function<void(Sandbox&, ArchiveWriter&)> prepare;
    std::string script;
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    const char* told = nullptr;  // a text the output holds; null: nothing to look for
    std::function<void(const Sandbox&, const RunResult&)> check = {};  // more checks, may be empty
    std::vector<std::string> may_change = {};  // places outside dest the row may change
    long memory_limit = 0;
    bool on_windows = false;  // the row runs under Wine with -q too
};

std::vector<uint8_t> build_archive(Sandbox& box, const Row& row) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    if (!row.script.empty()) w.comment(row.script);
    // Before f.txt: a row may add the comment sub-block, which must follow the main block.
    if (row.prepare) row.prepare(box, w);
    w.file(stored("f.txt", "installed"));
    w.end_block();
    return w.bytes();
}

bool has_raw_controls(const std::string& text) {
    for (const char c : text)
        if ((static_cast<uint8_t>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return true;
    return false;
}

std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A comment sub-block whose header declares far more than it holds.
void oversized_comment(ArchiveWriter& w, uint32_t declared) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = 0;
    e.data = bytes_of("Title=x\r\n");
    e.unp_size = declared;
    w.sub_block(e);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // Delete: only the destination's own entries, never through a link, also with --noexec.
        {"delete_parent", {}, "Delete=..\\sib*\r\n", {"-s"}, "", 0, "nothing deleted", {}, {}, 0, true},
        {"delete_parent_noexec", {}, "Delete=../sibling\r\n", {"--noexec", "-s"}, "", 0, "nothing deleted"},
        {"delete_home", {}, "Delete=%HOME%/.bashrc\r\n", {"-s"}, "", 0, "nothing deleted"},
        {"delete_drive", {}, "Delete=C:\\x\r\n", {"-s"}, "", 0, "nothing deleted", {}, {}, 0, true},
        {"delete_through_linked_folder", [](Sandbox& b, ArchiveWriter&) { b.link("../outside", "lnk"); },
         "Delete=lnk/*\r\n", {"-s"}, "", 0, nullptr},
        {"delete_takes_a_link_itself", [](Sandbox& b, ArchiveWriter&) { b.link("../outside", "old.tmp"); },
         "Delete=*.tmp\r\n", {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_FALSE(fs::is_symlink(b.dest / "old.tmp")); }},
        // Shortcut: the subfolder and the name stay in the menu folder.
        {"shortcut_folder_climbs", {}, "Shortcut=P,f.txt,../../home/.bashrc.d,,evil,\r\n", {"-s"}, "", 0,
         "no shortcut made", {}, {}, 0, true},
        {"shortcut_absolute_folder", {}, "Shortcut=T,f.txt,/etc/xdg/autostart,,evil,\r\n", {"-s"}, "", 0,
         "no shortcut made"},
        {"shortcut_name_climbs", {}, "Shortcut=T,f.txt,,,../../home/evil,\r\n", {"-s"}, "", 0, "no shortcut made"},
        // Links in the destination are replaced, never written through.
        {"file_over_link", [](Sandbox& b, ArchiveWriter&) { b.link("../home/.bashrc", "f.txt"); }, "Overwrite=1\r\n",
         {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) {
             EXPECT_FALSE(fs::is_symlink(b.dest / "f.txt"));
             EXPECT_EQ(read_text(b.dest / "f.txt"), "installed");
         }},
        {"file_over_dangling_link",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../home/.ssh/authorized_keys", "authorized_keys");
             w.file(stored("authorized_keys", "ssh-ed25519 AAAA attacker"));
         },
         "Overwrite=1\r\n", {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_FALSE(fs::is_symlink(b.dest / "authorized_keys")); }},
        {"file_under_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../outside", "sub");
             w.file(stored("sub\\g.txt", "through the link"));
         },
         "", {"-s"}, "", 9, "Cannot create"},
        {"folder_under_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../outside", "sub");
             w.directory("sub\\made");
         },
         "", {"-s"}, "", 9, "Cannot create folder"},
        {"file_under_deeper_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             fs::create_directory(b.dest / "a");
             b.link("../../outside", "a/b");
             w.file(stored("a\\b\\g.txt", "through the link"));
         },
         "", {"-s"}, "", 9, "Cannot create"},
        // What the archive names through a folder link is neither changed nor removed: no mode,
        // no times, no attributes cleared for a replacement, no file deleted to make a folder.
        {"folder_entry_over_folder_under_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../outside", "sub");
             fs::create_directory(b.path("outside/x"));
             fs::last_write_time(b.path("outside/x"), kPlantedTime);
             w.file(unix_folder("sub\\x", 040700));
         },
         "", {"-s"}, "", 9, "Cannot create folder",
         [](const Sandbox& b, const RunResult&) { EXPECT_EQ(fs::last_write_time(b.path("outside/x")), kPlantedTime); }},
        {"folder_entry_over_file_under_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../outside", "sub");
             fs::permissions(b.path("outside/keep.txt"), fs::perms(0444));
             w.directory("sub\\keep.txt");
         },
         "Overwrite=1\r\n", {"-s"}, "", 9, "Cannot create folder"},
        {"file_over_read_only_file_under_linked_folder",
         [](Sandbox& b, ArchiveWriter& w) {
             b.link("../outside", "sub");
             fs::permissions(b.path("outside/keep.txt"), fs::perms(0444));
             w.file(stored("sub\\keep.txt", "through the link"));
         },
         "Overwrite=1\r\n", {"-s"}, "", 9, "Cannot create"},
        // The replace question's Rename answer is a name in the same folder.
        {"rename_answer_climbs", [](Sandbox& b, ArchiveWriter&) { write_file_bytes(b.dest / "f.txt", bytes_of("old")); },
         "", {}, "\nr\n../x\nr\n/tmp/x\nr\nrenamed.txt\n", 0, "New name for f.txt",
         [](const Sandbox& b, const RunResult&) {
             EXPECT_EQ(read_text(b.dest / "renamed.txt"), "installed");
             EXPECT_EQ(read_text(b.dest / "f.txt"), "old");
         }},
        // -log=FILE: only a regular file, never through a link.
        {"log_through_link", [](Sandbox& b, ArchiveWriter&) { b.link("../home/.bashrc", "run.log"); }, "",
         {"-s", "-log=run.log"}, "", 9, "Cannot create run.log"},
        {"log_appends", [](Sandbox& b, ArchiveWriter&) { write_file_bytes(b.dest / "run.log", bytes_of("before\n")); },
         "", {"-s", "-log=run.log"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) {
             EXPECT_EQ(read_text(b.dest / "run.log").rfind("before\nExtracting f.txt\n", 0), 0u);
         }},
        // Presetup runs only a program of the installation.
        {"presetup_from_path", {}, "Presetup=sh -c \"touch presetup-ran\"\r\n", {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_FALSE(fs::exists(b.dest / "presetup-ran")); }},
        // Terminal control sequences reach no terminal, no log and no listing raw.
        {"escapes_in_texts",
         [](Sandbox&, ArchiveWriter& w) { w.file(stored("\x1b]0;name\x07.txt", "x")); },
         "Title=\x1b]0;pwned\x07\r\nText=\x1b[2J\x1b[Hcleared\x9b" "31m\r\n", {"-log=run.log"}, "\n", 0,
         "\\x1b]0;pwned\\x07",
         [](const Sandbox& b, const RunResult& r) {
             EXPECT_FALSE(has_raw_controls(r.output));
             EXPECT_NE(r.output.find("\\x1b[2J\\x1b[Hcleared\\x9b31m"), std::string::npos);
             EXPECT_FALSE(has_raw_controls(read_text(b.dest / "run.log")));
             // The name is written with its control characters replaced.
             EXPECT_EQ(read_text(b.dest / "_]0;name_.txt"), "x");
         }},
        {"escapes_in_listing", [](Sandbox&, ArchiveWriter& w) { w.file(stored("a\x1b[1A\x1b[2K.txt", "x")); },
         "Delete=*.txt\x1b[1A\x1b[2K\r\nSetup=rm -rf x\r\x1b[2K\r\n", {"--list"}, "", 0, "Delete=*.txt\\x1b[1A\\x1b[2K",
         [](const Sandbox&, const RunResult& r) {
             EXPECT_FALSE(has_raw_controls(r.output));
             EXPECT_NE(r.output.find("Setup=rm -rf x\\x0d\\x1b[2K"), std::string::npos);
         }},
        // The stub's options are read from the front in any order; a tail word switches nothing.
        {"noexec_after_silent", {}, "Setup=sh -c \"touch setup-ran\"\r\n", {"-s", "--noexec"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) {
             sleep(1);
             EXPECT_FALSE(fs::exists(b.dest / "setup-ran"));
             EXPECT_TRUE(fs::exists(b.dest / "f.txt"));
         }},
        {"list_after_quiet", {}, "", {"-q", "--list"}, "", 0, "f.txt",
         [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(list_tree(b.dest).empty()); }},
        {"target_after_silent", {}, "", {"-s", "--target", "T"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_EQ(list_tree(b.dest), (std::vector<std::string>{"T/", "T/f.txt"})); }},
        // The destination itself is the user's choice: a link on its way is followed, also when
        // the folder is still to be made.
        {"target_through_a_link", [](Sandbox& b, ArchiveWriter&) { b.link("../sibling", "via"); }, "",
         {"-s", "--target", "via/T"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_EQ(read_text(b.path("sibling/T/f.txt")), "installed"); },
         {"sibling"}},
        {"unknown_option", {}, "", {"--nosetup", "-s"}, "", 7, "Usage:",
         [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(list_tree(b.dest).empty()); }},
        {"silent_in_the_tail", {}, "", {"word", "-s"}, "", 255, "Destination folder",
         [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(list_tree(b.dest).empty()); }},
        // Sizes an archive declares decide no allocation; joined texts are held to one block.
        {"comment_declares_1gib", [](Sandbox&, ArchiveWriter& w) { oversized_comment(w, 1u << 30); }, "", {"-s"},
         "", 3, "The archive comment is corrupt", {}, {}, 256L << 20, true},
        {"comment_shorter_than_declared", [](Sandbox&, ArchiveWriter& w) { oversized_comment(w, 4096); }, "",
         {"-s"}, "", 3, "The archive comment is corrupt", {}, {}, 0, true},
        {"text_lines_without_end", {}, [] {
             std::string script;
             for (int i = 0; i < 32000; ++i) script += "Text\r\n";
             return script;
         }(), {"-s"}, "", 0, nullptr, {}, {}, 256L << 20, true},
        // TempMode draws names no one can plant in advance.
        {"tempmode_names_planted",
         [](Sandbox& b, ArchiveWriter&) {
             for (int n = 0; n < 1000; ++n) fs::create_directory(b.path("tmp/ZupSFX" + std::to_string(n)));
         },
         "TempMode\r\n", {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(list_tree(b.dest).empty()); }},
        // Already held: names that climb, absolute and drive names, setuid bits.
        {"names_that_climb",
         [](Sandbox&, ArchiveWriter& w) {
             for (const char* name : {"..\\..\\x1", "/abs/x2", "C:\\x3", "../sibling/x4", "a/../../x5"})
                 w.file(stored(name, "x"));
         },
         "", {"-s"}, "", 0, nullptr, {}, {}, 0, true},
        {"setuid_bits",
         [](Sandbox&, ArchiveWriter& w) {
             w.file(unix_entry("suid", "#!/bin/sh\n", 0104755));
             w.file(unix_entry("secret", "s", 0100600));
         },
         "", {"-s"}, "", 0, nullptr,
         [](const Sandbox& b, const RunResult&) {
             struct stat st;
             ASSERT_EQ(lstat((b.dest / "suid").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0755u);
             ASSERT_EQ(lstat((b.dest / "secret").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
         }},
    };
    return table;
}

class HostileRow : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileRow, LinuxStub) {
    const Row& row = rows()[GetParam()];
    Sandbox box(std::string("hostile_") + row.name);
    const std::vector<uint8_t> archive = build_archive(box, row);
    const fs::path exe = box.path("setup");
    make_sfx(linux_stub(), archive, exe);
    fs::permissions(exe, fs::perms::all, fs::perm_options::add);
    hand_over(box);
    const auto before = snapshot(box, row.may_change);
    const RunResult r = run_stub(box, exe, row.args, row.input, row.memory_limit);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
    if (row.told != nullptr) {
        EXPECT_NE(r.output.find(row.told), std::string::npos) << r.output;
    }
    EXPECT_EQ(snapshot(box, row.may_change), before) << "something outside the destination changed\n" << r.output;
    if (row.check) row.check(box, r);
}

TEST_P(HostileRow, WindowsStubUnderWine) {
    const Row& row = rows()[GetParam()];
    if (!row.on_windows) GTEST_SKIP() << "a Linux case";
    if (!wine_available()) GTEST_SKIP() << "Wine or the Windows stub is absent";
    Sandbox box(std::string("hostile_wine_") + row.name);
    const std::vector<uint8_t> archive = build_archive(box, row);
    const fs::path exe = box.path("setup.exe");
    make_sfx(windows_stub(), archive, exe);
    const auto before = snapshot(box, row.may_change);
    std::vector<std::string> args = row.args;
    for (std::string& a : args)
        if (a == "-s") a = "-q";
    const RunResult r = run_stub(box, exe, args, row.input, 0);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
    if (row.told != nullptr) {
        EXPECT_NE(r.output.find(row.told), std::string::npos) << r.output;
    }
    EXPECT_EQ(snapshot(box, row.may_change), before) << "something outside the destination changed\n" << r.output;
    if (row.check) row.check(box, r);
}

std::string row_name(const ::testing::TestParamInfo<size_t>& info) { return rows()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Table, HostileRow, ::testing::Range<size_t>(0, rows().size()), row_name);

// `zup x ARCHIVE DEST` holds the line the stub holds, DEST absolute or relative: the link rows
// and the climbing names give the same exit code and message, and nothing outside changes.
TEST(Hostile, ZupToolDestination) {
    for (const char* name :
         {"file_over_link", "file_over_dangling_link", "file_under_linked_folder", "folder_under_linked_folder",
          "file_under_deeper_linked_folder", "folder_entry_over_folder_under_linked_folder",
          "folder_entry_over_file_under_linked_folder", "file_over_read_only_file_under_linked_folder",
          "names_that_climb"}) {
        const auto row = std::find_if(rows().begin(), rows().end(), [&](const Row& r) { return r.name == std::string(name); });
        ASSERT_NE(row, rows().end());
        for (const bool absolute : {true, false}) {
            SCOPED_TRACE(std::string(name) + (absolute ? " (absolute)" : " (relative)"));
            Sandbox box(std::string("hostile_zup_") + name);
            write_file_bytes(box.path("setup"), build_archive(box, *row));
            hand_over(box);
            const auto before = snapshot(box, row->may_change);
            // The tool runs in the destination: "." names it relatively.
            const RunResult r = run_stub(box, fs::path(ZUP_BINARY_DIR) / "zup",
                                         {"x", "-o+", box.path("setup").string(), absolute ? box.dest.string() : "."},
                                         "", 0);
            EXPECT_EQ(r.exit_code, row->exit_code) << r.output;
            if (row->told != nullptr) {
                EXPECT_NE(r.output.find(row->told), std::string::npos) << r.output;
            }
            EXPECT_EQ(snapshot(box, row->may_change), before) << "something outside the destination changed\n"
                                                              << r.output;
            if (row->check) row->check(box, r);
        }
    }
}

// The destination itself is the user's choice: reached through a link, it is followed, however
// it is spelt.
TEST(Hostile, ZupToolDestinationThroughALink) {
    Sandbox box("hostile_zup_linked_dest");
    const Row row{"linked_dest", {}, "", {}, "", 0};
    write_file_bytes(box.path("setup"), build_archive(box, row));
    fs::create_symlink("dest", box.path("via"));
    hand_over(box);
    for (const std::string& dest : {box.path("via").string(), std::string("../via"), std::string("../via/")}) {
        SCOPED_TRACE(dest);
        fs::remove(box.dest / "f.txt");
        const RunResult r = run_stub(box, fs::path(ZUP_BINARY_DIR) / "zup", {"x", box.path("setup").string(), dest}, "", 0);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(read_text(box.dest / "f.txt"), "installed");
    }
}

// A file packed owner-only never has wider bits, not even while its data is written.
TEST(Hostile, PrivateFileIsNeverReadableByOthers) {
    Row row{"private_while_written",
            [](Sandbox&, ArchiveWriter& w) { w.file(unix_entry("secret", std::string(48 << 20, 's'), 0100600)); },
            "", {"-s"}, "", 0, nullptr};
    Sandbox box("hostile_private");
    const std::vector<uint8_t> archive = build_archive(box, row);
    const fs::path exe = box.path("setup");
    make_sfx(linux_stub(), archive, exe);
    fs::permissions(exe, fs::perms::all, fs::perm_options::add);
    hand_over(box);
    std::atomic<bool> done{false};
    std::atomic<unsigned> widest{0};
    std::thread watcher([&] {
        const std::string path = (box.dest / "secret").string();
        while (!done) {
            struct stat st;
            if (lstat(path.c_str(), &st) == 0) widest |= st.st_mode & 0777;
        }
    });
    const RunResult r = run_stub(box, exe, row.args, "", 0);
    done = true;
    watcher.join();
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(widest.load() & 077, 0u) << "seen with mode " << std::oct << widest.load();
}

// SavePath: a package whose folder name holds '=' does not answer for another package.
TEST(Hostile, SavedPathOfAnotherPackageIsNotTaken) {
    Sandbox box("hostile_savepath");
    const std::string pf = box.path("pf").string();
    auto run_package = [&](const std::string& path_value, const std::string& input) {
        Row row{"savepath", {}, "SavePath\r\nPath=" + path_value + "\r\n", {}, input, 0, nullptr};
        const std::vector<uint8_t> archive = build_archive(box, row);
        const fs::path exe = box.path("setup");
        make_sfx(linux_stub(), archive, exe);
        fs::permissions(exe, fs::perms::all, fs::perm_options::add);
        hand_over(box);
        return run_stub(box, exe, {}, input, 0);
    };
    // The first package is installed where its user typed; the second must not be offered that.
    RunResult r = run_package(pf + "/B=x", box.path("chosen").string() + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_TRUE(fs::exists(box.path("chosen/f.txt")));
    r = run_package(pf + "/B", "\n");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Destination folder [" + pf + "/B]"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(box.path("pf/B/f.txt")));
}

}  // namespace
}  // namespace zup::e2e
