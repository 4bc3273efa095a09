// Hand-made LZ streams for what an encoder never produces, and the flush and window rules.
#include "codec/lz/lz_decoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "lz_stream_writer.h"
#include "unpack_test_util.h"

namespace zup {
namespace {

using test::LzStreamWriter;
using test::MemoryIo;

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, uint64_t dest_size,
                            int chunk = 1 << 30) {
    MemoryIo io(stream, chunk);
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->set_dest_size(dest_size);
    decoder->run(29, false);
    return io.output;
}

TEST(LzDecoder, RepeatLastBeforeAnyMatchOutputsNothing) {
    LzStreamWriter s;
    s.uniform_tables();
    s.repeat_last();
    s.literals({'a', 'b', 'c'});
    s.repeat_last();  // still no match
    s.new_match(5, 2);
    s.repeat_last();
    s.end_of_file();
    EXPECT_EQ(std::string(s.out.begin(), s.out.end()), "abcbcbcbcbcbc");
    EXPECT_EQ(decode(s.finish(), s.out.size()), s.out);
}

// The shortest new match is 3 bytes below distance 0x2000, 4 from 0x2000 and 5 from 0x40000.
TEST(LzDecoder, FarMatchesGetLengthBonuses) {
    LzStreamWriter s;
    s.uniform_tables();
    for (int i = 0; i < 256; ++i) s.literal(uint8_t(i * 7 + 1));
    while (s.out.size() < 0x40000 + 300) s.new_match(257, 251);
    for (uint32_t distance : {0x1FFFu, 0x2000u, 0x2001u, 0x3FFFFu, 0x40000u, 0x40001u}) {
        s.new_match(distance >= 0x40000 ? 5 : distance >= 0x2000 ? 4 : 3, distance);
        s.new_match(distance >= 0x40000 ? 260 : distance >= 0x2000 ? 259 : 258, distance);
    }
    s.repeat_dist(3, 2);
    s.end_of_file();
    const std::vector<uint8_t> out = decode(s.finish(), s.out.size());
    ASSERT_EQ(out.size(), s.out.size());
    EXPECT_TRUE(out == s.out);
}

TEST(LzDecoder, RepeatAndShortDistancesRotateTheRecentList) {
    LzStreamWriter s;
    s.uniform_tables();
    for (int i = 0; i < 64; ++i) s.literal(uint8_t(i));
    s.new_match(3, 10);
    s.new_match(4, 20);
    s.new_match(5, 30);
    s.new_match(6, 40);
    s.repeat_dist(2, 7);  // distance 20 to the front
    s.repeat_dist(3, 2);  // 40
    s.repeat_dist(0, 257);
    s.repeat_last();
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), s.out.size()), s.out);
}

// Run codes 16/17 (repeat the previous length) and 18/19 (zeros) stop at the 404th length;
// the bits after the table are still read from the right place.
TEST(LzDecoder, RunCodesStopAtTheEndOfTheLengths) {
    for (uint32_t run_code : {16u, 17u, 18u, 19u}) {
        LzStreamWriter s;
        s.begin_tables(false);
        for (int i = 0; i < 299; ++i) s.length_symbol(9);
        for (int i = 0; i < 60; ++i) s.length_symbol(6);
        for (int i = 0; i < 17; ++i) s.length_symbol(5);
        for (int i = 0; i < 26; ++i) s.length_symbol(5);
        // Two lengths left: the run asks for 3 + 7 or 11 + 127 of them.
        s.length_symbol(run_code);
        s.w.put(run_code == 16 || run_code == 18 ? 7 : 127, run_code == 16 || run_code == 18 ? 3 : 7);
        s.literals({'x', 'y'});
        s.new_match(9, 1);
        s.end_of_file();
        EXPECT_EQ(decode(s.finish(), s.out.size()), s.out) << run_code;
    }
}

// All 404 lengths zero: every main symbol takes 15 bits and is literal 0.
TEST(LzDecoder, ZeroLengthTablesDecodeAsZeroBytes) {
    LzStreamWriter s;
    s.begin_tables(false);
    for (int i = 0; i < 4; ++i) {
        s.length_symbol(19);
        s.w.put(127, 7);  // 138 zeros each
    }
    for (int i = 0; i < 5; ++i) s.w.put(0x1234, 15);
    std::vector<uint8_t> stream = s.w.bytes();
    EXPECT_EQ(decode(stream, 5), std::vector<uint8_t>(5, 0));
}

TEST(LzDecoder, DeltaTablesAddToThePreviousSet) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({'a', 'b'});
    s.new_tables_follow();
    // Delta of 0 keeps every length: the same codes go on working.
    s.begin_tables(true);
    for (int i = 0; i < 404; ++i) s.length_symbol(0);
    s.literals({'c', 'd'});
    s.new_match(4, 2);
    s.end_of_file();
    EXPECT_EQ(decode(s.finish(), s.out.size()), s.out);
}

TEST(LzDecoder, RepeatOfTheVeryFirstLengthFailsTheTables) {
    LzStreamWriter s;
    s.begin_tables(false);
    s.length_symbol(16);
    s.w.put(0, 3);
    s.w.put(0xFFFF, 16);
    EXPECT_TRUE(decode(s.finish(), 100).empty());
}

TEST(LzDecoder, StreamWithoutEndCodeFlushesWhatItProduced) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({'a', 'b', 'c'});
    s.new_match(100, 3);
    std::vector<uint8_t> stream = s.w.bytes();  // no end code, nothing after
    const std::vector<uint8_t> out = decode(stream, 1000, 16);
    ASSERT_GE(out.size(), s.out.size());
    EXPECT_TRUE(std::equal(s.out.begin(), s.out.end(), out.begin()));
}

TEST(LzDecoder, PlainOutputIsCutAtTheDestinationSize) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literals({'a', 'b', 'c', 'd'});
    s.new_match(50, 4);
    s.end_of_file();
    const std::vector<uint8_t> out = decode(s.finish(), 10);
    EXPECT_EQ(out, std::vector<uint8_t>(s.out.begin(), s.out.begin() + 10));
}

// Past the destination size the decoder stops at its next flush (when the window is full)
// instead of reading and decoding the rest of a longer stream.
TEST(LzDecoder, DecodingStopsAtTheFirstFlushPastTheDestinationSize) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literal('z');
    while (s.out.size() < 4 * LzDecoder::kWindowSize) s.new_match(257, 1);
    s.end_of_file();
    const std::vector<uint8_t> stream = s.finish();
    MemoryIo io(stream, 4096);
    LzDecoder decoder(&io);
    decoder.set_dest_size(10);
    decoder.run(29, false);
    EXPECT_EQ(io.output, std::vector<uint8_t>(10, 'z'));
    EXPECT_LT(io.read_position(), stream.size() / 2);
}

TEST(LzDecoder, SolidFilesContinueTheWindowAndTables) {
    LzStreamWriter first;
    first.uniform_tables();
    first.literals({'s', 'o', 'l', 'i', 'd'});
    first.end_of_file(false);  // the next file keeps the tables
    LzStreamWriter second;
    second.new_match(10, 5);  // reaches back into the first file
    second.end_of_file();

    MemoryIo io(first.finish());
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->set_dest_size(5);
    decoder->run(29, false);
    io.set_input(second.finish());
    decoder->set_dest_size(10);
    decoder->run(36, true);
    EXPECT_EQ(std::string(io.output.begin(), io.output.end()), "solidsolidsolid");
}

TEST(LzDecoder, OtherMethodsDoNothing) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literal('a');
    s.end_of_file();
    EXPECT_TRUE([&] {
        MemoryIo io(s.finish());
        LzDecoder decoder(&io);
        decoder.set_dest_size(1);
        decoder.run(20, false);
        return io.output.empty();
    }());
}

// The window is flushed when fewer than 260 bytes are free, but a match may be 260 bytes long
// (287 in PPM blocks). Output that fills the window up to exactly 260 free bytes, then a
// 260-byte match: it must not run into (and hide) the unwritten window.
TEST(LzDecoder, LongMatchAtTheFlushThresholdKeepsTheWindow) {
    LzStreamWriter s;
    s.uniform_tables();
    for (int i = 0; i < 200; ++i) s.literal(uint8_t(i * 13 + 5));
    const uint32_t target = LzDecoder::kWindowSize - 260;
    while (s.out.size() + 258 <= target) s.new_match(258, 199);
    while (s.out.size() < target) s.literal(uint8_t(s.out.size()));
    s.new_match(260, 0x40000 + 1000);
    s.new_match(260, 0x40077);
    s.end_of_file();
    const std::vector<uint8_t> out = decode(s.finish(), s.out.size());
    ASSERT_EQ(out.size(), s.out.size());
    EXPECT_TRUE(out == s.out);
}

TEST(LzDecoder, ReadErrorEndsTheFile) {
    LzStreamWriter s;
    s.uniform_tables();
    s.literal('a');
    s.end_of_file();
    MemoryIo io(s.finish());
    io.fail_reads();
    LzDecoder decoder(&io);
    decoder.set_dest_size(1);
    decoder.run(29, false);
    EXPECT_TRUE(io.output.empty());
}

}  // namespace
}  // namespace zup
