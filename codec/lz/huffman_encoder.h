// Canonical Huffman codes for the encoder: code lengths limited to 15 bits, and codes assigned
// the way the decoder's table builder expects them (by length, then by symbol value).
#pragma once
#include <cstdint>
#include <vector>

namespace zup {

constexpr int kMaxCodeLength = 15;

// Code lengths for the given symbol frequencies, none longer than max_length. Symbols with a
// zero frequency get length 0. A lone used symbol gets length 1.
std::vector<uint8_t> build_code_lengths(const uint32_t* freqs, int count,
                                        int max_length = kMaxCodeLength);

// Canonical codes for the lengths: within one length, codes increase with the symbol value,
// and all codes of length L come before those of length L + 1 (left-justified).
std::vector<uint16_t> build_canonical_codes(const uint8_t* lengths, int count);

}  // namespace zup
