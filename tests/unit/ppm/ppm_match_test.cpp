// Long-range matches in PPM streams: what the finder returns, solid chains through the
// LzDecoder, and files longer than the window decoded the way a decoder that flushes only by
// the 260-byte rule would.
#include <gtest/gtest.h>

#include <memory>

#include "codec/lz/bit_reader.h"
#include "codec/lz/lz_decoder.h"
#include "codec/ppm/ppm_decoder.h"
#include "codec/ppm/ppm_match.h"
#include "unit/ppm/ppm_test_util.h"
#include "unit/unpack/unpack_test_util.h"

namespace zup {
namespace {

using namespace ppm_test;

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + ptrdiff_t(from), v.begin() + ptrdiff_t(from + n)};
}

TEST(PpmMatchFinder, FindsVerifiedRepeatsWithinReach) {
    const std::vector<uint8_t> head = random_bytes(5000, 1);
    // A repeat of 400 bytes at distance 3000, then a self-overlapping one (distance 7).
    std::vector<uint8_t> data = concat({head, slice(head, 2000, 400), random_bytes(100, 2)});
    for (int i = 0; i < 300; ++i) data.push_back(uint8_t("abcdefg"[i % 7]));
    PpmMatchFinder finder(64);
    finder.start_file(data.data(), data.size());

    struct Case {
        size_t pos;
        uint32_t max_length;
        uint32_t distance, length;
    };
    const Case cases[] = {
        {1000, 287, 0, 0},       // nothing repeats here
        {5000, 40, 0, 0},        // shorter than the minimum
        {5000, 100, 3000, 100},  // capped by the caller (room in the decoder's window)
        {5000, 287, 3000, 287},  // the longest code
        {5287, 287, 3000, 113},  // the rest, cheap at the same distance right after a match
        {5520, 287, 7, 280},     // a repeat overlapping itself, cut by the file's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        const PpmMatchFinder::Match m = finder.find(c.pos, c.max_length);
        EXPECT_EQ(m.length, c.length);
        if (c.length != 0) {
            EXPECT_EQ(m.distance, c.distance);
        }
    }

    // The next file of the chain finds the first file's bytes.
    const std::vector<uint8_t> next = concat({random_bytes(50, 3), slice(head, 100, 200)});
    finder.start_file(next.data(), next.size());
    const PpmMatchFinder::Match m = finder.find(50, 287);
    EXPECT_EQ(m.length, 200u);
    EXPECT_EQ(m.distance, data.size() + 50 - 100);
}

std::vector<uint8_t> lz_decode(LzDecoder& decoder, test::MemoryIo& io, std::vector<uint8_t> packed,
                               size_t size, bool solid) {
    packed.insert(packed.end(), 8, 0);  // the reader may look past the end
    io.set_input(std::move(packed));
    io.output.clear();
    decoder.set_dest_size(size);
    decoder.run(29, solid);
    return io.output;
}

// A solid chain with repeats inside files, across files and overlapping themselves, the escape
// byte among the data, then a new chain in the same decoder and finder. Matches make the chain
// smaller.
TEST(PpmMatchStream, SolidChainsRoundTripThroughTheLzDecoder) {
    const std::vector<uint8_t> a = english_text(40000, 11);
    const std::vector<uint8_t> b = binary_data(30000, 12);
    std::vector<uint8_t> pattern = random_bytes(50, 13);
    std::vector<uint8_t> runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), pattern.begin(), pattern.end());
    const std::vector<uint8_t> files[] = {
        concat({a, slice(a, 1000, 5000), english_text(3000, 14)}),
        concat({source_code(20000, 15), slice(a, 20000, 3000), b, runs}),
        concat({slice(b, 100, 10000), random_bytes(3000, 16), slice(a, 0, 700)}),
        concat({mixed_data(30000, 17), slice(runs, 0, 1000), mixed_data(30000, 17)}),
    };
    const bool solid[] = {false, true, true, false};

    size_t sizes[2] = {};
    for (uint32_t min_match : {0u, 64u}) {
        SCOPED_TRACE(min_match);
        test::MemoryIo io;
        auto decoder = std::make_unique<LzDecoder>(&io);
        decoder->setup_window();
        PpmEncoder encoder;
        PpmMatchFinder finder(64);
        const PpmMatchOptions options{8, 4, min_match};
        for (int i = 0; i < 4; ++i) {
            if (!solid[i]) finder.reset();  // the table keeps the old chain's positions
            std::vector<uint8_t> packed;
            ASSERT_TRUE(ppm_encode_file_matched(encoder, &finder, files[i].data(), files[i].size(),
                                                options, solid[i], packed));
            sizes[min_match != 0] += packed.size();
            EXPECT_TRUE(lz_decode(*decoder, io, packed, files[i].size(), solid[i]) == files[i]) << i;
        }
    }
    // The model predicts recent repeats well already, so the gain is modest.
    EXPECT_LT(sizes[1] * 100, sizes[0] * 97);
}

// Decodes one file with a 4 MiB window that is written out only when fewer than 260 bytes are
// free before a character and at the end: a match running into unwritten bytes corrupts them.
class StrictWindowDecoder {
public:
    std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, int& capped_matches,
                                uint32_t& longest_distance) {
        std::vector<uint8_t> input = packed;
        input.insert(input.end(), 8, 0);
        test::MemoryIo io(input);
        LzInput in(&io);
        in.reset();
        out_.clear();
        unp_ = wr_ = 0;
        capped_matches = 0;
        longest_distance = 0;
        if (!in.refill_input()) return out_;
        in.align_to_byte();
        int32_t escape = 2;
        if (!ppm_.init_model(in, escape)) return out_;
        for (;;) {
            if (in.pos() > in.read_border() && !in.refill_input()) break;
            if (wr_ != unp_ && ((wr_ - unp_) & kMask) < 260) flush();
            const int c = ppm_.decode_char();
            if (c < 0) break;
            if (c != escape) {
                window_[unp_] = uint8_t(c);
                unp_ = (unp_ + 1) & kMask;
                continue;
            }
            const int n = ppm_.decode_char();
            if (n == 4) {
                uint32_t v[4];
                for (uint32_t& x : v) x = uint32_t(ppm_.decode_char());
                const uint32_t distance = ((v[0] << 16) | (v[1] << 8) | v[2]) + 2, length = v[3] + 32;
                // Cut short to leave the window one free byte.
                if (length < 287 && ((unp_ - wr_) & kMask) + length == kMask) ++capped_matches;
                longest_distance = std::max(longest_distance, distance);
                for (uint32_t i = 0; i < length; ++i) {
                    window_[unp_] = window_[(unp_ - distance) & kMask];
                    unp_ = (unp_ + 1) & kMask;
                }
            } else if (n == 2 || n < 0) {
                break;
            } else {
                window_[unp_] = uint8_t(escape);
                unp_ = (unp_ + 1) & kMask;
            }
        }
        flush();
        return out_;
    }

private:
    static constexpr uint32_t kMask = 0x3FFFFF;
    void flush() {
        for (; wr_ != unp_; wr_ = (wr_ + 1) & kMask) out_.push_back(window_[wr_]);
    }
    std::vector<uint8_t> window_ = std::vector<uint8_t>(kMask + 1);
    std::vector<uint8_t> out_;
    uint32_t unp_ = 0, wr_ = 0;
    PpmDecoder ppm_;
};

// Noise repeated just within the window's reach, then over and over past twice the window
// size: the matches are 287 bytes except where the window has less room before its next
// write-out, which the strict decoder would otherwise overwrite.
TEST(PpmMatchStream, MatchesStayWithinTheWindowAndLeaveItRoomToFlush) {
    const std::vector<uint8_t> noise = random_bytes(66000, 21);
    std::vector<uint8_t> data = noise;
    // Something else between, cheap to code. Nothing is written out before the next copy, so
    // its first match finds 280 bytes of room, less than the 287 it could copy.
    const std::vector<uint8_t> filler = english_text(1000, 22);
    while (data.size() < (4u << 20) - 280) data.insert(data.end(), filler.begin(), filler.end());
    data.resize((4u << 20) - 280);
    while (data.size() < (9u << 20)) data.insert(data.end(), noise.begin(), noise.end());

    PpmEncoder encoder;
    PpmMatchFinder finder;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ppm_encode_file_matched(encoder, &finder, data.data(), data.size(), {4, 8, 32}, false,
                                        packed));
    EXPECT_LT(packed.size(), 150000u);
    StrictWindowDecoder strict;
    int capped = 0;
    uint32_t longest = 0;
    const std::vector<uint8_t> out = strict.decode(packed, capped, longest);
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
    EXPECT_GT(capped, 0);
    EXPECT_EQ(longest, (4u << 20) - 280);

    // The stubs' decoder, which writes runs of characters straight into its window, over the
    // same stream: the window wraps twice, between and inside matches.
    auto decoder = std::make_unique<LzDecoder>(nullptr);
    decoder->setup_window();
    test::MemoryIo io;
    decoder->set_io(&io);
    EXPECT_TRUE(lz_decode(*decoder, io, packed, data.size(), false) == data);
}

}  // namespace
}  // namespace zup
