// Helpers of the PPM tests: sample data, a memory PackedIo and a PPM-only block driver that
// handles the escape codes the way the LZ decoder does.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/lz/bit_reader.h"
#include "codec/memory_io.h"
#include "codec/packed_io.h"
#include "codec/ppm/ppm_decoder.h"

namespace zup::ppm_test {

// Produces repeatable sample data and unpacks PPM blocks without the full LZ decoder. The
// generators are driven by Lcg, so the same size and seed give the same bytes, and mixed_data
// chains the others with a changing seed. decode_file fills the input, reads a block header into
// the caller's decoder, then loops over decoded characters and acts on the codes that follow an
// escape. The decoder and the escape value belong to the caller and are passed by reference, so
// their state outlives one call.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        // Unsigned overflow wraps modulo 2^32 and is wanted here. The lowest bits of such a
        // generator repeat after short periods, so next() drops eight of them and returns values
        // below 2^24.
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // n must not be zero; the result lies in 0 to n - 1.
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t state_;
};

inline std::vector<uint8_t> english_text(size_t size, uint32_t seed = 1) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with",
        "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but",
        "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
        "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
        "archive", "program", "license", "software", "distribute", "copy", "modify", "source",
        "terms", "conditions", "permission", "warranty", "free", "public", "general", "work"};
    Lcg rng(seed);
    std::string out;
    bool start = true;
    while (out.size() < size) {
        std::string w = kWords[rng.below(sizeof(kWords) / sizeof(kWords[0]))];
        // The words all start with a lowercase ASCII letter, so subtracting 32 gives the capital:
        // 't' (116) becomes 'T' (84).
        if (start) w[0] = char(w[0] - 32);
        out += w;
        start = false;
        // One draw picks the separator: 0-6 ends a sentence, 7-11 adds a comma, 12-13 a line
        // break, and 14-99 a plain space.
        const uint32_t r = rng.below(100);
        if (r < 7) {
            out += ".";
            start = true;
            out += rng.below(5) == 0 ? "\n\n" : " ";
        } else if (r < 12) {
            out += ", ";
        } else if (r < 14) {
            out += "\n";
        } else {
            out += " ";
        }
    }
    // The loop stops only after a whole word and separator, so the text can overshoot and is cut
    // to the exact size.
    out.resize(size);
    return {out.begin(), out.end()};
}

inline std::vector<uint8_t> source_code(size_t size, uint32_t seed = 2) {
    static const char* const kLines[] = {
        "    for (int i = 0; i < count; ++i) {\n", "        total += values[i] * scale;\n",
        "    }\n", "    if (pos > read_border) refill_input();\n", "    return result;\n",
        "}\n\n", "static int decode_block(const uint8_t* data, size_t size) {\n",
        "    // Keep the window aligned.\n", "    uint32_t mask = 0x3FFFFF;\n",
        "#include <cstdint>\n", "    std::vector<uint8_t> out(size);\n",
        "    while (n-- > 0) *dst++ = *src++;\n", "    switch (code) {\n",
        "    case 4: copy_match(length + 32, distance + 2); break;\n"};
    Lcg rng(seed);
    std::string out;
    while (out.size() < size) {
        out += kLines[rng.below(sizeof(kLines) / sizeof(kLines[0]))];
        if (rng.below(6) == 0) out += "    int v" + std::to_string(rng.below(1000)) + " = 0;\n";
    }
    out.resize(size);
    return {out.begin(), out.end()};
}

// Structured binary: little-endian records with slowly changing fields, runs and some noise.
inline std::vector<uint8_t> binary_data(size_t size, uint32_t seed = 3) {
    Lcg rng(seed);
    std::vector<uint8_t> out;
    uint32_t counter = 0x1000;
    while (out.size() < size) {
        const uint32_t kind = rng.below(10);
        if (kind < 6) {
            // Steps of 0 to 15 change mostly the low byte. A counter of 0x1005 is written as 05 10
            // 00 00, followed by a byte from 0 to 3 and a zero.
            counter += rng.below(16);
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(counter >> (8 * i)));
            out.push_back(uint8_t(rng.below(4)));
            out.push_back(0);
        } else if (kind < 8) {
            // A run of 0 to 39 equal bytes, each 0x00, 0x7F or 0xFE.
            out.insert(out.end(), rng.below(40), uint8_t(rng.below(3) * 0x7F));
        } else {
            for (uint32_t i = rng.below(24); i > 0; --i) out.push_back(uint8_t(rng.next()));
        }
    }
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    Lcg rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = uint8_t(rng.next());
    return out;
}

inline std::vector<uint8_t> mixed_data(size_t size, uint32_t seed = 4) {
    std::vector<uint8_t> out;
    uint32_t part = 0;
    while (out.size() < size) {
        std::vector<uint8_t> piece;
        // The increment is complete before the case runs, so the first piece uses seed + 1. One
        // round of four pieces gives 7000 + 5000 + 6000 + 1500 = 19500 bytes.
        switch (part++ % 4) {
        case 0: piece = english_text(7000, seed + part); break;
        case 1: piece = binary_data(5000, seed + part); break;
        case 2: piece = source_code(6000, seed + part); break;
        default: piece = random_bytes(1500, seed + part); break;
        }
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

struct DecodeResult {
    std::vector<uint8_t> data;
    bool ended = false;  // the end-of-file code was reached
    int blocks = 0;      // PPM block headers read
};

// Decodes one file's packed data the way the LZ decoder treats PPM blocks (no LZ blocks, no
// filters). Stops at the end-of-file code, at -1, or after limit bytes.
inline DecodeResult decode_file(PpmDecoder& decoder, const std::vector<uint8_t>& packed,
                                int32_t& escape, size_t limit = size_t(-1),
                                int calls_after_end = 0) {
    DecodeResult r;
    MemoryIo io(packed);
    io.keep_output = false;
    LzInput input(&io);
    input.reset();
    if (!input.refill_input()) return r;
    // A header starts on a byte boundary, and a clear top bit means the block is not PPM. The
    // block is counted before init_model runs, so one whose model fails to start still counts.
    auto next_block = [&]() {
        input.align_to_byte();
        if ((input.peek16() & 0x8000) == 0) return false;
        ++r.blocks;
        return decoder.init_model(input, escape);
    };
    if (!next_block()) return r;
    // The limit is tested between codes, so a match may pass it: with limit 10 and 9 bytes held, a
    // 32-byte match leaves 41.
    while (r.data.size() < limit) {
        if (input.pos() > input.read_border() && !input.refill_input()) break;
        const int c = decoder.decode_char();
        if (c < 0) break;
        if (c != escape) {
            r.data.push_back(uint8_t(c));
            continue;
        }
        // The code after an escape selects the action; those not handled below, such as 1, stand
        // for the escape byte itself as data.
        const int n = decoder.decode_char();
        if (n == 0) {
            if (!next_block()) break;
        } else if (n == 2 || n < 0) {
            r.ended = n == 2;
            break;
        } else if (n == 4) {
            // Three bytes give the distance, high byte first, and the fourth the length. Bytes 0,
            // 1, 0, 5 mean distance 256 + 2 = 258 and length 5 + 32 = 37.
            int v[4];
            for (int& x : v) x = decoder.decode_char();
            if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) break;
            const size_t dist = size_t((v[0] << 16) | (v[1] << 8) | v[2]) + 2;
            // Copying byte by byte lets a match overlap its own output, so a distance of 2 repeats
            // the last two bytes. A distance reaching before the start yields zeros.
            for (int i = 0; i < v[3] + 32; ++i)
                r.data.push_back(dist <= r.data.size() ? r.data[r.data.size() - dist] : 0);
        } else if (n == 5) {
            const int l = decoder.decode_char();
            if (l < 0) break;
            // A match at distance 1: the last byte is repeated 4 to 259 times, or zeros are
            // written when there is no output yet.
            for (int i = 0; i < l + 4; ++i) r.data.push_back(r.data.empty() ? 0 : r.data.back());
        } else if (n == 3) {
            break;  // filter records belong to the LZ decoder
        } else {
            r.data.push_back(uint8_t(escape));
        }
    }
    // Calls past the end or a failure (the input stays alive) must not fault.
    for (int i = 0; i < calls_after_end; ++i) decoder.decode_char();
    return r;
}

}  // namespace zup::ppm_test
