// Writes a self-extractor holding one file of SIZE zero bytes (default 4 GiB + 4097), packed as
// a version-29 LZ stream of one literal and long matches at distance 1, so that the archive
// stays a few megabytes while its file passes every 32-bit limit. Prints the file's CRC-32.
//   large_zero_archive STUB OUTPUT [SIZE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/crc32.h"
#include "codec/lz/lz_encoder.h"
#include "pack/archive_writer.h"

namespace {

constexpr uint32_t kLongest = 258;
constexpr uint32_t kTokensPerBlock = 1u << 20;

uint32_t crc_of_zeros(uint64_t size) {
    std::vector<uint8_t> zeros(1u << 20, 0);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t left = size; left > 0;) {
        const size_t n = left < zeros.size() ? size_t(left) : zeros.size();
        crc = zup::crc32_update(crc, zeros.data(), n);
        left -= n;
    }
    return ~crc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: large_zero_archive STUB OUTPUT [SIZE]\n");
        return 2;
    }
    const uint64_t size = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : (uint64_t(4) << 30) + 4097;
    if (size < 1 + 3) {
        std::fprintf(stderr, "large_zero_archive: SIZE must be at least 4\n");
        return 2;
    }
    zup::LzEncoder enc;
    enc.begin_file(false);
    enc.literal(0);
    uint64_t left = size - 1;
    uint32_t tokens = 0;
    // Whole longest matches, the same again with symbol 258, and a shorter tail kept at 3 bytes
    // or more (the shortest new match).
    bool first = true;
    while (left >= kLongest + 3 || left == kLongest) {
        if (first) {
            enc.match(kLongest, 1);
            first = false;
        } else {
            enc.repeat_last();
        }
        left -= kLongest;
        if (++tokens % kTokensPerBlock == 0) enc.end_block();
    }
    while (left > 0) {
        const uint32_t n = left > kLongest ? kLongest - 3 : uint32_t(left);
        enc.match(n, 1);
        left -= n;
    }
    const std::vector<uint8_t> stream = enc.end_file();

    zup::ArchiveEntry entry;
    entry.name = "zeros.bin";
    entry.data = stream;
    entry.method = 0x33;
    entry.unp_size = size;
    entry.file_crc = crc_of_zeros(size);

    std::ifstream stub_in(argv[1], std::ios::binary);
    const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(stub_in), std::istreambuf_iterator<char>()};
    if (stub.empty()) {
        std::fprintf(stderr, "large_zero_archive: cannot read %s\n", argv[1]);
        return 1;
    }
    zup::ArchiveWriter w;
    w.stub(stub);
    w.marker();
    w.main_block();
    w.file(entry);
    w.end_block();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.bytes().size()));
    if (!out) {
        std::fprintf(stderr, "large_zero_archive: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%llu %08x\n", static_cast<unsigned long long>(size), *entry.file_crc);
    return 0;
}
