// PPM streams beyond one plain block: arena exhaustion, solid continuation, escape codes,
// several blocks in one file, and damaged or hostile input.
#include <gtest/gtest.h>

#include "codec/ppm/ppm_encoder.h"
#include "unit/ppm/ppm_test_util.h"

namespace zup {
namespace {

using namespace ppm_test;

TEST(PpmStream, ExhaustedOneMibArenaRestartsInStep) {
    const std::vector<uint8_t> data = mixed_data(2500000, 11);
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ppm_encode_file(encoder, data.data(), data.size(), {16, 1}, false, packed));
    PpmDecoder decoder;
    int32_t escape = 2;
    const DecodeResult r = decode_file(decoder, packed, escape);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.data == data);
    EXPECT_GE(decoder.model().restart_count, 3u);
    EXPECT_GE(decoder.model().text_full_count, 1u);  // the text area reached fake_units_start
    EXPECT_EQ(decoder.model().restart_count, encoder.model().restart_count);
}

TEST(PpmStream, SolidFilesContinueTheModel) {
    const std::vector<uint8_t> files[] = {english_text(20000, 1), english_text(20000, 2),
                                          source_code(10000, 3)};
    PpmEncoder encoder;
    std::vector<uint8_t> packed[3];
    size_t first_size = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ppm_encode_file(encoder, files[i].data(), files[i].size(), {6, 4}, i > 0,
                                    packed[i]));
        if (i == 0) first_size = packed[0].size();
    }
    EXPECT_LT(packed[1].size(), first_size);  // the second file profits from the first
    PpmDecoder decoder;
    int32_t escape = 2;
    for (int i = 0; i < 3; ++i) {
        escape = 2;  // the LZ decoder resets it only for non-solid files; every header sets it
        const DecodeResult r = decode_file(decoder, packed[i], escape);
        EXPECT_TRUE(r.ended) << i;
        EXPECT_TRUE(r.data == files[i]) << i;
    }
    // A continued block needs the model: a fresh decoder refuses it.
    PpmDecoder fresh;
    EXPECT_EQ(decode_file(fresh, packed[1], escape).data.size(), 0u);
}

TEST(PpmStream, EscapeCodesAndBlockChanges) {
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(encoder.begin_block(&packed, true, 4, 1, 'e'));
    for (char c : std::string("hello, escape e and more e")) {
        encoder.put_literal(uint8_t(c));
        expected.push_back(uint8_t(c));
    }
    encoder.put_match(5, 40);  // 40 bytes from 5 back
    for (int i = 0; i < 40; ++i) expected.push_back(expected[expected.size() - 5]);
    encoder.put_run(10);
    expected.insert(expected.end(), 10, expected.back());
    // A second PPM block continuing the model, with a new escape byte, then a new model.
    encoder.end_block();
    ASSERT_TRUE(encoder.begin_block(&packed, false, 0, 0, 0x00));
    for (uint8_t c : {uint8_t('e'), uint8_t(0), uint8_t('x')}) {
        encoder.put_literal(c);
        expected.push_back(c);
    }
    encoder.end_block();
    ASSERT_TRUE(encoder.begin_block(&packed, true, 64, 2, -1));
    encoder.put_literal(0);
    encoder.put_literal('z');
    expected.push_back(0);
    expected.push_back('z');
    encoder.end_file();
    ASSERT_TRUE(encoder.ok());

    PpmDecoder decoder;
    int32_t escape = 2;
    const DecodeResult r = decode_file(decoder, packed, escape);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.blocks, 3);
    EXPECT_EQ(escape, 0);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()),
              std::string(expected.begin(), expected.end()));
}

TEST(PpmStream, OrderCodes) {
    EXPECT_EQ(PpmEncoder::order_code(1), -1);
    EXPECT_EQ(PpmEncoder::order_code(2), 1);
    EXPECT_EQ(PpmEncoder::order_code(16), 15);
    EXPECT_EQ(PpmEncoder::order_code(17), -1);
    EXPECT_EQ(PpmEncoder::order_code(19), 16);
    EXPECT_EQ(PpmEncoder::order_code(64), 31);
    EXPECT_EQ(PpmEncoder::order_code(65), -1);
}

TEST(PpmStream, HeaderRefusals) {
    // Order code 0 (order 1) is refused and releases the arena; so is a continuing block
    // without a model.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"order code 0", {0xA0, 0x00, 0, 0, 0, 0, 0, 0}},
        {"continue without model", {0x80, 0, 0, 0, 0, 0, 0}},
        {"continue with escape, no model", {0xC0, 0x07, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        PpmDecoder decoder;
        int32_t escape = 2;
        const DecodeResult r = decode_file(decoder, c.bytes, escape);
        EXPECT_EQ(r.blocks, 1) << c.what;
        EXPECT_TRUE(r.data.empty()) << c.what;
        EXPECT_EQ(decoder.decode_char(), -1) << c.what;
    }
    // After a refused order code an existing model is gone, so continuing fails too.
    PpmDecoder decoder;
    int32_t escape = 2;
    const std::vector<uint8_t> good = {0xA5, 0x00, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decode_file(decoder, good, escape, 1).data.size(), 1u);
    const std::vector<uint8_t> order1 = {0xA0, 0x00, 0, 0, 0, 0};
    decode_file(decoder, order1, escape);
    EXPECT_EQ(decoder.model().arena.size(), 0u);
    // The released model's text position must not make a reference look valid.
    EXPECT_EQ(decoder.decode_char(), -1);
    const std::vector<uint8_t> cont = {0x80, 0, 0, 0, 0, 0};
    EXPECT_TRUE(decode_file(decoder, cont, escape).data.empty());
}

// Random bytes after valid headers, and valid streams with flipped or cut bytes, must end (by
// -1, the end code or running out of input) without faults; the driver bounds the output.
TEST(PpmStream, HostileDataEnds) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        for (uint8_t flags : {uint8_t(0xA1), uint8_t(0xA7), uint8_t(0xBF)}) {
            std::vector<uint8_t> bytes = {flags, uint8_t(seed % 3)};
            const std::vector<uint8_t> noise = random_bytes(3000, seed);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            PpmDecoder decoder;
            int32_t escape = 2;
            const DecodeResult r = decode_file(decoder, bytes, escape, 400000, 1000);
            EXPECT_LE(r.data.size(), 400000u);
        }
    }
    const std::vector<uint8_t> data = mixed_data(60000, 5);
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ppm_encode_file(encoder, data.data(), data.size(), {8, 1}, false, packed));
    Lcg rng(99);
    for (int round = 0; round < 30; ++round) {
        std::vector<uint8_t> damaged = packed;
        if (round % 3 == 2) {
            damaged.resize(3 + rng.below(uint32_t(packed.size() - 3)));
        } else {
            for (int k = 0; k < 1 + round % 4; ++k)
                damaged[3 + rng.below(uint32_t(damaged.size() - 3))] ^= uint8_t(1 + rng.below(255));
        }
        PpmDecoder decoder;
        int32_t escape = 2;
        const DecodeResult r = decode_file(decoder, damaged, escape, 1000000, 1000);
        EXPECT_LE(r.data.size(), 1000000u);
    }
}

}  // namespace
}  // namespace zup
