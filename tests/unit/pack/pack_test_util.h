// Helpers of the encoder tests: a generated corpus of typical file kinds, and a decoder run
// over a sequence of packed files (one LzDecoder for all, as a solid archive needs).
#pragma once
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/lz/lz_decoder.h"
#include "unit/unpack/unpack_test_util.h"

namespace zup::pack_test {

using Bytes = std::vector<uint8_t>;

// size is the unpacked length, given to the decoder as its destination size, not the length of
// packed. solid must match how the file was encoded, since such a file may refer back to data of
// the files before it.
struct PackedFile {
    Bytes packed;
    uint64_t size;
    bool solid;
};

// Decodes the files in order through one decoder; returns each file's output.
inline std::vector<Bytes> decode_files(const std::vector<PackedFile>& files, int chunk = 1 << 30) {
    test::MemoryIo io({}, chunk);
    auto decoder = std::make_unique<LzDecoder>(&io);
    decoder->setup_window();
    std::vector<Bytes> out;
    for (const auto& f : files) {
        // The decoder holds a pointer to io, so input and output are swapped underneath it while
        // its own state lives on for the next solid file. Without the clear, each result would
        // also contain the files before it.
        io.set_input(f.packed);
        io.output.clear();
        decoder->set_dest_size(f.size);
        decoder->run(29, f.solid);
        out.push_back(io.output);
    }
    return out;
}

// Starts from a new decoder, so packed must not depend on an earlier file. The result can be
// shorter than size when the stream ends early.
inline Bytes decode_one(const Bytes& packed, uint64_t size) {
    return decode_files({{packed, size, false}})[0];
}

// Reads the whole file before cutting it to limit. A file that can't be opened gives an empty
// result rather than an error, so callers have to check the size.
inline Bytes read_file_prefix(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > limit) data.resize(limit);
    return data;
}

inline Bytes make_text(size_t n, uint32_t seed) {
    static const char* kWords[] = {"the", "archive", "of", "and", "window", "to", "a", "file",
                                   "in", "is", "decoder", "that", "for", "stream", "it", "with",
                                   "as", "was", "on", "block", "match", "be", "at", "by",
                                   "this", "had", "not", "are", "but", "from", "or", "have"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        const int sentence = 5 + int(rng() % 12);
        for (int i = 0; i < sentence; ++i) {
            std::string w = kWords[rng() % 32];
            // Works because every word starts with a lowercase ASCII letter: 't' (116) becomes 'T'
            // (84).
            if (i == 0) w[0] = char(w[0] - 32);
            s += w;
            s += i + 1 < sentence ? " " : ". ";
        }
        if (rng() % 6 == 0) s += "\n\n";
    }
    // The loop stops only after a full sentence, so the excess is cut here, possibly inside a
    // word.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

inline Bytes make_source_code(size_t n) {
    Bytes out;
    // The packer's files together are the one file they were split from (so the text is about
    // as long as before: one test needs a text longer than the tree's quick clearing covers).
    for (const char* name : {"codec/lz/lz_encoder.cpp", "codec/lz/lz_pack_impl.h", "codec/lz/lz_filter_choice.h",
                             "codec/lz/lz_filter_choice.cpp", "codec/lz/lz_prices.h", "codec/lz/lz_prices.cpp",
                             "codec/lz/lz_match_finder.cpp", "codec/lz/lz_parser.cpp", "codec/lz/lz_compress.cpp",
                             "codec/lz/lz_decoder.cpp", "codec/filters/filter_machine.cpp",
                             "codec/filters/filter_programs.cpp", "codec/filters/standard_filters.cpp"}) {
        const Bytes f = read_file_prefix(std::string(ZUP_SOURCE_DIR) + "/" + name, n);
        out.insert(out.end(), f.begin(), f.end());
    }
    if (out.size() > n) out.resize(n);
    return out;
}

inline Bytes make_records(size_t count) {
    // 28-byte records: id, timestamp, amount, flags, a short name.
    Bytes out;
    std::mt19937 rng(7);
    // The generator's result type may be wider than 32 bits, and the braced array below does not
    // allow narrowing.
    auto r32 = [&rng] { return uint32_t(rng()); };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t fields[4] = {1000 + i, 1700000000u + i * 37 + r32() % 5, r32() % 100000,
                                    (r32() % 4) << 8};
        for (uint32_t f : fields)
            for (int k = 0; k < 4; ++k) out.push_back(uint8_t(f >> (8 * k)));
        // "item" and six digits take 10 bytes and the terminator one more; zero filling keeps the
        // twelfth byte defined.
        char name[12] = {};
        std::snprintf(name, sizeof name, "item%06u", unsigned(rng() % 5000));
        out.insert(out.end(), name, name + 12);
    }
    return out;
}

// Rows have no padding, so each byte has its neighbour of the same channel exactly 3 bytes back,
// which suits a delta filter.
inline Bytes make_image(int width, int height) {
    // 24-bit pixels: smooth gradients with a little noise.
    Bytes out;
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = 0.5 + 0.5 * std::sin(x * 0.03) * std::cos(y * 0.021);
            out.push_back(uint8_t(40 + 150 * v + rng() % 5));
            out.push_back(uint8_t(x * 255 / width + rng() % 3));
            out.push_back(uint8_t(y * 255 / height));
        }
    return out;
}

inline Bytes make_audio(size_t frames) {
    // 16-bit little-endian stereo.
    Bytes out;
    std::mt19937 rng(5);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100.0;
        // The peak is 9000 + 3000 + 99 = 12099, so the sum fits in 16 bits.
        const int16_t l = int16_t(9000 * std::sin(2 * M_PI * 440 * t) +
                                  3000 * std::sin(2 * M_PI * 1250 * t) + int(rng() % 200) - 100);
        const int16_t r = int16_t(8000 * std::sin(2 * M_PI * 330 * t) + int(rng() % 200) - 100);
        for (int16_t s : {l, r}) {
            // Going through uint16_t gives the two's complement bytes: -2 is 0xFFFE, stored as FE
            // FF.
            out.push_back(uint8_t(uint16_t(s)));
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return out;
}

inline Bytes make_random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

inline Bytes make_runs(size_t n) {
    // Long runs of one byte, runs of short patterns, and some noise between them.
    Bytes out;
    std::mt19937 rng(11);
    while (out.size() < n) {
        switch (rng() % 3) {
            case 0:
                out.insert(out.end(), 1000 + rng() % 100000, uint8_t(rng() % 4));
                break;
            case 1: {
                const uint8_t pat[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                const size_t len = 500 + rng() % 20000;
                // The pattern recurs at distance 3 and may end partway: 500 bytes are 166 whole
                // patterns and 2 bytes.
                for (size_t i = 0; i < len; ++i) out.push_back(pat[i % 3]);
                break;
            }
            default:
                for (int i = 0; i < 50; ++i) out.push_back(uint8_t(rng()));
        }
    }
    // The last run can overshoot n by up to about 100000 bytes.
    out.resize(n);
    return out;
}

}  // namespace zup::pack_test
