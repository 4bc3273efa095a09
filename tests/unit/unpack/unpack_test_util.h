// Helpers of the decoder tests: a memory PackedIo, a CRC-32, an MSB-first bit writer for
// hand-made streams, and a reader that pulls the packed entries out of a fixture archive.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/memory_io.h"

namespace zup::test {

using zup::MemoryIo;


// Gives the decoder tests their input and the means to check the output. A stream is either built
// bit by bit with BitWriter, or cut out of an archive by read_file and then read_packed_entries.
// Each PackedEntry carries the packed bytes with the header values a test needs to set up the
// decoder, and the stored CRC to compare with the result of crc32. That checksum works low bit
// first, starts from all ones and inverts at the end, so empty data gives 0.
inline uint32_t crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Writes bits most significant first, as the decoder reads them.
class BitWriter {
public:
    // Bits of value above count are ignored, and a count of 0 writes nothing, which LzStreamWriter
    // uses for slots without extra bits. On an empty writer put(5, 3) gives the byte 0xA0.
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bit_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
            bit_ = (bit_ + 1) & 7;
        }
    }
    // Only the position is reset: the unused low bits of the last byte stay zero, and the next put
    // starts a new byte. On a byte boundary this changes nothing.
    void align() { bit_ = 0; }
    void put_bytes(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) put(b, 8);
    }
    // The machine's number format: 4 bits, 8 bits, 16 bits or 32 bits behind a 2-bit tag.
    void put_number(uint32_t v) {
        // The shortest form is chosen by value: 200 becomes tag 01 and 8 bits, 10 bits in all.
        if (v < 16) {
            put(0, 2);
            put(v, 4);
        } else if (v < 256) {
            put(1, 2);
            put(v, 8);
        } else if (v < 0x10000) {
            put(2, 2);
            put(v, 16);
        } else {
            put(3, 2);
            put(v, 32);
        }
    }
    size_t bit_count() const { return bytes_.size() * 8 - (bit_ ? 8 - bit_ : 0); }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bit_ = 0;
};

struct PackedEntry {
    std::string name;
    uint16_t flags = 0;
    uint32_t unp_size = 0;
    uint32_t file_crc = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;
    std::vector<uint8_t> data;
    bool solid() const { return (flags & 0x10) != 0; }
    // All three bits must be set; one or two of them do not make a directory.
    bool directory() const { return (flags & 0xE0) == 0xE0; }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// File blocks of an unencrypted single-volume archive (marker, then 7-byte block heads).
inline std::vector<PackedEntry> read_packed_entries(const std::vector<uint8_t>& a) {
    auto u16 = [&](size_t p) { return uint32_t(a[p]) | uint32_t(a[p + 1]) << 8; };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    std::vector<PackedEntry> entries;
    size_t p = 7;
    while (p + 7 <= a.size()) {
        const uint8_t type = a[p + 2];
        const uint32_t flags = u16(p + 3);
        const uint32_t head_size = u16(p + 5);
        // A head shorter than its own 7 fixed bytes ends the walk; with size 0 and no data, p
        // would never move on.
        if (head_size < 7) break;
        size_t next = p + head_size;
        if (type == 0x74 || type == 0x7A) {
            const uint64_t pack_size =
                u32(p + 7) + ((flags & 0x100) ? uint64_t(u32(p + 32)) << 32 : 0);
            if (type == 0x74) {
                PackedEntry e;
                e.flags = uint16_t(flags);
                e.unp_size = u32(p + 11);
                e.file_crc = u32(p + 16);
                e.unp_ver = a[p + 24];
                e.method = a[p + 25];
                const size_t name_at = p + 32 + ((flags & 0x100) ? 8 : 0);
                const uint32_t name_size = u16(p + 26);
                e.name.assign(a.begin() + long(name_at), a.begin() + long(name_at + name_size));
                // Here next still points just behind the head, where the packed data starts;
                // pack_size is added only afterwards.
                e.data.assign(a.begin() + long(next), a.begin() + long(next + pack_size));
                entries.push_back(std::move(e));
            }
            next += pack_size;
        } else if (type != 0x73 && (flags & 0x8000)) {
            // Other blocks with this flag have data behind the head too, its size stored at offset
            // 7, and it must be skipped to reach the next head.
            next += u32(p + 7);
        }
        if (type == 0x7B) break;
        p = next;
    }
    return entries;
}

}  // namespace zup::test
