// PPM blocks inside whole version-29 streams, decoded by the LzDecoder: the independent
// encoder's PPM archives, PPM and LZ blocks mixed in one file, and solid PPM files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "codec/lz/lz_decoder.h"
#include "codec/ppm/ppm_encoder.h"
#include "unit/ppm/ppm_test_util.h"
#include "unit/unpack/lz_stream_writer.h"

namespace zup {
namespace {

namespace fs = std::filesystem;

// Drives whole streams through LzDecoder and compares the bytes it writes to a MemoryIo with a
// stored CRC or with data built alongside the stream. Archive cases come from fixtures, while the
// other tests assemble their input with PpmEncoder and LzStreamWriter. For each file the input is
// set, the output cleared and the destination size given before run. One decoder serves all files
// of a test, because solid files depend on the state left by the previous one.
class PpmLzFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(PpmLzFixture, EveryPackedEntryMatchesItsCrc) {
    const fs::path archive =
        fs::path(ZUP_SOURCE_DIR) / ".." / "shared" / "fixtures" / "cases" / GetParam() / "archive.zup";
    if (!fs::exists(archive)) GTEST_SKIP() << "no fixture " << archive;
    const auto entries = test::read_packed_entries(test::read_file(archive.string()));
    ASSERT_FALSE(entries.empty());
    test::MemoryIo io({}, 4096);  // small reads move the range decoder across refills
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->setup_window();
    for (const auto& entry : entries) {
        // Directories and entries with method 0x30 never reach the decoder, so they leave its
        // window and model untouched for a solid entry that follows.
        if (entry.directory() || entry.method == 0x30) continue;
        io.set_input(entry.data);
        io.output.clear();
        decoder->set_dest_size(entry.unp_size);
        decoder->run(entry.unp_ver, entry.solid());
        EXPECT_EQ(io.output.size(), entry.unp_size) << entry.name;
        EXPECT_EQ(test::crc32(io.output), entry.file_crc) << entry.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmLzFixture,
                         ::testing::Values("ppm-orders", "ppm-arena-exhausted",
                                           "ppm-restart-header", "ppm-switch-lz",
                                           "ppm-ends-with-lz-switch", "ppm-filters"),
                         [](const auto& info) {
                             // Test names in googletest may hold only letters, digits and
                             // underscores, so the dashes of the fixture names are replaced.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

std::vector<uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> run_decoder(const std::vector<uint8_t>& packed, size_t size,
                                 LzDecoder* decoder, test::MemoryIo* io, bool solid) {
    io->set_input(packed);
    io->output.clear();
    decoder->set_dest_size(size);
    decoder->run(29, solid);
    return io->output;
}

// PPM (with a match and a run) -> escape 0 -> LZ block -> end of block -> PPM continuing the
// model with a new escape byte -> end of file.
TEST(PpmLzStream, PpmAndLzBlocksInOneFile) {
    const std::vector<uint8_t> head = ppm_test::english_text(5000, 3);
    std::vector<uint8_t> expected = head;

    PpmEncoder ppm;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ppm.begin_block(&bytes, true, 8, 1, '#'));
    for (uint8_t c : head) ppm.put_literal(c);
    ppm.put_match(1000, 100);
    // The size grows with each push, so the source index moves along: the first byte comes from
    // index 4000 and the last from 4099.
    for (int i = 0; i < 100; ++i) expected.push_back(expected[expected.size() - 1000]);
    ppm.put_run(20);
    expected.insert(expected.end(), 20, expected.back());
    // This literal equals the block's escape byte, so it has to be coded as an escape sequence,
    // yet it adds just one byte to the expected output.
    ppm.put_literal('#');
    expected.push_back('#');
    ppm.end_block();

    test::LzStreamWriter lz;
    lz.w.put_bytes(bytes);
    lz.uniform_tables();
    lz.literals(as_bytes("an LZ block between PPM blocks, "));
    lz.new_match(12, 10);
    lz.new_tables_follow();
    // The writer's own output holds just this block's bytes. That suffices because the match
    // reaches back no further than the 32 literals before it.
    expected.insert(expected.end(), lz.out.begin(), lz.out.end());

    const std::vector<uint8_t> tail = ppm_test::source_code(4000, 4);
    bytes.clear();
    // A continuing block keeps the order and memory of the first one, so both are passed as 0 and
    // only the escape byte changes.
    ASSERT_TRUE(ppm.begin_block(&bytes, false, 0, 0, '~'));
    for (uint8_t c : tail) ppm.put_literal(c);
    ppm.end_file();
    ASSERT_TRUE(ppm.ok());
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The LZ block may end inside a byte, while the PPM block that follows starts on a byte
    // boundary.
    lz.w.align();
    lz.w.put_bytes(bytes);

    test::MemoryIo io({}, 512);
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->setup_window();
    const std::vector<uint8_t> out =
        run_decoder(lz.finish(), expected.size(), decoder.get(), &io, false);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

// Files of a solid stream continue the PPM model; a non-solid file starting a new model works
// after them in the same decoder.
TEST(PpmLzStream, SolidPpmFilesThroughTheLzDecoder) {
    const std::vector<uint8_t> files[] = {ppm_test::english_text(30000, 5),
                                          ppm_test::english_text(30000, 6),
                                          ppm_test::binary_data(20000, 7)};
    PpmEncoder encoder;
    test::MemoryIo io;
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->setup_window();
    for (int i = 0; i < 3; ++i) {
        // Only the second file is solid: it continues the model of the first, and the third starts
        // afresh. Encoder and decoder must get the same flag, or their models would diverge.
        const bool solid = i == 1;
        std::vector<uint8_t> packed;
        ASSERT_TRUE(ppm_encode_file(encoder, files[i].data(), files[i].size(), {6, 2}, solid,
                                    packed));
        packed.insert(packed.end(), 8, 0);
        EXPECT_TRUE(run_decoder(packed, files[i].size(), decoder.get(), &io, solid) == files[i])
            << i;
    }
}

}  // namespace
}  // namespace zup
