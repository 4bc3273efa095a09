// Writing the files of a run on POSIX the quick way: a new name is made in one call, its bits
// are set on the open file, the folder is kept open from one file to the next, and standard
// output that is no terminal is written in pieces. Each must end where the careful way ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/posix/os_path.h"
#include "platform/process.h"
#include "platform/setup.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

class OutputPosix : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zup_output_XXXXXX";
        root_ = fs::path(mkdtemp(pattern));
        old_cwd_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        platform::forget_parent_folder();
        fs::current_path(old_cwd_);
        fs::remove_all(root_);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Makes name with create_new_file and writes text into it; false when it was refused.
    static bool make(const std::string& name, const std::string& text, uint32_t mode = 0644) {
        const platform::FileHandle file = platform::create_new_file(name, {}, mode);
        if (file == platform::kInvalidFile) return false;
        platform::write_file(file, text.data(), static_cast<uint32_t>(text.size()), nullptr);
        platform::close_file(file);
        return true;
    }
    static mode_t bits(const fs::path& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    // What a run left in outside/, by name.
    static std::string list_outside() {
        std::string names;
        for (const auto& entry : fs::directory_iterator("outside")) names += entry.path().filename().string() + " ";
        return names;
    }
    fs::path root_, old_cwd_;
};

TEST_F(OutputPosix, NewFileOnlyWhereNothingHasTheName) {
    fs::create_directory("d");
    write("outside", "theirs");
    struct Case {
        const char* what;
        void (*plant)();
        bool made;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a file", [] { write("d/x", "old"); }, false},
        {"a link to a file", [] { fs::create_symlink("../outside", "d/x"); }, false},
        {"a dangling link", [] { fs::create_symlink("../missing", "d/x"); }, false},
        {"a folder", [] { fs::create_directory("d/x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("d/x");
        c.plant();
        EXPECT_EQ(make("d/x", "new"), c.made);
        if (c.made) {
            EXPECT_EQ(read("d/x"), "new");
        }
        // What stood there is left as it was, and nothing is written through a link.
        EXPECT_EQ(read("outside"), "theirs");
        EXPECT_FALSE(fs::exists("missing"));
        if (std::string(c.what) == "a file") {
            EXPECT_EQ(read("d/x"), "old");
        }
    }
    // A folder on the way that is a link is refused as the careful way refuses it.
    fs::create_directory(root_ / "elsewhere");
    fs::create_symlink("elsewhere", "via");
    EXPECT_FALSE(make("via/y", "new"));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "y"));
}

TEST_F(OutputPosix, ModeOnTheOpenFileIsTheModeSetByName) {
    // Each case twice: bits set on the open file, and the old way by name after closing.
    struct Case {
        uint32_t mode;        // asked for at creation
        uint32_t attributes;  // 0x01 read-only
        uint32_t unix_mode;   // 0: none recorded (packed on Windows)
    };
    const Case cases[] = {
        {0666, 0x20, 0},      {0666, 0x01, 0},      {0644, 0x20, 0644}, {0444, 0x20, 0444},
        {0755, 0x20, 0755},   {0600, 0x01, 0600},   {0400, 0x20, 0400}, {0777, 0x01, 0777},
        {0666, 0x21, 0},      {0200, 0x20, 0200},   {0444, 0x20, 0},    {0555, 0x01, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " attributes " << c.attributes << " unix " << c.unix_mode);
        const std::string quick = "q" + std::to_string(n), by_name = "n" + std::to_string(n);
        ++n;
        platform::FileHandle file = platform::create_new_file(quick, {}, c.mode);
        ASSERT_NE(file, platform::kInvalidFile);
        EXPECT_TRUE(platform::set_new_file_mode(file, c.mode, c.attributes, c.unix_mode));
        platform::close_file(file);
        file = platform::create_new_file(by_name, {}, c.mode);
        ASSERT_NE(file, platform::kInvalidFile);
        platform::close_file(file);
        platform::set_attributes(by_name, {}, c.attributes);
        if (c.unix_mode != 0) platform::set_unix_mode(by_name, {}, c.unix_mode);
        EXPECT_EQ(bits(quick), bits(by_name));
    }
}

TEST_F(OutputPosix, KeptFolderIsTheFolderThatWasChecked) {
    fs::create_directories("d");
    fs::create_directory(root_ / "outside");
    ASSERT_TRUE(make("d/a", "1"));
    // The folder is swapped for a link behind the run's back: the next file never goes through
    // the link.
    fs::rename("d", "d.moved");
    fs::create_directory_symlink(root_ / "outside", "d");
    make("d/b", "2");
    EXPECT_FALSE(fs::exists(root_ / "outside" / "b"));

    // Removed and made anew: the new folder gets the file.
    fs::remove("d");
    fs::create_directory("e");
    ASSERT_TRUE(make("e/a", "1"));
    fs::remove_all("e");
    fs::create_directory("e");
    ASSERT_TRUE(make("e/b", "2"));
    EXPECT_EQ(read("e/b"), "2");
    EXPECT_EQ(platform::create_directory("e/sub", {}, 0755), platform::CreateDirectoryResult::kCreated);
    fs::remove_all("e");
    fs::create_directory("e");
    EXPECT_EQ(platform::create_directory("e/sub2", {}, 0755), platform::CreateDirectoryResult::kCreated);
    EXPECT_TRUE(fs::is_directory("e/sub2"));

    // Another current folder: the same relative name is another folder.
    fs::create_directories(root_ / "other" / "e");
    ASSERT_TRUE(platform::set_current_directory((root_ / "other").string(), {}));
    ASSERT_TRUE(make("e/c", "3"));
    EXPECT_EQ(read(root_ / "other" / "e" / "c"), "3");
    EXPECT_FALSE(fs::exists(root_ / "e" / "c"));
}

// Under an output root: the root may be reached through a link, nothing below it is.
TEST_F(OutputPosix, OutputRootFollowsNoLinkBelowIt) {
    for (const char* folder : {"real/a", "real/c", "outside", "other"}) fs::create_directories(folder);
    fs::create_symlink("real", "via");
    fs::create_symlink("../outside", "real/sub");
    fs::create_symlink("../../outside", "real/a/b");
    const std::string root = (root_ / "via").string() + "/";
    struct Case {
        std::string name;
        bool file;  // a file, else a folder
        bool made;
    };
    const Case cases[] = {
        {root + "f", true, true},
        {root + "a/g", true, true},
        {root + "c/h", true, true},
        {root + "sub/x", true, false},
        {root + "a/b/x", true, false},
        {root + "sub/made", false, false},
        {root + "a/made", false, true},
        // A name outside the root is taken as given.
        {(root_ / "other/y").string(), true, true},
    };
    // One letter per case, made or refused; the same with openat2 and with the walk.
    auto outcomes = [&] {
        std::string got;
        if (!platform::set_output_root(root, {}, false)) return std::string("root not opened");
        for (const Case& c : cases)
            got += (c.file ? make(c.name, "x")
                           : platform::create_directory(c.name, {}, 0755) == platform::CreateDirectoryResult::kCreated)
                       ? 'm'
                       : '-';
        platform::set_output_root({}, {}, false);
        return got;
    };
    std::string expected;
    for (const Case& c : cases) expected += c.made ? 'm' : '-';
    EXPECT_EQ(outcomes(), expected);
    EXPECT_EQ(list_outside(), "");
    for (const char* made : {"real/f", "real/a/g", "real/c/h", "real/a/made", "other/y"}) fs::remove(made);

    // Again where the kernel has no openat2 (a filter answers ENOSYS), in a child.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
        std::string got = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                                  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
                              ? outcomes()
                              : "no filter";
        got += "|" + list_outside();
        const ssize_t written = ::write(ends[1], got.data(), got.size());
        _exit(written == static_cast<ssize_t>(got.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, expected + "|");
}

// A root that takes relative names: they are made beneath it, wherever the current folder is,
// and refused through a link below it; absolute names outside it are taken as given.
TEST_F(OutputPosix, OutputRootTakesRelativeNames) {
    for (const char* folder : {"real/a", "outside"}) fs::create_directories(folder);
    fs::create_symlink("real", "via");
    fs::create_symlink("../outside", "real/sub");
    ASSERT_TRUE(platform::set_output_root((root_ / "via").string(), {}, true));
    EXPECT_TRUE(make("f", "1"));
    EXPECT_TRUE(make("a/g", "2"));
    EXPECT_FALSE(make("sub/x", "3"));
    EXPECT_EQ(platform::create_directory("sub/made", {}, 0755), platform::CreateDirectoryResult::kFailed);
    EXPECT_TRUE(make((root_ / "abs").string(), "4"));
    platform::set_output_root({}, {}, false);
    EXPECT_EQ(read(root_ / "real/f"), "1");
    EXPECT_EQ(read(root_ / "real/a/g"), "2");
    EXPECT_EQ(read(root_ / "abs"), "4");
    EXPECT_FALSE(fs::exists(root_ / "f"));
    EXPECT_EQ(list_outside(), "");
    // Without a root the relative name is the current folder's again.
    EXPECT_TRUE(make("f", "5"));
    EXPECT_EQ(read(root_ / "f"), "5");
}

// Type, mode, size, modification time and content (or a link's target) of every entry below
// folder, by relative name.
std::string tree_state(const fs::path& folder) {
    std::string state;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        lstat(it->path().c_str(), &st);
        state += fs::relative(it->path(), folder).string() + " " + std::to_string(st.st_mode) + " " +
                 std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " ";
        if (S_ISLNK(st.st_mode)) state += fs::read_symlink(it->path()).string();
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path());
            state += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        state += "\n";
    }
    return state;
}

// The calls that change or remove an entry by name, asked on a name through a folder link below
// the base: each refuses (ELOOP or ENOTDIR) and nothing where the link points changes. The same
// call on the real folder does its work, so each row is a call that would have acted.
TEST_F(OutputPosix, CallsByNameFollowNoLinkOnTheWay) {
    struct Case {
        const char* what;
        // at: the folder the names are in ("via/" or "real/", with the name form's prefix).
        bool (*call)(const std::string& at, const std::string& base);
    };
    static const uint64_t kTicks = 130000000000000000u;  // 2012
    const Case cases[] = {
        {"read-only attribute", [](const std::string& at, const std::string&) {
             return platform::set_attributes(at + "f", {}, 0x01);
         }},
        {"unix mode of a file",
         [](const std::string& at, const std::string&) { return platform::set_unix_mode(at + "f", {}, 0777); }},
        {"unix mode of a folder",
         [](const std::string& at, const std::string&) { return platform::set_unix_mode(at + "dir", {}, 0700); }},
        {"delete", [](const std::string& at, const std::string&) { return platform::delete_entry(at + "f", {}); }},
        {"remove a half-written file",
         [](const std::string& at, const std::string&) { return platform::remove_file(at + "f", {}); }},
        {"remove a link", [](const std::string& at, const std::string&) { return platform::remove_link(at + "lnk"); }},
        {"remove a folder",
         [](const std::string& at, const std::string&) { return platform::remove_directory(at + "dir", {}); }},
        {"remove a tree", [](const std::string& at, const std::string&) { return platform::remove_tree(at + "tree"); }},
        {"rename in the folder",
         [](const std::string& at, const std::string&) { return platform::rename_entry(at + "f", {}, at + "h", {}); }},
        {"rename into the folder", [](const std::string& at, const std::string& base) {
             return platform::rename_entry(base + "mine", {}, at + "f", {});
         }},
        {"rename out of the folder", [](const std::string& at, const std::string& base) {
             return platform::rename_entry(at + "f", {}, base + "taken", {});
         }},
        {"times of a file", [](const std::string& at, const std::string&) {
             return platform::set_entry_times(at + "f", {}, nullptr, &kTicks, &kTicks);
         }},
        {"times of a folder", [](const std::string& at, const std::string&) {
             return platform::set_entry_times(at + "dir", {}, nullptr, &kTicks, &kTicks);
         }},
    };
    struct Form {
        const char* what;
        bool root;      // an output root (the test's folder) is set
        bool absolute;  // names start with the root's path, else relative
    };
    const Form forms[] = {{"relative, no root", false, false},
                          {"absolute, under the root", true, true},
                          {"relative, root takes them", true, false}};
    for (const Form& form : forms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.what) + ": " + c.what);
            fs::remove_all("outside");
            fs::remove_all("real");
            for (const char* folder : {"outside", "real"}) {
                const fs::path at(folder);
                fs::create_directories(at / "dir");
                fs::create_directories(at / "tree/sub");
                write(at / "f", "theirs");
                write(at / "tree/sub/x", "theirs");
                fs::create_symlink("f", at / "lnk");
                fs::permissions(at / "f", fs::perms(0644));
            }
            if (!fs::is_symlink("via")) fs::create_directory_symlink("outside", "via");
            write("mine", "ours");
            const std::string base = form.absolute ? root_.string() + "/" : std::string();
            if (form.root) {
                ASSERT_TRUE(platform::set_output_root(root_.string(), {}, !form.absolute));
            }
            const std::string outside = tree_state("outside"), real = tree_state("real");

            errno = 0;
            EXPECT_FALSE(c.call(base + "via/", base));
            EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << std::strerror(errno);
            EXPECT_EQ(tree_state("outside"), outside);
            EXPECT_EQ(read("mine"), "ours");

            EXPECT_TRUE(c.call(base + "real/", base));
            EXPECT_NE(tree_state("real"), real);
            platform::set_output_root({}, {}, false);
        }
    }
}

// Without /proc (a chroot, a bare container) the C library cannot set a mode without following
// a link: the entry opened without following takes it. In a child with /proc unmounted in a
// mount namespace of its own (root only).
TEST_F(OutputPosix, ModeByNameWithoutProc) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    fs::create_directory("dir");
    write("f", "x");
    fs::permissions("f", fs::perms(0644));
    fs::create_symlink("f", "lnk");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0 || access("/proc/self", F_OK) == 0)
            _exit(77);
        const bool done = platform::set_unix_mode("f", {}, 0600) && platform::set_unix_mode("dir", {}, 0750) &&
                          platform::set_attributes("f", {}, 0x01) && platform::set_attributes("lnk", {}, 0);
        _exit(done ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bits("f"), 0400u);
    EXPECT_EQ(bits("dir"), 0750u & ~platform::creation_mask());
}

TEST_F(OutputPosix, LinesKeptBackComeOutInOrder) {
    // Standard output and error into one pipe, as `SETUP ... >log 2>&1` has them.
    struct Case {
        const char* how;
        void (*end)();
    };
    const Case cases[] = {
        {"exit_process", [] { platform::exit_process(0); }},
        {"return from main (exit)", [] { std::exit(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(ends[1], 1);
            dup2(ends[1], 2);
            close(ends[0]);
            platform::write_stdout("one\n");
            platform::write_stdout("two\n");
            platform::write_stderr("error\n");
            for (int i = 0; i < 3000; ++i) platform::write_stdout("line " + std::to_string(i) + "\n");
            platform::write_stdout("last\n");
            c.end();
        }
        close(ends[1]);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, static_cast<size_t>(n));
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        std::string expected = "one\ntwo\nerror\n";
        for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n";
        expected += "last\n";
        EXPECT_EQ(got, expected);
    }
}

TEST(ConsolePosix, HiddenAnswerKeepsItsFirstBytesAndDropsTheRestOfItsLine) {
    // A hidden answer (a password) must not grow past its first block: a copy left in a freed
    // block could not be wiped. What is beyond it is read and dropped, not carried into the next
    // answer. Rows: the line typed, the answer expected.
    struct Case {
        std::string line;
        std::string answer;
    };
    const std::string long_line(300, 'p');
    const Case cases[] = {
        {"secret", "secret"},
        {std::string(255, 'q'), std::string(255, 'q')},
        {long_line, std::string(255, 'p')},
        {long_line + "\r", std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const std::string input = c.line + "\nnext\n";
        ASSERT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(ends[1]);
        const int saved = dup(0);
        dup2(ends[0], 0);
        close(ends[0]);
        std::string answer, next;
        const bool got = platform::read_stdin_line(answer, false);
        const bool got_next = platform::read_stdin_line(next, true);
        dup2(saved, 0);
        close(saved);
        EXPECT_TRUE(got);
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(got_next);
        EXPECT_EQ(next, "next");
    }
}

}  // namespace
}  // namespace zup
