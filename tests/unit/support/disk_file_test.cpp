#include "support/disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/errors.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

class DiskFileTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes that run at the same time apart.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zup_diskfile_" + std::to_string(getpid()));
        fs::remove_all(dir_);  // a process id seen before may have left one
        fs::create_directories(dir_);
        // The exit code outlives a test, so one recorded earlier would upset the checks for 0.
        reset_exit_code();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    testing::ScriptedFrontend ui_;
};

TEST_F(DiskFileTest, CreateWriteReadSeek) {
    DiskFile out;
    ASSERT_TRUE(out.create(path("a.bin")));
    EXPECT_TRUE(out.created());
    out.write("hello, world", 12);
    EXPECT_EQ(out.file_length(), 12);
    EXPECT_EQ(out.tell(), 12);
    // Cutting 12 bytes to 5 leaves "hello", and the position goes back to 0 rather than to the
    // cut.
    out.truncate_at(5);
    EXPECT_EQ(out.tell(), 0);
    EXPECT_EQ(out.file_length(), 5);
    ASSERT_TRUE(out.close());

    DiskFile in;
    ASSERT_TRUE(in.open(path("a.bin")));
    EXPECT_FALSE(in.created());
    char buffer[16] = {};
    EXPECT_EQ(in.read(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_EQ(in.read(buffer, sizeof(buffer)), 0);
    // Two before the end of 5 bytes is offset 3, so the reads give 'l' and 'o'. The third read is
    // at the end and yields 0, which by its value alone looks like a stored zero byte.
    EXPECT_TRUE(in.seek(-2, kSeekEnd));
    EXPECT_EQ(in.read_byte(), 'l');
    EXPECT_EQ(in.read_byte(), 'o');
    EXPECT_EQ(in.read_byte(), 0);
    {
        // Leaving the block ends the guard, which puts the position back to 5 after the seek to 0.
        PositionGuard guard(in);
        in.seek(0);
    }
    EXPECT_EQ(in.tell(), 5);
}

TEST_F(DiskFileTest, OpenAndCreateFailures) {
    DiskFile file;
    EXPECT_FALSE(file.open(path("missing")));
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(exit_code(), 0);

    EXPECT_FALSE(file.open_or_report(path("missing")));
    // Exactly one message also shows that the plain open() above reported nothing.
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0], "Cannot open " + path("missing"));
    EXPECT_EQ(exit_code(), 0) << "open_or_report leaves the exit code to its caller";

    EXPECT_FALSE(file.create_or_report(path("no/such/folder/x")));
    ASSERT_EQ(ui_.errors.size(), 2u);
    EXPECT_EQ(ui_.errors[1], "Cannot create " + path("no/such/folder/x"));
    EXPECT_EQ(exit_code(), kExitCreate);
    EXPECT_EQ(file.name(), path("no/such/folder/x")) << "a failed create keeps the new name";
}

TEST_F(DiskFileTest, CloseCountsAndDestructorDeletesCreatedFiles) {
    {
        DiskFile out;
        ASSERT_TRUE(out.create(path("half")));
        out.write("x", 1);
        EXPECT_TRUE(fs::exists(path("half")));
    }
    EXPECT_FALSE(fs::exists(path("half"))) << "a created file still open at destruction is removed";

    DiskFile file;
    EXPECT_TRUE(file.close()) << "closing a closed file succeeds";
    EXPECT_EQ(file.close_count(), 1u);
}

TEST_F(DiskFileTest, OpenFileTableHoldsAtMost256) {
    const int before = open_file_count();
    std::vector<std::unique_ptr<DiskFile>> files;
    // Indexes 0 to 256 make 257 files, so f256 is the one that finds the table full.
    for (int i = 0; i < kOpenFileSlots + 1; ++i) {
        files.push_back(std::make_unique<DiskFile>());
        ASSERT_TRUE(files.back()->create(path(("f" + std::to_string(i)).c_str())));
    }
    EXPECT_EQ(open_file_count(), kOpenFileSlots);
    EXPECT_TRUE(files.back()->is_open()) << "the 257th file opens, unlisted";
    files.back()->write("z", 1);
    // Closing has to work without a table entry and must leave the file on disk.
    files.back()->close();
    EXPECT_TRUE(fs::exists(path("f256")));
    files.clear();
    EXPECT_EQ(open_file_count(), before);
}

TEST_F(DiskFileTest, FailuresWithoutReportingAreOnlyReturned) {
    DiskFile file;
    ASSERT_TRUE(file.open(dir_.string()) == false);  // a folder is not a file
    ASSERT_TRUE(file.create(path("w")));
    file.close();
    // Opened without the write flag that the /dev/full test passes, so the write below has to
    // fail.
    ASSERT_TRUE(file.open(path("w")));
    file.set_report_errors(false);
    // A write to a read-only handle fails and, without reporting, returns quietly.
    file.write("abc", 3);
    EXPECT_TRUE(ui_.retry_questions.empty());
    EXPECT_FALSE(file.seek(-100, kSeekBegin));
}

// A full disk: the write-retry question, then exit code 5 with the output removed.
TEST_F(DiskFileTest, WriteFailureEndsWithCode5AndRemovesOutput) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string keep = path("created.out");
    // The child answers the first retry question with true, but /dev/full refuses the second
    // attempt as well.
    EXPECT_EXIT(
        {
            testing::ScriptedFrontend ui;
            ui.retry_answers = {true};
            DiskFile out;
            out.create(keep);
            DiskFile full;
            full.open("/dev/full", {}, true);
            full.write("data", 4);
        },
        ::testing::ExitedWithCode(kExitWrite), "");
    // Exiting does not run the destructor of a local such as "out", so the removal has to come
    // from the fatal path itself.
    EXPECT_FALSE(fs::exists(keep)) << "fatal_error deletes files the run created";
}

TEST_F(DiskFileTest, FatalErrorClosesAndDeletesCreatedFiles) {
    const std::string created = path("partial.out");
    const std::string opened = path("input.in");
    {
        DiskFile f;
        f.create(opened);
        f.write("in", 2);
        f.close();
    }
    // A warning is recorded first, yet the process must end with the code given to fatal_error().
    EXPECT_EXIT(
        {
            DiskFile in;
            in.open(opened);
            DiskFile out;
            out.create(created);
            out.write("partial", 7);
            set_exit_code(kExitWarning);
            fatal_error(kExitCrc);
        },
        ::testing::ExitedWithCode(kExitCrc), "");
    EXPECT_FALSE(fs::exists(created));
    EXPECT_TRUE(fs::exists(opened)) << "files only read are left alone";
}

TEST_F(DiskFileTest, ReadAheadAnswersAsTheFileItself) {
    // A file of 300 KiB, walked by a long random run of reads, seeks and tells: through the
    // read-ahead buffer every answer is the one the file itself gives.
    std::vector<uint8_t> data(300 * 1024);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint8_t& b : data) b = static_cast<uint8_t>(next());
    {
        DiskFile out;
        ASSERT_TRUE(out.create(path("data.bin")));
        out.write(data.data(), static_cast<uint32_t>(data.size()));
        out.close();
    }
    DiskFile in;
    ASSERT_TRUE(in.open(path("data.bin")));
    in.set_read_ahead(true);
    const int64_t size = static_cast<int64_t>(data.size());
    int64_t pos = 0;
    std::vector<uint8_t> buffer(100 * 1024);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = next() % 8;
        if (op < 4) {
            // Mostly short reads (headers, small files), now and then a long one.
            const uint32_t want = op == 3 ? next() % buffer.size() : next() % 200;
            const int32_t got = in.read(buffer.data(), want);
            const int64_t expected = std::min<int64_t>(want, size - pos);
            ASSERT_EQ(got, expected);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, data.begin() + pos));
            pos += got;
        } else if (op == 4) {
            // Near where the reader is, backwards or forwards.
            const int64_t to = std::clamp<int64_t>(pos + static_cast<int64_t>(next() % 4000) - 2000, 0, size);
            ASSERT_TRUE(in.seek(to, kSeekBegin));
            pos = to;
        } else if (op == 5) {
            const int64_t by = std::clamp<int64_t>(static_cast<int64_t>(next() % 600) - 300, -pos, size - pos);
            ASSERT_TRUE(in.seek(by, kSeekCurrent));
            pos += by;
        } else if (op == 6) {
            const int64_t back = next() % 1000;
            ASSERT_TRUE(in.seek(-back, kSeekEnd));
            pos = size - back;
        } else {
            ASSERT_EQ(in.tell(), pos);
            if (next() % 16 == 0) {
                EXPECT_EQ(in.file_length(), size);
                ASSERT_EQ(in.tell(), pos);
            }
            if (next() % 8 == 0) {
                const int64_t to = next() % size;
                ASSERT_TRUE(in.seek(to));
                pos = to;
            }
        }
    }
    // A file opened for update: a write after reads goes where the reader is.
    DiskFile update;
    ASSERT_TRUE(update.open(path("data.bin"), {}, true));
    update.set_read_ahead(true);
    uint8_t head[10];
    ASSERT_EQ(update.read(head, 10), 10);
    update.write("XY", 2);
    EXPECT_EQ(update.tell(), 12);
    update.truncate_at(20);
    update.close();
    EXPECT_EQ(fs::file_size(path("data.bin")), 20u);
    DiskFile check;
    ASSERT_TRUE(check.open(path("data.bin")));
    uint8_t back[20];
    ASSERT_EQ(check.read(back, 20), 20);
    EXPECT_EQ(back[10], 'X');
    EXPECT_EQ(back[11], 'Y');
    EXPECT_EQ(back[12], data[12]);
}

TEST_F(DiskFileTest, MemoryErrorExitsWith8) {
    EXPECT_EXIT(memory_error(), ::testing::ExitedWithCode(kExitMemory), "");
}

}  // namespace
}  // namespace zup
