// Decode throughput of version-29 LZ streams, printed next to `gzip -dc` on the same output.
// Streams: each file of the benchmark corpus packed at level 3, a hand-made one (text-like
// literals and matches, uniform codes) and, when the conformance fixtures are beside the source
// tree, the packed entry of lz-binary. Prints only.
//
//   bench_lz [CORPUS] [FIXTURE_ARCHIVE]   (CORPUS defaults to ZUP_BENCH_CORPUS)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "codec/lz/lz_compress.h"
#include "codec/lz/lz_decoder.h"
#include "codec/memory_io.h"

namespace {

// Packs values into bytes with the most significant bit first: a value goes in below the bits
// already waiting, and whole bytes leave from the top. Between calls at most 7 bits are pending.
// After put(0, 2) and put(5, 4), for example, the six bits 000101 wait for two more.
class BitWriter {
public:
    // The mask drops bits of value above count, and a count of 0 adds nothing, so slots without
    // extra bits need no special case. Bits already emitted stay in acc_ above the pending ones
    // and are shifted out later; with up to 7 pending, count must not exceed 57.
    void put(uint32_t value, int count) {
        acc_ = (acc_ << count) | (value & ((1ull << count) - 1));
        bits_ += count;
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes.push_back(uint8_t(acc_ >> bits_));
        }
    }
    // Fills the last partial byte with zero bits. On a byte boundary it adds nothing.
    void flush() {
        if (bits_ > 0) put(0, 8 - bits_);
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// Text-like data: words from a small vocabulary, as literals or as matches to earlier text.
// Uniform codes: main symbols 9 bits, distance slots 6, low distance 5, repeat lengths 5.
std::vector<uint8_t> make_stream(size_t target, size_t& out_size) {
    static const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,
                                            12, 14, 16, 20, 24, 28, 32, 40, 48,  56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
    static const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    std::vector<uint32_t> dist_base;
    std::vector<int> dist_bits;
    // Entry b is the number of distance slots that carry b extra bits. The counts add up to 60,
    // and the loop below gives each slot the first distance after the previous slot's range: 0, 1,
    // 2, 3, then 4 and 6 with one extra bit, 8 and 12 with two.
    const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t base = 0;
    for (int b = 0; b < 19; ++b) {
        for (int k = 0; k < counts[b]; ++k) {
            dist_base.push_back(base);
            dist_bits.push_back(b);
            base += 1u << b;
        }
    }
    BitWriter w;
    w.put(0, 2);
    // Twenty code lengths of 5 make each of the 20 symbols its own 5-bit code, so the lengths in
    // the next loop can be written as plain 5-bit numbers. The 404 lengths cover 299 main symbols,
    // 60 distance slots and 45 further symbols of 5 bits.
    for (int i = 0; i < 20; ++i) w.put(5, 4);
    for (int i = 0; i < 404; ++i) w.put(i < 299 ? 9 : i < 359 ? 6 : 5, 5);

    // The fixed seed, used without a library distribution, gives the same stream on each run, so
    // figures can be compared.
    std::mt19937 rng(1);
    const char* words[] = {"the ", "decoder ", "window ", "of ", "match ", "filter ", "and ",
                           "stream ", "table ", "length ", "bits ", "a ", "to ", "is "};
    size_t out = 0;
    while (out < target) {
        // Matches start only after 4096 bytes of literals; from then on about three choices in
        // four are matches. The distance is limited to the bytes produced so far, so a match never
        // reaches before the start.
        if (out > 4096 && rng() % 4 != 0) {
            const uint32_t length = 3 + rng() % 60;
            const uint32_t distance = 1 + rng() % uint32_t(out < 300000 ? out : 300000);
            // Far matches come out longer than their coded length: one byte more from distance
            // 0x2000 and two from 0x40000. The coded length stays as drawn, so the bonus has to be
            // added to out below.
            const uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
            const uint32_t l = length - 3;
            int slot = 27;
            while (kLengthBase[slot] > l) --slot;
            // A length of 40 gives l = 37, which falls in slot 16 (base 32): symbol 287, then 5 in
            // three extra bits.
            w.put(271 + slot, 9);
            w.put(l - kLengthBase[slot], kLengthBits[slot]);
            const uint32_t d = distance - 1;
            int ds = 59;
            while (dist_base[ds] > d) --ds;
            w.put(ds, 6);
            const uint32_t extra = d - dist_base[ds];
            if (dist_bits[ds] > 0) {
                // Slots up to 9 have at most 3 extra bits, written raw. Higher slots send the
                // upper bits raw and the lowest four as a 5-bit low-distance symbol. Distance 1000
                // gives d = 999, slot 19 with base 768 and extra 231, sent as 14 in four bits and
                // then 7 in five.
                if (ds <= 9) {
                    w.put(extra, dist_bits[ds]);
                } else {
                    if (dist_bits[ds] > 4) w.put(extra >> 4, dist_bits[ds] - 4);
                    w.put(extra & 15, 5);
                }
            }
            out += length + bonus;
        } else {
            for (const char* p = words[rng() % 14]; *p; ++p, ++out) w.put(uint8_t(*p), 9);
        }
    }
    w.put(256, 9);
    w.put(0, 2);
    w.flush();
    for (int i = 0; i < 8; ++i) w.put(0, 8);
    // The last word or match may run past target, so the caller needs this exact size for the
    // decoder.
    out_size = out;
    return w.bytes;
}

// Returns the fastest of the rounds. One decoder and its window serve all of them, set up outside
// the timed part. Output is kept in the first round only, so with more rounds the best time need
// not include the cost of storing it.
double decode_seconds(const std::vector<uint8_t>& stream, size_t out_size, int rounds,
                      std::vector<uint8_t>* output) {
    auto decoder = std::make_unique<zup::LzDecoder>(nullptr);
    decoder->setup_window();
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        zup::MemoryIo io(stream);
        io.keep_output = output != nullptr && r == 0;
        decoder->set_io(&io);
        decoder->set_dest_size(out_size);
        const auto t0 = std::chrono::steady_clock::now();
        decoder->run(29, false);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
        if (io.keep_output) *output = io.output;
    }
    return best;
}

// Compresses data once, untimed, then returns the best of three timed decompressions, or -1 if a
// command fails. The time includes starting the shell and gzip.
double gzip_seconds(const std::vector<uint8_t>& data) {
    const std::string raw = "/tmp/bench_lz_raw.bin";
    {
        // The inner scope closes the file, and so writes out its buffer, before gzip reads it.
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    if (std::system(("gzip -c -6 " + raw + " > " + raw + ".gz").c_str()) != 0) return -1;
    double best = 1e9;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(("gzip -dc " + raw + ".gz > /dev/null").c_str()) != 0) return -1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    std::remove(raw.c_str());
    std::remove((raw + ".gz").c_str());
    return best;
}

// Gives gzip the bytes that the decoder produced, so both speeds refer to the same output. MB here
// is 10^6 bytes. The ratio divides gzip's time by ours: 0.5 s against 0.25 s prints 2.00, and
// above 1 we are faster.
void report(const char* name, const std::vector<uint8_t>& stream, size_t out_size, int rounds) {
    std::vector<uint8_t> output;
    const double zup = decode_seconds(stream, out_size, rounds, &output);
    const double gz = gzip_seconds(output);
    const double mb = double(output.size()) / 1e6;
    std::printf("%-22s %8.2f MB out  zup %7.1f MB/s", name, mb, mb / zup);
    if (gz > 0) std::printf("   gzip -dc %7.1f MB/s (process included)   ratio %.2f", mb / gz, gz / zup);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    const std::string dir = zup::bench::corpus_dir(argc > 1 ? argv[1] : nullptr);
    for (const char* name : zup::bench::kCorpusFiles) {
        const std::vector<uint8_t> data = zup::bench::read_corpus_file(dir, name);
        report(name, zup::lz_compress(data.data(), data.size(), 3), data.size(), 3);
    }
    size_t out_size = 0;
    const std::vector<uint8_t> made = make_stream(48u << 20, out_size);
    report("hand-made text-like", made, out_size, 3);

    // The fixture archive: argv[2], or the shared fixtures beside the source tree.
    std::string source = __FILE__;
    source = source.substr(0, source.find_last_of('/'));
    const std::string fixture =
        argc > 2 ? std::string(argv[2])
                 : source + "/../../shared/fixtures/cases/lz-binary/archive.zup";
    std::ifstream in(fixture, std::ios::binary);
    if (in) {
        std::vector<uint8_t> a((std::istreambuf_iterator<char>(in)), {});
        // First file block after the marker and main block: header, then the packed data.
        size_t p = 7;
        while (p + 32 <= a.size() && a[p + 2] != 0x74) p += size_t(a[p + 5] | a[p + 6] << 8);
        // If the walk ran off the end without meeting a block of type 0x74, the row is skipped.
        // The 32-byte margin also covers the fields read below, the last of which is at p + 14.
        if (p + 32 <= a.size()) {
            const size_t head = size_t(a[p + 5] | a[p + 6] << 8);
            // Sizes are little-endian. The top byte is widened before its shift, because as an int
            // a value of 0x80 or more would reach the sign bit.
            const size_t pack = size_t(a[p + 7] | a[p + 8] << 8 | a[p + 9] << 16 | size_t(a[p + 10]) << 24);
            const size_t unp = size_t(a[p + 11] | a[p + 12] << 8 | a[p + 13] << 16 | size_t(a[p + 14]) << 24);
            std::vector<uint8_t> stream(a.begin() + long(p + head), a.begin() + long(p + head + pack));
            report("fixture lz-binary", stream, unp, 20);
        }
    }
    return 0;
}
