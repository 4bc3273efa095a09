// PPM streams of archives from an independent encoder, decoded straight from the archive's file
// blocks (when the shared conformance fixtures are present).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "unit/ppm/ppm_test_util.h"

namespace zup {
namespace {

using namespace ppm_test;

// Loads a whole archive into memory, walks its blocks to collect the packed bytes, size and CRC
// stored for each file, and decodes those bytes with a PpmDecoder. The entries of one archive
// share a decoder, and the next archive gets a new one. A result is right when both its length and
// its CRC-32 match the file header.
struct PackedEntry {
    std::string name;
    uint32_t unp_size = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> packed;
};

// Each byte is widened before its shift, so a top byte of 0x80 or more cannot overflow a signed
// int. The caller must ensure that four bytes exist at the offset. Bytes 10 27 00 00 (hex) give
// 10000.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Bitwise CRC-32 without a table: 0u - (crc & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch. Empty data gives 0.
uint32_t crc32_of(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// File blocks of an archive: marker (7 bytes), then blocks with a 7-byte head (crc, type,
// flags, size); a file block (0x74) has pack_size @7, unp_size @11, file_crc @16, name_size
// @26, the name @32 and its packed data right after the header.
std::vector<PackedEntry> read_entries(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    std::vector<PackedEntry> out;
    size_t pos = 7;
    while (pos + 7 <= b.size()) {
        const uint8_t type = b[pos + 2];
        const uint16_t flags = uint16_t(b[pos + 3] | b[pos + 4] << 8);
        const uint16_t head_size = uint16_t(b[pos + 5] | b[pos + 6] << 8);
        // A head size below 7 cannot cover the head itself, and a size of 0 with no data would
        // leave pos in place forever.
        if (head_size < 7) break;
        size_t data_size = 0;
        if (type == 0x74 || type == 0x7A) {
            data_size = le32(b, pos + 7);
            if (type == 0x74) {
                PackedEntry e;
                const uint16_t name_size = uint16_t(b[pos + 26] | b[pos + 27] << 8);
                e.name.assign(b.begin() + long(pos + 32), b.begin() + long(pos + 32 + name_size));
                e.unp_size = le32(b, pos + 11);
                e.crc = le32(b, pos + 16);
                const size_t at = pos + head_size;
                // The end is clamped to the file size, so a truncated last entry yields fewer
                // bytes and then fails the size or CRC check.
                e.packed.assign(b.begin() + long(at), b.begin() + long(std::min(at + data_size, b.size())));
                out.push_back(std::move(e));
            }
        } else if (type == 0x7B) {
            break;
        } else if (flags & 0x8000) {
            data_size = le32(b, pos + 7);
        }
        // With pos 20, a head of 40 bytes and 100 bytes of data, the next block starts at 160.
        pos += head_size + data_size;
    }
    return out;
}

std::string fixture(const char* name) {
    return std::string(ZUP_SOURCE_DIR) + "/../shared/fixtures/cases/" + name + "/archive.zup";
}

TEST(PpmFixtures, IndependentEncoderStreamsDecode) {
    for (const char* name : {"ppm-orders", "ppm-arena-exhausted", "ppm-restart-header"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            GTEST_SKIP() << "fixtures not present";
        }
        const std::vector<PackedEntry> entries = read_entries(path);
        ASSERT_FALSE(entries.empty());
        PpmDecoder decoder;
        for (const PackedEntry& e : entries) {
            SCOPED_TRACE(e.name);
            int32_t escape = 2;  // every file here is non-solid
            const DecodeResult r = decode_file(decoder, e.packed, escape, e.unp_size);
            EXPECT_EQ(r.data.size(), e.unp_size);
            EXPECT_EQ(crc32_of(r.data), e.crc);
            std::printf("%s %s: %zu bytes, %d blocks, %u restarts (%u text full)\n", name,
                        e.name.c_str(), r.data.size(), r.blocks, decoder.model().restart_count,
                        decoder.model().text_full_count);
        }
    }
}

}  // namespace
}  // namespace zup
