// Round trips of the PPM model: PpmEncoder output decoded by PpmDecoder.
#include <gtest/gtest.h>

#include "codec/ppm/ppm_encoder.h"
#include "unit/ppm/ppm_test_util.h"

namespace zup {
namespace {

using namespace ppm_test;

// Encodes generated data of several kinds at each pairing of order and memory size, then decodes
// it and expects identical bytes. A sample pairs a label for failure messages with a generator
// called with a length and a seed.
struct Sample {
    const char* name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
};

const Sample kSamples[] = {
    {"text", english_text}, {"source", source_code}, {"binary", binary_data}, {"mixed", mixed_data}};

TEST(PpmRoundTrip, OrdersMemorySizesAndDataKinds) {
    for (const Sample& sample : kSamples) {
        const std::vector<uint8_t> data = sample.make(60000, 7);
        // Orders up to 16 have codes one below the order, and larger ones go in steps of 3, so 64
        // gets the highest code, 15 + 48 / 3 = 31.
        for (int order : {2, 4, 8, 16, 64}) {
            for (int mib : {1, 16}) {
                SCOPED_TRACE(std::string(sample.name) + " order " + std::to_string(order) +
                             " mib " + std::to_string(mib));
                PpmEncoder encoder;
                std::vector<uint8_t> packed;
                ASSERT_TRUE(ppm_encode_file(encoder, data.data(), data.size(), {order, mib},
                                            false, packed));
                PpmDecoder decoder;
                int32_t escape = 2;
                const DecodeResult r = decode_file(decoder, packed, escape);
                EXPECT_TRUE(r.ended);
                ASSERT_EQ(r.data.size(), data.size());
                EXPECT_TRUE(r.data == data);
                // Only English text at order 8 has a size bound: 60000 bytes must pack into fewer
                // than 20000.
                if (sample.make == english_text && order == 8) {
                    EXPECT_LT(packed.size(), data.size() / 3);
                }
            }
        }
    }
}

}  // namespace
}  // namespace zup
