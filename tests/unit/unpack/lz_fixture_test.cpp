// Packed entries of the conformance archives (made by an independent encoder) decode to the
// CRC stored in their headers. Runs when ../shared/fixtures is present beside the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "codec/lz/lz_decoder.h"
#include "unpack_test_util.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

fs::path cases_dir() { return fs::path(ZUP_SOURCE_DIR) / ".." / "shared" / "fixtures" / "cases"; }

class LzFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(LzFixture, EveryPackedEntryMatchesItsCrc) {
    const fs::path archive = cases_dir() / GetParam() / "archive.zup";
    if (!fs::exists(archive)) GTEST_SKIP() << "no fixture " << archive;
    const auto entries = test::read_packed_entries(test::read_file(archive.string()));
    ASSERT_FALSE(entries.empty());

    // Small reads exercise the refill path at every buffer position.
    test::MemoryIo io({}, 4096);
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->setup_window();
    int packed = 0;
    for (const auto& entry : entries) {
        if (entry.directory() || entry.method == 0x30) continue;
        ++packed;
        io.set_input(entry.data);
        io.output.clear();
        decoder->set_dest_size(entry.unp_size);
        decoder->run(entry.unp_ver, entry.solid());
        // The damage case inverts one packed byte of bad.txt; the entry after it must be right.
        if (entry.name == "bad.txt") {
            EXPECT_NE(test::crc32(io.output), entry.file_crc);
            continue;
        }
        EXPECT_EQ(io.output.size(), entry.unp_size) << entry.name;
        EXPECT_EQ(test::crc32(io.output), entry.file_crc) << entry.name;
    }
    EXPECT_GT(packed, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LzFixture,
                         ::testing::Values("lz-binary", "lz-handmade-tokens", "lz-length-adjust",
                                           "lz-multi-block", "lz-repeats", "lz-solid-skip",
                                           "lz-tiny", "filter-case-lone-escape",
                                           "filter-solid-persist", "filter-std-audio",
                                           "filter-std-caseescape", "filter-std-delta",
                                           "filter-std-near", "filter-std-x86call",
                                           "filter-vm-alu", "filter-vm-byte-register",
                                           "filter-vm-endless-loop", "filter-vm-programs",
                                           "damage-corrupt-packed"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace zup
