#include "extract/data_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/archive_reader.h"
#include "base/crc32.h"
#include "support/disk_file.h"
#include "unit/test_frontend.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

class DataPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zup_pipe_" + std::to_string(getpid()));
        fs::remove_all(dir_);  // a process id seen before may have left one
        fs::create_directories(dir_);
        std::ofstream(dir_ / "packed.bin", std::ios::binary) << "0123456789abcdefghij";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    testing::ScriptedFrontend ui_;
};

TEST_F(DataPipeTest, ReadStopsAtTheEntrysEnd) {
    ArchiveReader source;
    ASSERT_TRUE(source.open((dir_ / "packed.bin").string()));
    DataPipe pipe;
    pipe.reset();
    pipe.progress_on = false;
    pipe.set_files(&source, nullptr);
    pipe.remaining_packed = 12;
    uint8_t buffer[64] = {};
    EXPECT_EQ(pipe.read(buffer, 64), 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "0123456789ab");
    EXPECT_EQ(pipe.read(buffer, 64), 0);
    EXPECT_EQ(pipe.packed_read, 12);
}

TEST_F(DataPipeTest, MemoryOutputDropsAChunkThatDoesNotFit) {
    std::vector<uint8_t> out(8, 0);
    DataPipe pipe;
    pipe.reset();
    pipe.set_memory_output(out.data(), out.size());
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[4] = {6, 7, 8, 9};
    pipe.write(a, 5);
    pipe.write(b, 4);  // 4 > the 3 bytes left: dropped whole
    EXPECT_EQ(pipe.memory_written(), 5u);
    EXPECT_EQ(pipe.unpacked_written, 9);
    uint32_t crc = crc32_update(0xFFFFFFFF, a, 5);
    crc = crc32_update(crc, b, 4);
    EXPECT_EQ(pipe.unpacked_crc, crc) << "the CRC covers every byte handed over";
}

// Memory follows the data that arrives, never the size a header declares, and stops at the limit.
TEST_F(DataPipeTest, GrowingOutputTakesWhatArrivesUpToTheLimit) {
    std::vector<uint8_t> out;
    DataPipe pipe;
    pipe.reset();
    pipe.set_growing_output(&out, 8);
    EXPECT_EQ(out.capacity(), 0u);
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[4] = {6, 7, 8, 9}, c[3] = {10, 11, 12};
    pipe.write(a, 5);
    pipe.write(b, 4);  // past the limit: dropped whole
    pipe.write(c, 3);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 10, 11, 12}));
    EXPECT_EQ(pipe.unpacked_written, 12);
}

TEST_F(DataPipeTest, TestModeWritesNothingButKeepsTheCrc) {
    DiskFile output;
    ASSERT_TRUE(output.create((dir_ / "out.bin").string()));
    DataPipe pipe;
    pipe.reset();
    pipe.set_files(nullptr, &output);
    pipe.test = true;
    const uint8_t data[3] = {'x', 'y', 'z'};
    pipe.write(data, 3);
    EXPECT_EQ(output.file_length(), 0);
    EXPECT_EQ(pipe.unpacked_crc, crc32_update(0xFFFFFFFF, data, 3));
    output.close();
}

TEST_F(DataPipeTest, EmptyStoredEntryKeepsTheInitialCrc) {
    ArchiveReader source;
    ASSERT_TRUE(source.open((dir_ / "packed.bin").string()));
    DataPipe pipe;
    pipe.reset();
    pipe.progress_on = false;
    pipe.set_files(&source, nullptr);
    pipe.test = true;
    pipe.remaining_packed = 0;
    pipe.copy_stored(0);
    EXPECT_EQ(pipe.unpacked_crc, 0xFFFFFFFFu);
    EXPECT_EQ(~pipe.unpacked_crc, 0u) << "an empty file's stored CRC is 0";
}

// Writes through the pipe into a new file, cancels, and writes on past the first 100 ms.
void write_then_cancel(const std::string& out) {
    testing::ScriptedFrontend ui;
    DiskFile output;
    output.create(out);
    DataPipe pipe;
    pipe.reset();
    pipe.set_files(nullptr, &output);
    const uint8_t data[4] = {1, 2, 3, 4};
    pipe.write(data, 4);
    ui.cancel_run();
    // The check only acts once the first 100 ms of the process are over.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pipe.write(data, 4);
    pipe.write(data, 4);
}

// A cancel noticed by the pipe ends the run with 255 and removes the output being written.
TEST_F(DataPipeTest, CancelEndsTheRunAndRemovesTheOutput) {
    const std::string out = (dir_ / "half.bin").string();
    EXPECT_EXIT(write_then_cancel(out), ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace zup
