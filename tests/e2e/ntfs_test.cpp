// Entries packed on NTFS: "ACL" and "STM" sub-blocks after a file. Windows restores them (under
// Wine as far as Wine keeps streams); a stream name that would leave its file is refused with
// exit code 3 and nothing written. The Linux stub passes the sub-blocks over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/sfx_runner.h"
#include "pack/archive_writer.h"

namespace zup::e2e {
namespace {

ArchiveEntry stream(const std::u16string& stream_name, const std::string& text) {
    ArchiveEntry e = stored("STM", text);
    e.file_attr = 0;
    for (char16_t c : stream_name) {
        e.service_data.push_back(static_cast<uint8_t>(c));
        e.service_data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return e;
}

// Owner and group S-1-5-32-544, a DACL allowing everyone everything.
ArchiveEntry security() {
    ArchiveEntry e;
    e.name = "ACL";
    e.file_attr = 0;
    static const uint8_t descriptor[] = {
        1, 0, 0x04, 0x80, 20, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 52, 0, 0, 0,  // header
        1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,                  // owner
        1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,                  // group
        2, 0, 28, 0, 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0x10, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // DACL
    e.data.assign(descriptor, descriptor + sizeof(descriptor));
    return e;
}

// A file with a descriptor and a good stream, a one-letter file and a read-only one with
// streams; with hostile, also a stream whose name climbs out of the destination.
std::vector<uint8_t> ntfs_archive(bool hostile) {
    ArchiveWriter w;
    w.marker();
    w.main_block();
    w.file(stored("a.txt", "main data"));
    w.sub_block(security());
    w.sub_block(stream(u":info:$DATA", "stream data"));
    if (hostile) {
        w.sub_block(stream(u":..\\..\\evil.txt", "escaped"));
        w.sub_block(stream(u"\\..\\..\\evil2.txt", "escaped"));
        w.sub_block(stream(u"::$DATA", "overwritten"));
    }
    w.file(stored("b", "one letter"));
    w.sub_block(stream(u":s", "b's stream"));
    ArchiveEntry locked = stored("locked.txt", "read only");
    locked.file_attr = 0x21;
    w.file(locked);
    w.sub_block(stream(u":s:$DATA", "locked stream"));
    w.end_block();
    return w.bytes();
}

RunResult run_sfx(const fs::path& stub, const std::vector<uint8_t>& archive, const TempDir& root, const fs::path& dest) {
    const fs::path exe = root.path() / (stub.extension() == ".exe" ? "setup.exe" : "setup");
    make_sfx(stub, archive, exe);
    return run_program(exe, {"-s"}, dest);
}

void expect_main_data(const fs::path& dest) {
    EXPECT_EQ(read_file_bytes(dest / "a.txt"), bytes_of("main data"));
    EXPECT_EQ(read_file_bytes(dest / "b"), bytes_of("one letter"));
    EXPECT_EQ(read_file_bytes(dest / "locked.txt"), bytes_of("read only"));
}

// Nothing but the destination's own entries (streams, where Wine keeps them as files, are
// named after their file) anywhere under the test folder.
void expect_nothing_escaped(const TempDir& root) {
    for (const std::string& entry : list_tree(root.path())) {
        EXPECT_EQ(entry.find("evil"), std::string::npos) << entry;
    }
}

TEST(Ntfs, LinuxPassesSubBlocksOver) {
    TempDir root("ntfs_linux");
    const fs::path dest = root / "dest";
    fs::create_directories(dest);
    const RunResult r = run_sfx(linux_stub(), ntfs_archive(true), root, dest);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    expect_main_data(dest);
    EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"a.txt", "b", "locked.txt"}));
    expect_nothing_escaped(root);
}

TEST(Ntfs, WindowsWritesStreamsAndRefusesEscapingNames) {
    if (!wine_available()) GTEST_SKIP() << "Wine or the Windows stub is absent";
    TempDir root("ntfs_wine");
    const fs::path dest = root / "dest" / "inner";
    fs::create_directories(dest);
    const RunResult good = run_sfx(windows_stub(), ntfs_archive(false), root, dest);
    // Wine may refuse the descriptor (exit code 1, nothing shown); the streams must not fail.
    EXPECT_TRUE(good.exit_code == 0 || good.exit_code == 1) << good.exit_code << good.output;
    expect_main_data(dest);
    // Wine keeps a stream as a file named after the file and the stream.
    EXPECT_EQ(read_file_bytes(dest / "a.txt:info:$DATA"), bytes_of("stream data"));
    EXPECT_EQ(read_file_bytes(dest / "b:s"), bytes_of("b's stream"));
    EXPECT_EQ(read_file_bytes(dest / "locked.txt:s:$DATA"), bytes_of("locked stream"));
    // The read-only file is read-only again, with its time from the archive.
    struct stat st;
    ASSERT_EQ(stat((dest / "locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((dest / "a.txt").c_str(), &st), 0);
    const time_t archived = st.st_mtime;
    ASSERT_EQ(stat((dest / "locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, archived);

    fs::remove_all(root / "dest");
    fs::create_directories(dest);
    const RunResult hostile = run_sfx(windows_stub(), ntfs_archive(true), root, dest);
    EXPECT_EQ(hostile.exit_code, 3) << hostile.output;
    expect_main_data(dest);
    expect_nothing_escaped(root);
    for (const std::string& entry : list_tree(root.path()))
        EXPECT_EQ(entry.find("overwritten"), std::string::npos) << entry;
}

}  // namespace
}  // namespace zup::e2e
