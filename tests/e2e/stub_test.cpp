// The self-extractor as a user runs it: a stub with an archive appended, run with -s in a
// destination folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <ctime>
#include <fstream>

#include "base/crc32.h"
#include "e2e/sfx_runner.h"
#include "pack/archive_writer.h"

namespace zup::e2e {
namespace {

// Runs the archive appended to the given stub in a fresh destination; the destination stays
// available through the returned folder object.
struct SfxCase {
    // The destination is a sub-folder of the temp folder, so the self-extractor lies beside it and
    // list_tree(dest) shows only what the run itself wrote.
    explicit SfxCase(const std::string& tag) : root(tag), dest(root.path() / "dest") { fs::create_directories(dest); }
    // Each call writes the self-extractor anew and runs it with dest as the current folder. With
    // no input the program meets end of input at once; a size_limit of 0 sets no cap.
    RunResult run(const fs::path& stub, const std::vector<uint8_t>& archive, const std::string& input = "",
                  std::vector<std::string> args = {"-s"}, long size_limit = 0) {
        // The copy must keep the .exe extension, because run_program looks at it to decide whether
        // to go through Wine and to turn -s into -q.
        const fs::path exe = root.path() / (stub.extension() == ".exe" ? "setup.exe" : "setup");
        make_sfx(stub, archive, exe);
        return run_program(exe, args, dest, input, size_limit);
    }
    // Must stay declared before dest: members are initialised in this order and dest is built from
    // root.path(). Its destructor removes the whole case, self-extractor included.
    TempDir root;
    fs::path dest;
};

TEST(Stub, WithoutArchiveReportsUnknownFormat) {
    SfxCase c("noarc");
    // An empty archive appends nothing, so the program that runs is a bare copy of the stub.
    const RunResult r = c.run(linux_stub(), {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("The archive is either in unknown format or damaged"), std::string::npos) << r.output;
    EXPECT_TRUE(list_tree(c.dest).empty());
}

TEST(Stub, WindowsStubWithoutArchiveUnderWine) {
    if (!wine_available()) GTEST_SKIP() << "Wine or the Windows stub is absent";
    SfxCase c("noarc_win");
    const RunResult r = c.run(windows_stub(), {});
    EXPECT_EQ(r.exit_code, 1) << r.output;
}

// A multi-file archive with folders, names in all three encodings, a read-only file and known
// modification times.
std::vector<uint8_t> sample_archive() {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.directory("docs");
    ArchiveEntry readme = stored("docs\\readme.txt", "Read me first.\n");
    // DOS times count seconds in steps of two, so the samples use even seconds (8 and 58) and can
    // be compared exactly after extraction.
    readme.file_time = make_dos_time(2021, 3, 4, 5, 6, 8);
    w.file(readme);
    ArchiveEntry locked = stored("locked.txt", "cannot change me");
    locked.file_attr = 0x21;  // read-only
    locked.file_time = make_dos_time(2019, 12, 31, 23, 59, 58);
    w.file(locked);
    // The literal is split before "e.txt" because e is a hex digit and would otherwise be read as
    // part of the \xE1 escape.
    ArchiveEntry packed = stored("Gr\x81\xE1" "e.txt", "packed unicode name");  // OEM "Grüße"
    packed.name_form = NameForm::kPacked;
    packed.wide_name = u"Gr\u00FC\u00DFe.txt";
    w.file(packed);
    ArchiveEntry utf8 = stored("docs\\\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf-8 name");  // 日本
    utf8.name_form = NameForm::kUtf8;
    w.file(utf8);
    // An entry without data must still leave a file behind; the expected tree lists it.
    w.file(stored("empty.bin", ""));
    w.end_block();
    return w.bytes();
}

// DOS times carry no time zone, so the expected value is built in the zone of the machine running
// the test. March 2021 becomes tm_year 121 and tm_mon 2, and tm_isdst of -1 leaves mktime to work
// out daylight saving.
time_t local_time(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void expect_sample_extracted(const fs::path& dest) {
    // These are the UTF-8 names expected on disk, whichever form the archive stored them in. The
    // order here is free, since a sorted copy is compared with the sorted result of list_tree;
    // folders need their trailing slash.
    const std::vector<std::string> want = {"docs/", "docs/readme.txt", "docs/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                           "empty.bin", "Gr\xC3\xBC\xC3\x9F" "e.txt", "locked.txt"};
    std::vector<std::string> sorted_want = want;
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(list_tree(dest), sorted_want);
    EXPECT_EQ(read_file_bytes(dest / "docs/readme.txt"), bytes_of("Read me first.\n"));
    EXPECT_EQ(read_file_bytes(dest / "Gr\xC3\xBC\xC3\x9F" "e.txt"), bytes_of("packed unicode name"));
    struct stat st;
    ASSERT_EQ(stat((dest / "docs/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, local_time(2021, 3, 4, 5, 6, 8));
    ASSERT_EQ(stat((dest / "locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, local_time(2019, 12, 31, 23, 59, 58));
    // 0222 covers the write bits of owner, group and others, so all three have to be gone.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute restored";
    ASSERT_EQ(stat((dest / "docs/readme.txt").c_str(), &st), 0);
    // The counterpart to locked.txt: an entry not marked read-only must stay writable by its
    // owner.
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(Stub, ExtractsStoredEntriesWithNamesTimesAndAttributes) {
    SfxCase c("sample");
    const RunResult r = c.run(linux_stub(), sample_archive());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    expect_sample_extracted(c.dest);
    // Names are shown as this system writes them.
    EXPECT_NE(r.output.find("Extracting docs/readme.txt"), std::string::npos) << r.output;
}

TEST(Stub, ExtractsStoredEntriesUnderWine) {
    if (!wine_available()) GTEST_SKIP() << "Wine or the Windows stub is absent";
    SfxCase c("sample_win");
    const RunResult r = c.run(windows_stub(), sample_archive());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The files are read back through the host's file system, so the names are spelled in UTF-8
    // here as well.
    EXPECT_EQ(read_file_bytes(c.dest / "docs/readme.txt"), bytes_of("Read me first.\n"));
    EXPECT_EQ(read_file_bytes(c.dest / "Gr\xC3\xBC\xC3\x9F" "e.txt"), bytes_of("packed unicode name"));
    EXPECT_EQ(read_file_bytes(c.dest / "docs/\xE6\x97\xA5\xE6\x9C\xAC.txt"), bytes_of("utf-8 name"));
    struct stat st;
    ASSERT_EQ(stat((c.dest / "docs/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, local_time(2021, 3, 4, 5, 6, 8));
}

// Damaged archives: one row per kind of damage, with the message, the exit code and the files
// that must (not) be there afterwards.
struct DamageCase {
    const char* name;
    // Called once the blocks are written, with the positions that ArchiveWriter returned for the
    // main block and the two files. A plain function pointer takes only lambdas without captures,
    // so whatever a case needs has to come in as an argument.
    void (*damage)(ArchiveWriter& w, size_t main, size_t first, size_t second);
    // Shapes the second entry before it is written; null for none.
    void (*shape)(ArchiveEntry& second);
    int exit_code;
    const char* message;
    // The complete contents of the destination after the run, not just files that must be among
    // them.
    std::vector<std::string> files;
};

TEST(Stub, DamagedArchives) {
    const DamageCase cases[] = {
        {"bad main block check", [](ArchiveWriter& w, size_t main, size_t, size_t) { w.break_header_crc(main); }, nullptr, 3,
         "The archive header is corrupt", {"a.txt", "b.txt"}},
        {"bad file header check", [](ArchiveWriter& w, size_t, size_t first, size_t) { w.break_header_crc(first); }, nullptr, 1,
         "The file \"a.txt\" header is corrupt", {"a.txt", "b.txt"}},
        {"head_size below 7",
         [](ArchiveWriter& w, size_t, size_t, size_t second) {
             w.set_head_size(second, 5);
             // The header check is recomputed after the size is changed, so that the size of 5 is
             // what the stub trips over and not a check mismatch.
             w.fix_header_crc(second);
         },
         nullptr, 3, "The file \"???\" header is corrupt", {"a.txt"}},
        {"next position does not advance", [](ArchiveWriter&, size_t, size_t, size_t) {},
         [](ArchiveEntry& e) {
             // A 64-bit packed size that wraps the next block's position back to this block's
             // start: 32 fixed bytes, 8 of high sizes and the 5-byte name.
             e.large = true;
             // The sum is 2^64 - 45. Added to the 45 header bytes it gives 2^64, which is 0 in 64
             // bits, so the next block would start where this one does and a reader that trusted
             // it would loop for ever. The 5 is the length of "b.txt" and has to follow that name.
             e.pack_size = ~uint64_t(0) - (32 + 8 + 5) + 1;
         },
         3, "The file \"???\" header is corrupt", {"a.txt"}},
        {"truncated inside the last file's data", [](ArchiveWriter& w, size_t, size_t, size_t) { w.truncate(w.size() - 10); }, nullptr,
         3, "Unexpected end of archive", {"a.txt"}},
        {"wrong file CRC",
         [](ArchiveWriter& w, size_t, size_t, size_t second) {
             // Only the CRC recorded in the file header changes; the data stays as it was. With
             // the header check repaired afterwards, the mismatch shows up only once the data has
             // been read.
             w.flip_byte(second + 16, 0x01);
             w.fix_header_crc(second);
         },
         nullptr, 3, "CRC failed in b.txt", {"a.txt"}},
    };
    for (const DamageCase& dc : cases) {
        SCOPED_TRACE(dc.name);
        ArchiveWriter w;
        w.marker();
        const size_t main = w.main_block();
        const size_t first = w.file(stored("a.txt", "first file"));
        // At 5000 bytes the data is far longer than the 10 bytes the truncation case cuts off, so
        // that cut falls inside it.
        ArchiveEntry b = stored("b.txt", std::string(5000, 'b'));
        if (dc.shape != nullptr) dc.shape(b);
        const size_t second = w.file(b);
        // The truncation case goes without an end block, so that the last 10 bytes belong to
        // b.txt. The choice hangs on the word "truncated" in the case's name, so keep it when
        // renaming.
        if (std::string(dc.name).find("truncated") == std::string::npos) w.end_block();
        dc.damage(w, main, first, second);
        SfxCase c("damage");
        const RunResult r = c.run(linux_stub(), w.bytes());
        EXPECT_EQ(r.exit_code, dc.exit_code) << r.output;
        EXPECT_NE(r.output.find(dc.message), std::string::npos) << r.output;
        std::vector<std::string> want = dc.files;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_tree(c.dest), want) << "no output is left for a failed entry";
    }
}

TEST(Stub, HostileNamesStayUnderTheDestination) {
    // The names climb with either slash, start at a root, a drive or a share, name a stream, hold
    // a control character, or hide dots behind spaces and extra dots.
    const char* names[] = {
        "..\\..\\x1",       "C:\\x2",           "\\\\server\\share\\x3", "/abs/x4",    "../x5",
        "a\\..\\..\\x6",    "c:x7",             "x8:stream",             ("x\x01" "9"),  "..\\",
        "\\\\?\\C:\\x10",   "...\\x11",         "d\\.. \\x12",           ".\\x13",     "a/../../x14",
    };
    ArchiveWriter w;
    w.marker();
    w.main_block();
    // Each file holds its own stored name as its data, which tells where a stray file came from.
    for (const char* name : names) w.file(stored(name, name));
    w.end_block();
    SfxCase c("hostile");
    const fs::path outside = c.root.path();
    const RunResult r = c.run(linux_stub(), w.bytes());
    // Nothing lands beside the destination or above it.
    for (const auto& entry : fs::directory_iterator(outside))
        EXPECT_TRUE(entry.path().filename() == "dest" || entry.path().filename() == "setup") << entry.path();
    // These two look for files at the root of the real file system, so the test also fails if the
    // machine already had them.
    EXPECT_FALSE(fs::exists("/abs/x4"));
    EXPECT_FALSE(fs::exists("/x1"));
    for (const std::string& name : list_tree(c.dest)) {
        // This refuses two dots anywhere in a name, not just as a whole component, so a folder
        // called "..." would fail too.
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name[0], '/');
    }
    // The harmless rest of each name is kept: "..\..\x1" loses its climbs, "C:\x2" its drive,
    // "\\server\share\x3" its server and share, and "/abs/x4" only its leading slash.
    EXPECT_TRUE(fs::exists(c.dest / "x1")) << r.output;
    EXPECT_TRUE(fs::exists(c.dest / "x2"));
    EXPECT_TRUE(fs::exists(c.dest / "x3"));
    EXPECT_TRUE(fs::exists(c.dest / "abs/x4"));
}

std::vector<uint8_t> two_file_archive() {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("first.txt", "new first"));
    // The size matters to the write failure test, whose limit of 50000 bytes must lie between the
    // 9 bytes of first.txt and this file.
    w.file(stored("second.txt", std::string(100000, 's')));
    w.end_block();
    return w.bytes();
}

TEST(Stub, ExistingFileQuestion) {
    struct Row {
        // Fed to the program as its standard input; the rename row needs a second line for the new
        // name.
        const char* answers;
        int exit_code;
        const char* first_after;
        bool second_exists;
        const char* line;  // what the output says of first.txt once answered
    };
    const Row rows[] = {
        {"n\n", 0, "old first", true, "Skipping first.txt\n"},
        {"y\n", 0, "new first", true, "Extracting first.txt\n"},
        {"r\nrenamed.txt\n", 0, "old first", true, "Extracting renamed.txt\n"},
        {"c\n", 255, "old first", false, "Cancelled: nothing was installed"},
        {"", 255, "old first", false, "Cancelled: nothing was installed"},  // end of input answers Cancel
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answers);
        SfxCase c("overwrite");
        // Only first.txt exists beforehand, so a single question is expected. Its old and new
        // texts are both 9 bytes long, which is why the size in the question is the same in every
        // row.
        write_file_bytes(c.dest / "first.txt", bytes_of("old first"));
        const RunResult r = c.run(linux_stub(), two_file_archive(), row.answers);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
        EXPECT_NE(r.output.find("Replace first.txt (9 bytes, "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(row.line), std::string::npos) << r.output;
        // The file's line comes once its fate is known, never "Extracting" before "Skipping".
        EXPECT_EQ(r.output.find("Extracting first.txt\nSkipping"), std::string::npos) << r.output;
        EXPECT_EQ(read_file_bytes(c.dest / "first.txt"), bytes_of(row.first_after));
        EXPECT_EQ(fs::exists(c.dest / "second.txt"), row.second_exists);
        // rfind with position 0 tests for a prefix, so this holds for the rename row alone.
        if (std::string(row.answers).rfind("r\n", 0) == 0) {
            EXPECT_EQ(read_file_bytes(c.dest / "renamed.txt"), bytes_of("new first"));
        }
    }
}

TEST(Stub, WriteFailureEndsWith5AndRemovesThePartialFile) {
    SfxCase c("diskfull");
    // The limit applies per file and is set in the child after the self-extractor was written, so
    // the stub's own size does not count against it. first.txt fits, while second.txt fails
    // halfway through.
    const RunResult r = c.run(linux_stub(), two_file_archive(), "", {"-s"}, 50000);
    EXPECT_EQ(r.exit_code, 5) << r.output;
    EXPECT_NE(r.output.find("Write error in the file second.txt. Probably the disk is full"), std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::exists(c.dest / "first.txt"));
    EXPECT_FALSE(fs::exists(c.dest / "second.txt")) << "the partial file is deleted";
}

}  // namespace
}  // namespace zup::e2e

namespace zup::e2e {
namespace {

// Ctrl-C during a long extraction: the run stops at its next check, removes the file it was
// writing and ends with the user-break code.
TEST(Stub, InterruptRemovesTheHalfWrittenFile) {
    // A PPM-packed entry: its decoding still runs well after the first MiB is out, where a
    // stored one is written too fast to be caught. Four letters at random make every symbol a
    // real decision for the model (repeated text would decode almost as fast as it is copied).
    SfxCase c("interrupt");
    std::vector<uint8_t> text(size_t(8) << 20);
    uint32_t state = 12345;
    for (uint8_t& b : text) {
        state = state * 1103515245u + 12345u;
        b = "acgt"[state >> 30];
    }
    write_file_bytes(c.root.path() / "big.txt", text);
    const fs::path exe = c.root.path() / "setup";
    const RunResult packed = run_program(fs::path(ZUP_BINARY_DIR) / "zup-pack",
                                         {"-q", "--ppm", "--no-verify", "--sfx", linux_stub().string(), exe.string(),
                                          (c.root.path() / "big.txt").string()},
                                         c.root.path());
    ASSERT_EQ(packed.exit_code, 0) << packed.output;

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(c.dest.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(exe.c_str(), exe.c_str(), "-s", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the run has written the first MiB of the output (its write counter in /proc),
    // leaving most of the file still to come.
    const fs::path out = c.dest / "big.txt";
    const std::string io = "/proc/" + std::to_string(pid) + "/io";
    auto written = [&]() -> long long {
        std::ifstream in(io);
        std::string key;
        long long value = 0;
        while (in >> key >> value)
            if (key == "wchar:") return value;
        return -1;
    };
    for (int i = 0; i < 5000 && written() < (1ll << 20); ++i) usleep(1000);
    usleep(20000);
    const bool there = fs::exists(out);
    const long long done = written();
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) GTEST_SKIP() << "the run ended before it could be interrupted";
    // The run was caught in the middle of the file (its size is set before the data comes).
    EXPECT_TRUE(there) << "no " << out << " while the run writes it";
    EXPECT_LT(done, static_cast<long long>(text.size()));
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(fs::exists(out)) << "the half-written file is removed";
}

// An installation that fails or is cancelled before anything is in its destination leaves no
// folder of its own behind (off a terminal nothing is checked first: the destination is made,
// then the password fails). A destination that was there stays.
TEST(Stub, FailedInstallLeavesNoFolderOfItsOwn) {
    TempDir root("stub_no_empty_dest");
    fs::create_directories(root.path() / "in/sub");
    write_file_bytes(root.path() / "in/sub/a.txt", bytes_of("some text to install\n"));
    const fs::path bare = root.path() / "bare";
    make_sfx(linux_stub(), {}, bare);
    const fs::path locked = root.path() / "locked";
    const RunResult packed = run_program(fs::path(ZUP_BINARY_DIR) / "zup-pack",
                                         {"-q", "-psecret", "--sfx", linux_stub().string(), locked.string(),
                                          (root.path() / "in").string() + "/"},
                                         root.path());
    ASSERT_EQ(packed.exit_code, 0) << packed.output;

    struct Case {
        const char* what;
        const fs::path* installer;
        std::string target;
        std::string input;
        int exit_code;
        const char* gone;  // must not exist afterwards
        const char* kept;  // must exist afterwards
    };
    const Case cases[] = {
        {"no archive", &bare, "new/dest", "", 1, "new", "there"},
        {"wrong password", &locked, "new/dest", "wrong\nwrong\nwrong\n", 3, "new", "there"},
        {"password not given", &locked, "new/dest", "", 255, "new", "there"},
        // Only the folders of the destination the run made go; what was there is never touched.
        {"wrong password, destination there before", &locked, "there", "wrong\nwrong\nwrong\n", 3, "new",
         "there"},
        {"right password", &locked, "new/dest", "secret\n", 0, "there/sub", "new/dest/sub/a.txt"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root.path() / "new");
        fs::remove_all(root.path() / "there");
        fs::create_directories(root.path() / "there");
        const RunResult r = run_program(*c.installer, {"-s", "--target", c.target}, root.path(), c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.output;
        EXPECT_FALSE(fs::exists(root.path() / c.gone)) << c.what << ": " << r.output;
        EXPECT_TRUE(fs::exists(root.path() / c.kept)) << c.what << ": " << r.output;
    }
}

}  // namespace
}  // namespace zup::e2e
