// Copying a match inside the LZ window, the decoder's most frequent operation.
#pragma once
#include <cstdint>
#include <cstring>

namespace zup {

namespace match_copy_detail {
template <int N>
inline void piece(uint8_t* d, const uint8_t* s) {
    uint8_t t[N];
    std::memcpy(t, s, N);
    std::memcpy(d, t, N);
}
}  // namespace match_copy_detail

// Copies `length` bytes from w + src to w + dst (neither range wraps around the window end,
// src != dst) with the result of a byte-by-byte forward copy. Inline pieces: a library call costs
// more than most matches. Nothing is written past dst + length: the bytes beyond are the oldest
// history, still in reach of the longest distances.
//
// A piece may overlap the one before it, and may read bytes an earlier piece wrote; both give the
// byte order's result when the source lies at least a piece behind the destination (the bytes
// read were written already), or at least a piece ahead (the bytes read are not written yet).
[[gnu::always_inline]] inline void copy_match_bytes(uint8_t* w, uint32_t dst, uint32_t src, uint32_t length) {
    using match_copy_detail::piece;
    uint8_t* d = w + dst;
    const uint8_t* s = w + src;
    const uint32_t gap = src < dst ? dst - src : src - dst;
    if (gap >= 16) {
        if (length >= 16) {
            for (; length > 16; length -= 16, d += 16, s += 16) piece<16>(d, s);
            piece<16>(d + length - 16, s + length - 16);
        } else if (length >= 8) {
            piece<8>(d, s);
            piece<8>(d + length - 8, s + length - 8);
        } else if (length >= 4) {
            piece<4>(d, s);
            piece<4>(d + length - 4, s + length - 4);
        } else {
            while (length-- > 0) *d++ = *s++;
        }
        return;
    }
    if (src < dst && length >= 16) {
        if (gap < 8) {
            // A short distance repeats the last bytes. After the first 8 bytes the pattern also
            // repeats at the smallest multiple of the distance that is 8 or more.
            for (int i = 0; i < 8; ++i) d[i] = s[i];
            d += 8;
            length -= 8;
            s = d - (8 + gap - 1) / gap * gap;
        }
        for (; length > 8; length -= 8, d += 8, s += 8) piece<8>(d, s);
        piece<8>(d + length - 8, s + length - 8);
        return;
    }
    while (length-- > 0) *d++ = *s++;
}

}  // namespace zup
