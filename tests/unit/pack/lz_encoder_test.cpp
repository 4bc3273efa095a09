// The token-level writer: every construct, emitted on demand, decodes to what a simple model
// of the window predicts.
#include <gtest/gtest.h>

#include <random>

#include "codec/filters/filter_programs.h"
#include "codec/lz/lz_encoder.h"
#include "unit/pack/pack_test_util.h"

namespace zup {
namespace {

using pack_test::Bytes;

// The window as the tokens define it; the whole stream of a solid archive in one vector.
struct Model {
    Bytes stream;
    size_t file_start = 0;
    void literal(LzEncoder& e, uint8_t b) {
        e.literal(b);
        stream.push_back(b);
    }
    void copy(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; ++i) stream.push_back(stream[stream.size() - distance]);
    }
    void match(LzEncoder& e, uint32_t length, uint32_t distance) {
        ASSERT_TRUE(e.match(length, distance)) << length << " " << distance;
        copy(length, distance);
    }
    void repeat(LzEncoder& e, int index, uint32_t length) {
        const uint32_t d = e.old_dist(index);
        ASSERT_TRUE(e.repeat_match(index, length));
        copy(length, d);
    }
    void short_match(LzEncoder& e, uint32_t distance) {
        ASSERT_TRUE(e.short_match(distance));
        copy(2, distance);
    }
    void repeat_last(LzEncoder& e) {
        const uint32_t len = e.last_length(), d = e.last_dist();
        e.repeat_last();
        copy(len, d);
    }
    void random_literals(LzEncoder& e, size_t n, std::mt19937& rng) {
        for (size_t i = 0; i < n; ++i) literal(e, uint8_t(rng() % 7));
    }
    Bytes take_file() {
        Bytes f(stream.begin() + long(file_start), stream.end());
        file_start = stream.size();
        return f;
    }
};

TEST(LzEncoder, EveryMatchKindRoundTrips) {
    LzEncoder enc;
    Model m;
    std::mt19937 rng(2);
    m.repeat_last(enc);  // before any match: nothing
    m.random_literals(enc, 300, rng);
    m.match(enc, 3, 1);
    m.match(enc, 258, 7);  // longest without a bonus
    m.match(enc, 17, 300);
    for (uint32_t d : {1u, 4u, 5u, 64u, 129u, 256u}) m.short_match(enc, d);
    m.repeat(enc, 0, 2);
    m.repeat(enc, 3, 257);
    m.repeat(enc, 2, 10);
    m.repeat(enc, 1, 33);
    m.repeat_last(enc);
    enc.end_block();
    m.random_literals(enc, 0x50000, rng);
    // Distances of 0x2000 and 0x40000 add one and two bytes to the coded length.
    m.match(enc, 4, 0x2000);
    m.match(enc, 259, 0x2000);
    m.match(enc, 5, 0x40000);
    m.match(enc, 260, 0x4FFFF);
    m.repeat_last(enc);
    // Many long distances with the same low bits: the low-distance repeat symbol.
    for (uint32_t k = 0; k < 40; ++k) m.match(enc, 6, 0x1001 + 16 * k);
    for (uint32_t k = 0; k < 40; ++k) m.match(enc, 6, 0x1001 + 16 * k + (k % 3));
    const Bytes packed = enc.end_file();
    EXPECT_GT(enc.low_repeats_written(), 0u);
    const Bytes expect = m.take_file();
    EXPECT_TRUE(pack_test::decode_one(packed, expect.size()) == expect);
}

TEST(LzEncoder, RejectsTokensTheDecoderCannotRead) {
    LzEncoder enc;
    EXPECT_FALSE(enc.match(2, 5));
    EXPECT_FALSE(enc.match(3, 0x2000));
    EXPECT_FALSE(enc.match(4, 0x40000));
    EXPECT_FALSE(enc.match(259, 0x1FFF));
    EXPECT_FALSE(enc.match(10, 0x400001));
    EXPECT_FALSE(enc.repeat_match(4, 5));
    EXPECT_FALSE(enc.repeat_match(0, 258));
    EXPECT_FALSE(enc.short_match(257));
    FilterRecord r;
    r.number = 1;  // no filter 0 yet
    r.code = {1};
    EXPECT_FALSE(enc.filter(r));
    r.number = 0;
    r.code.clear();  // a new number needs byte code
    EXPECT_FALSE(enc.filter(r));
}

// Tables kept over a solid file boundary (end of file without new tables), then tables again.
TEST(LzEncoder, SolidFilesKeepOrRenewTables) {
    LzEncoder enc;
    Model m;
    std::mt19937 rng(3);
    std::vector<pack_test::PackedFile> files;
    std::vector<Bytes> expect;
    enc.begin_file(false);
    m.random_literals(enc, 0x3000, rng);
    for (uint32_t k = 0; k < 20; ++k) m.match(enc, 5, 0x2001 + 16 * k);
    files.push_back({enc.end_file(false), 0, false});
    expect.push_back(m.take_file());

    enc.begin_file(true);  // no table set: the previous one codes every symbol
    for (uint32_t k = 0; k < 20; ++k) m.match(enc, 5, 0x2001 + 32 * k);
    m.literal(enc, 0xFF);
    m.repeat(enc, 3, 100);
    m.short_match(enc, 200);
    files.push_back({enc.end_file(true), 0, true});
    expect.push_back(m.take_file());

    enc.begin_file(true);
    m.match(enc, 50, 0x3001);
    files.push_back({enc.end_file(true), 0, true});
    expect.push_back(m.take_file());

    for (size_t i = 0; i < files.size(); ++i) files[i].size = expect[i].size();
    const auto out = pack_test::decode_files(files);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(out[i] == expect[i]) << "file " << i;
}

// Filter records exactly as given: new numbers, reuse of the last number and length,
// registers, extra data, a start beyond 258, and a reset of all filters.
TEST(LzEncoder, FilterRecordsAsGiven) {
    LzEncoder enc;
    Model m;  // holds the file's original bytes
    std::mt19937 rng(5);
    auto smooth = [&](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i / 3 + rng() % 3);
        return b;
    };
    auto send_encoded = [&](const Bytes& original, const Bytes& encoded) {
        for (uint8_t b : encoded) enc.literal(b);
        m.stream.insert(m.stream.end(), original.begin(), original.end());
    };

    // Filter 0: the interpreted delta program, with 5 bytes of extra data.
    const Bytes x1 = smooth(3000);
    Bytes e1(x1.size());
    delta_encode(x1.data(), uint32_t(x1.size()), 3, e1.data());
    FilterRecord r;
    r.number = 0;
    r.length = uint32_t(x1.size());
    r.reg_mask = 0x03;
    r.regs[0] = 3;
    r.regs[1] = r.length;
    r.code = standard_filter_code(FilterProgramKind::Delta, false);
    r.send_extra = true;
    r.extra = {1, 2, 3, 4, 5};
    ASSERT_TRUE(enc.filter(r));
    send_encoded(x1, e1);

    // Same number and length again, without either field; the block starts 10 bytes later.
    const Bytes x2 = smooth(3000);
    Bytes e2(x2.size());
    delta_encode(x2.data(), uint32_t(x2.size()), 3, e2.data());
    FilterRecord again;
    again.start = 10;
    again.send_length = false;
    again.reg_mask = 0x03;
    again.regs[0] = 3;
    again.regs[1] = 3000;
    ASSERT_TRUE(enc.filter(again));
    for (int i = 0; i < 10; ++i) m.literal(enc, uint8_t(i));
    send_encoded(x2, e2);

    // Filter 1 (fast x86 path), starting 258 + 4 bytes after the record.
    const uint64_t x86_at = m.stream.size() + 262;
    Bytes x3(5000);
    for (size_t i = 0; i < x3.size(); ++i) x3[i] = (i % 9 == 0) ? 0xE8 : uint8_t(rng() % 3);
    Bytes e3(x3.size());
    ASSERT_TRUE(x86_encode(x3.data(), uint32_t(x3.size()), uint32_t(x86_at), false, e3.data()));
    FilterRecord x86;
    x86.number = 1;
    x86.start = 4;
    x86.start_plus_258 = true;
    x86.length = uint32_t(x3.size());
    x86.reg_mask = 0x20;
    x86.regs[5] = kX86AddressRange;
    x86.code = standard_filter_code(FilterProgramKind::X86Call);
    ASSERT_TRUE(enc.filter(x86));
    m.random_literals(enc, 262, rng);
    send_encoded(x3, e3);
    EXPECT_EQ(enc.stored_filters(), 2u);

    const Bytes packed1 = enc.end_file();
    const Bytes expect1 = m.take_file();

    // Number field 0: every filter dropped, number 0 defined anew (the fast delta program).
    // Pending invocations would be dropped too, so this starts the next solid file, after
    // the end of the previous one has run them.
    enc.begin_file(true);
    const Bytes x4 = smooth(2000);
    Bytes e4(x4.size());
    delta_encode(x4.data(), uint32_t(x4.size()), 2, e4.data());
    FilterRecord reset;
    reset.reset = true;
    reset.length = uint32_t(x4.size());
    reset.reg_mask = 0x03;
    reset.regs[0] = 2;
    reset.regs[1] = reset.length;
    reset.code = standard_filter_code(FilterProgramKind::Delta);
    ASSERT_TRUE(enc.filter(reset));
    EXPECT_EQ(enc.stored_filters(), 1u);
    send_encoded(x4, e4);
    m.random_literals(enc, 100, rng);

    const Bytes packed2 = enc.end_file();
    const Bytes expect2 = m.take_file();
    const auto out = pack_test::decode_files(
        {{packed1, expect1.size(), false}, {packed2, expect2.size(), true}});
    EXPECT_TRUE(out[0] == expect1);
    EXPECT_TRUE(out[1] == expect2);
}

}  // namespace
}  // namespace zup

namespace zup {
namespace {

// The PPM hook: the block header the hook appends is where the decoder looks for the next
// block. A PPM header with order code 0 is refused by the decoder, which then ends the file,
// so the output is exactly the LZ part before it.
TEST(LzEncoder, PpmBlockFollowsTheLzBlockByteAligned) {
    const std::vector<uint8_t> refused_ppm = {0x80 | 0x20 | 0x00, 0x10};  // new model, order 1
    for (size_t lz_bytes : {size_t(0), size_t(1), size_t(1000)}) {
        LzEncoder enc;
        Bytes expect;
        for (size_t i = 0; i < lz_bytes; ++i) {
            expect.push_back(uint8_t('a' + i % 5));
            enc.literal(expect.back());
        }
        enc.insert_ppm_block(refused_ppm, 0, true);
        const Bytes packed = enc.take_output();
        ASSERT_GE(packed.size(), 2u);
        EXPECT_TRUE(Bytes(packed.end() - 2, packed.end()) == refused_ppm);
        if (lz_bytes == 0) {
            EXPECT_EQ(packed.size(), 2u);  // no LZ table set in front
        }
        EXPECT_TRUE(pack_test::decode_one(packed, expect.size() + 100) == expect) << lz_bytes;
    }
}

}  // namespace
}  // namespace zup

namespace zup {
namespace {

// Random token sequences over several solid files, with blocks ended at random and tables
// kept or renewed at random: the writer's copy of the decoder state must never drift.
TEST(LzEncoder, RandomTokenStreamsRoundTrip) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        LzEncoder enc;
        Model m;
        std::vector<pack_test::PackedFile> files;
        std::vector<Bytes> expect;
        for (int file = 0; file < 4; ++file) {
            enc.begin_file(file > 0);
            for (int t = 0; t < 6000; ++t) {
                const size_t have = m.stream.size();
                const uint32_t pick = rng() % 100;
                if (have < 300 || pick < 30) {
                    m.literal(enc, uint8_t(rng() % 4));
                } else if (pick < 55) {
                    const uint32_t far = uint32_t(std::min<size_t>(have, kLzWindowSize));
                    const uint32_t d = rng() % 2 ? 1 + rng() % std::min<uint32_t>(far, 300)
                                                 : 1 + rng() % far;
                    const uint32_t bonus = long_distance_bonus(d);
                    m.match(enc, 3 + bonus + rng() % (rng() % 4 ? 20 : 256), d);
                } else if (pick < 75) {
                    const int k = int(rng() % 4);
                    if (enc.old_dist(k) != 0) m.repeat(enc, k, 2 + rng() % (rng() % 4 ? 12 : 256));
                } else if (pick < 85) {
                    m.short_match(enc, 1 + rng() % 256);
                } else if (pick < 97) {
                    m.repeat_last(enc);
                } else {
                    enc.end_block();
                }
            }
            const bool new_tables = rng() % 2;
            files.push_back({enc.end_file(new_tables), 0, file > 0});
            expect.push_back(m.take_file());
        }
        for (size_t i = 0; i < files.size(); ++i) files[i].size = expect[i].size();
        const auto out = pack_test::decode_files(files, 1000);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(out[i] == expect[i]) << "seed " << seed << " file " << i;
    }
}

}  // namespace
}  // namespace zup
