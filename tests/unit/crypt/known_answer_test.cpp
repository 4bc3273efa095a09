// Known-answer vectors from public test data (shared/kat/vectors.txt): enciphered headers must
// decrypt to an end block, enciphered files (stored, or packed version-29 streams run through the
// LZ decoder) to their CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/lz/lz_decoder.h"
#include "crypt/key_derivation.h"
#include "unit/crypt/crypt_test_util.h"
#include "unit/unpack/unpack_test_util.h"

namespace zup {
namespace {

using test::from_hex;
using test::to_hex;

// Holds one line of the vector file split at whitespace. The kind letter stands first, so
// fields[0] is the kind and the data starts at fields[1]. The unsplit line is kept so that a
// failing check can print it.
struct Vector {
    std::string line;
    std::vector<std::string> fields;
};

// Keeps the lines whose first character is kind and passes over blank lines and lines of other
// kinds. A file that can't be opened gives an empty result, not an error, which is why the tests
// call have_vectors first.
std::vector<Vector> read_vectors(char kind) {
    std::vector<Vector> out;
    std::ifstream in(ZUP_SOURCE_DIR "/../shared/kat/vectors.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != kind) continue;
        std::istringstream words(line);
        Vector v{line, {}};
        // Splitting at whitespace means no field can contain a space or be empty; a password with
        // a space would add a field and fail the callers' count check.
        for (std::string w; words >> w;) v.fields.push_back(w);
        out.push_back(v);
    }
    return out;
}

bool have_vectors() { return std::ifstream(ZUP_SOURCE_DIR "/../shared/kat/vectors.txt").good(); }

// Bit-by-bit CRC-32 that uses neither a table nor the program's own CRC code, so an error there
// can't hide in these tests. Zero bytes give 0.
uint32_t crc32_of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(KnownAnswers, EncipheredHeadersDecryptToAnEndBlock) {
    if (!have_vectors()) GTEST_SKIP() << "no known-answer file";
    const auto vectors = read_vectors('H');
    // Without this, a file with no H lines would pass with the loop never run.
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        // In order: kind, salt, enciphered block, password.
        ASSERT_EQ(v.fields.size(), 4u) << v.line;
        const std::vector<uint8_t> salt = from_hex(v.fields[1]);
        std::vector<uint8_t> data = from_hex(v.fields[2]);
        ASSERT_EQ(salt.size(), 8u);
        ASSERT_EQ(data.size(), 16u);
        Aes128Decryptor d;
        const Secret password = test::secret(v.fields[3]);
        derive_key(d, &password, salt.data(), false, false);
        EXPECT_EQ(d.decrypt_in_place(data.data(), 16), 16);
        // All 16 bytes are compared, the zeros at the end included.
        EXPECT_EQ(to_hex(data), "c43d7b00400700000000000000000000") << v.line;
    }
}

TEST(KnownAnswers, EncipheredStoredFilesMatchTheirCrc) {
    if (!have_vectors()) GTEST_SKIP() << "no known-answer file";
    const auto vectors = read_vectors('F');
    int checked = 0;
    for (const auto& v : vectors) {
        // In order: kind, salt, CRC, packed size, unpacked size, enciphered data, method,
        // password.
        ASSERT_EQ(v.fields.size(), 8u) << v.line;
        if (v.fields[6] != "30") continue;  // packed entries need the decoder
        const std::vector<uint8_t> salt = from_hex(v.fields[1]);
        const std::vector<uint8_t> crc_bytes = from_hex(v.fields[2]);
        const size_t pack_size = std::stoul(v.fields[3]);
        const size_t unp_size = std::stoul(v.fields[4]);
        std::vector<uint8_t> data = from_hex(v.fields[5]);
        ASSERT_EQ(data.size(), pack_size) << v.line;
        // Keeps the CRC below from reading past the buffer. The packed size may be larger because
        // encryption fills up whole 16-byte blocks: a 10-byte file takes 16.
        ASSERT_LE(unp_size, pack_size) << v.line;
        // The CRC is written low byte first: 26 39 F4 CB reads as 0xCBF43926.
        const uint32_t stored = uint32_t(crc_bytes[0]) | (uint32_t(crc_bytes[1]) << 8) |
                                (uint32_t(crc_bytes[2]) << 16) | (uint32_t(crc_bytes[3]) << 24);

        Aes128Decryptor d;
        const Secret password = test::secret(v.fields[7]);
        ASSERT_EQ(set_up_decryption(d, 29, &password, false, salt.data()), 29);
        EXPECT_EQ(d.decrypt_in_place(data.data(), ptrdiff_t(data.size())), ptrdiff_t(pack_size));
        // Only unp_size bytes count; the padding after them isn't part of the file.
        EXPECT_EQ(crc32_of(data.data(), unp_size), stored) << v.line;

        // A wrong password gives other bytes, which fail the CRC.
        std::vector<uint8_t> wrong = from_hex(v.fields[5]);
        // Needs its own decryptor and a fresh copy of the enciphered bytes, since the first pass
        // overwrote data and moved d's chain on.
        Aes128Decryptor w;
        const Secret wrong_password = test::secret(v.fields[7] + "x");
        set_up_decryption(w, 29, &wrong_password, false, salt.data());
        w.decrypt_in_place(wrong.data(), ptrdiff_t(wrong.size()));
        EXPECT_NE(crc32_of(wrong.data(), unp_size), stored) << v.line;
        ++checked;
    }
    // Fails if each F line was skipped for its method.
    EXPECT_GT(checked, 0);
}

TEST(KnownAnswers, EncipheredPackedFilesDecodeToTheirCrc) {
    if (!have_vectors()) GTEST_SKIP() << "no known-answer file";
    int checked = 0;
    for (const auto& v : read_vectors('F')) {
        ASSERT_EQ(v.fields.size(), 8u) << v.line;
        if (v.fields[6] != "33") continue;
        const std::vector<uint8_t> salt = from_hex(v.fields[1]);
        const std::vector<uint8_t> crc_bytes = from_hex(v.fields[2]);
        const size_t unp_size = std::stoul(v.fields[4]);
        std::vector<uint8_t> data = from_hex(v.fields[5]);
        ASSERT_EQ(data.size(), std::stoul(v.fields[3])) << v.line;
        // The cipher works on whole 16-byte blocks.
        ASSERT_EQ(data.size() % 16, 0u) << v.line;
        const uint32_t stored = uint32_t(crc_bytes[0]) | (uint32_t(crc_bytes[1]) << 8) |
                                (uint32_t(crc_bytes[2]) << 16) | (uint32_t(crc_bytes[3]) << 24);

        Aes128Decryptor d;
        const Secret password = test::secret(v.fields[7]);
        ASSERT_EQ(set_up_decryption(d, 29, &password, false, salt.data()), 29);
        d.decrypt_in_place(data.data(), ptrdiff_t(data.size()));
        // Built only after decryption, so the decoder is given the plain packed stream.
        test::MemoryIo io(data);
        auto decoder = std::make_unique<LzDecoder>(&io);
        decoder->setup_window();
        // The window and the output size are set before run.
        decoder->set_dest_size(unp_size);
        decoder->run(29, false);
        // Checked apart from the CRC, so output of the wrong length can be told from wrong bytes.
        EXPECT_EQ(io.output.size(), unp_size) << v.line;
        EXPECT_EQ(crc32_of(io.output.data(), io.output.size()), stored) << v.line;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zup
