// SHA-1 compression and the buffering around it. The round loop is unrolled with a 16-word ring
// of message words; the ring ends holding W[64..79], which is what the in-place form leaves in the
// block.
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/secure_wipe.h"

namespace zup {
namespace {

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// W[t] for t >= 16, stored at ring position t mod 16.
#define ZUP_SHA1_W(t) \
    (w[(t) & 15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define ZUP_SHA1_R0(v, x, y, z, u, t) \
    u += ((x & (y ^ z)) ^ z) + w[t] + 0x5A827999u + rol(v, 5); x = rol(x, 30);
#define ZUP_SHA1_R1(v, x, y, z, u, t) \
    u += ((x & (y ^ z)) ^ z) + ZUP_SHA1_W(t) + 0x5A827999u + rol(v, 5); x = rol(x, 30);
#define ZUP_SHA1_R2(v, x, y, z, u, t) \
    u += (x ^ y ^ z) + ZUP_SHA1_W(t) + 0x6ED9EBA1u + rol(v, 5); x = rol(x, 30);
#define ZUP_SHA1_R3(v, x, y, z, u, t) \
    u += (((x | y) & z) | (x & y)) + ZUP_SHA1_W(t) + 0x8F1BBCDCu + rol(v, 5); x = rol(x, 30);
#define ZUP_SHA1_R4(v, x, y, z, u, t) \
    u += (x ^ y ^ z) + ZUP_SHA1_W(t) + 0xCA62C1D6u + rol(v, 5); x = rol(x, 30);

// Five rounds rotate the roles of the working variables back to where they started.
#define ZUP_SHA1_FIVE(R, t)       \
    R(a, b, c, d, e, (t) + 0)     \
    R(e, a, b, c, d, (t) + 1)     \
    R(d, e, a, b, c, (t) + 2)     \
    R(c, d, e, a, b, (t) + 3)     \
    R(b, c, d, e, a, (t) + 4)

void transform(uint32_t state[5], uint8_t* block, bool in_place) {
    uint32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = load_be32(block + 4 * k);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    ZUP_SHA1_FIVE(ZUP_SHA1_R0, 0)
    ZUP_SHA1_FIVE(ZUP_SHA1_R0, 5)
    ZUP_SHA1_FIVE(ZUP_SHA1_R0, 10)
    ZUP_SHA1_R0(a, b, c, d, e, 15)
    ZUP_SHA1_R1(e, a, b, c, d, 16)
    ZUP_SHA1_R1(d, e, a, b, c, 17)
    ZUP_SHA1_R1(c, d, e, a, b, 18)
    ZUP_SHA1_R1(b, c, d, e, a, 19)
    ZUP_SHA1_FIVE(ZUP_SHA1_R2, 20)
    ZUP_SHA1_FIVE(ZUP_SHA1_R2, 25)
    ZUP_SHA1_FIVE(ZUP_SHA1_R2, 30)
    ZUP_SHA1_FIVE(ZUP_SHA1_R2, 35)
    ZUP_SHA1_FIVE(ZUP_SHA1_R3, 40)
    ZUP_SHA1_FIVE(ZUP_SHA1_R3, 45)
    ZUP_SHA1_FIVE(ZUP_SHA1_R3, 50)
    ZUP_SHA1_FIVE(ZUP_SHA1_R3, 55)
    ZUP_SHA1_FIVE(ZUP_SHA1_R4, 60)
    ZUP_SHA1_FIVE(ZUP_SHA1_R4, 65)
    ZUP_SHA1_FIVE(ZUP_SHA1_R4, 70)
    ZUP_SHA1_FIVE(ZUP_SHA1_R4, 75)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;

    // The in-place form leaves the block as the reference transform does when it expands the
    // message inside the block itself: W[64 + k] at word k, little-endian.
    if (in_place) {
        for (int k = 0; k < 16; ++k) store_le32(block + 4 * k, w[k]);
    }
}

#undef ZUP_SHA1_FIVE
#undef ZUP_SHA1_R4
#undef ZUP_SHA1_R3
#undef ZUP_SHA1_R2
#undef ZUP_SHA1_R1
#undef ZUP_SHA1_R0
#undef ZUP_SHA1_W

void update(Sha1& context, uint8_t* data, size_t length, bool in_place) {
    size_t j = (context.count_low >> 3) & 63;
    const uint32_t bits_low = uint32_t(length << 3);
    context.count_low += bits_low;
    if (context.count_low < bits_low) ++context.count_high;
    context.count_high += uint32_t(length >> 29);

    size_t i = 0;
    if (j + length >= 64) {
        i = 64 - j;
        std::memcpy(context.buffer + j, data, i);
        transform(context.state, context.buffer, in_place);
        for (; i + 63 < length; i += 64) transform(context.state, data + i, in_place);
        j = 0;
    }
    if (length > i) std::memcpy(context.buffer + j, data + i, length - i);
}

}  // namespace

void sha1_init(Sha1& context) {
    context.state[0] = 0x67452301u;
    context.state[1] = 0xEFCDAB89u;
    context.state[2] = 0x98BADCFEu;
    context.state[3] = 0x10325476u;
    context.state[4] = 0xC3D2E1F0u;
    context.count_low = 0;
    context.count_high = 0;
}

void sha1_update(Sha1& context, uint8_t* data, size_t length, bool handsoff) {
    update(context, data, length, !handsoff);
}

void sha1_update(Sha1& context, const uint8_t* data, size_t length) {
    // The handsoff form only reads the data.
    update(context, const_cast<uint8_t*>(data), length, false);
}

void sha1_final(Sha1& context, uint32_t digest[5], bool handsoff) {
    uint8_t count[8];
    for (int k = 0; k < 4; ++k) {
        count[k] = uint8_t(context.count_high >> (24 - 8 * k));
        count[4 + k] = uint8_t(context.count_low >> (24 - 8 * k));
    }
    // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
    uint8_t pad[64] = {0x80};
    const size_t j = (context.count_low >> 3) & 63;
    update(context, pad, 1 + ((55 - j) & 63), !handsoff);
    update(context, count, 8, !handsoff);
    for (int k = 0; k < 5; ++k) digest[k] = context.state[k];
    // The workspace is local to transform, so clearing the context leaves nothing behind.
    secure_wipe(&context, sizeof context);
}

void sha1_digest_bytes(const uint32_t digest[5], uint8_t out[20]) {
    for (int k = 0; k < 5; ++k) {
        out[4 * k] = uint8_t(digest[k] >> 24);
        out[4 * k + 1] = uint8_t(digest[k] >> 16);
        out[4 * k + 2] = uint8_t(digest[k] >> 8);
        out[4 * k + 3] = uint8_t(digest[k]);
    }
}

}  // namespace zup
