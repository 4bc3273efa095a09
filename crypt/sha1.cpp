// SHA-1 compression and the buffering around it. The round loop is unrolled with a 16-word ring
// of message words; the ring ends holding W[64..79], which is what the in-place form leaves in the
// block.
#include "crypt/sha1.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/secure_wipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZUP_HAVE_SHANI 1
#endif

namespace zup {
namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// W[t] for t >= 16, stored at ring position t mod 16.
#define ZUP_SHA1_W(t) \
    (w[(t) & 15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// The expression picks bits of y where x is 1 and bits of z where x is 0. This form is for t below
// 16, where w[t] is still a word of the block.
#define ZUP_SHA1_R0(v, x, y, z, u, t) \
    u += ((x & (y ^ z)) ^ z) + w[t] + 0x5A827999u + rol(v, 5); x = rol(x, 30);
// Same function and constant as R0, but the message word is now expanded. For t = 16 that is W[13]
// ^ W[8] ^ W[2] ^ W[0] rotated left by 1, and it overwrites W[0], which is no longer needed.
#define ZUP_SHA1_R1(v, x, y, z, u, t) \
    u += ((x & (y ^ z)) ^ z) + ZUP_SHA1_W(t) + 0x5A827999u + rol(v, 5); x = rol(x, 30);
#define ZUP_SHA1_R2(v, x, y, z, u, t) \
    u += (x ^ y ^ z) + ZUP_SHA1_W(t) + 0x6ED9EBA1u + rol(v, 5); x = rol(x, 30);
// Majority of the three words: a bit is set when at least two of them have it.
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

// Folds one 64-byte block into state. The block is written only when in_place is set, and then it
// must be writable.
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
        // 64 is a multiple of 16, so ring position k holds W[64 + k]. The words were read
        // big-endian but are stored little-endian: 0x01020304 is left as 04 03 02 01, and a later
        // pass over these bytes reads 0x04030201.
        for (int k = 0; k < 16; ++k) store_le32(block + 4 * k, w[k]);
    }
}

#ifdef ZUP_HAVE_SHANI
bool cpu_has_shani() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // These bits are taken out before the second query overwrites c. A processor without either
    // CPUID leaf counts as having no SHA extensions.
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && ((b >> 29) & 1);
}

// The same compression with the SHA extensions. The message registers hold plain W[t..t+3]
// (W[t] in the highest lane); after round 79 msg0..msg3 hold W[64..79], which the in-place form
// stores back.
__attribute__((target("sha,sse4.1,ssse3"))) void transform_shani(uint32_t state[5], uint8_t* block,
                                                                  bool in_place) {
    // Reverses all 16 bytes, which turns each word big-endian and puts the first word in the
    // highest lane in one step.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, so that a sits in the highest one, as the SHA instructions
    // expect.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    // Kept for the final addition of the old state to the result of the 80 rounds.
    const __m128i abcd_save = abcd, e0_save = e0;
    __m128i e1;

    __m128i msg0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), mask);
    __m128i msg1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), mask);
    __m128i msg2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), mask);
    __m128i msg3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), mask);

    // Rounds 0-15.
    e0 = _mm_add_epi32(e0, msg0);
    // Four rounds later the present a, rotated by 30, serves as e. Each group therefore saves abcd
    // before its rounds, and sha1nexte does the rotation and adds the message words. The very
    // first group uses a plain add because e0 is e itself.
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

    e1 = _mm_sha1nexte_epu32(e1, msg1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    // New message words take three steps spread over later groups: sha1msg1, an XOR, then
    // sha1msg2. This starts W[16..19] in msg0, which is finished two groups further on.
    msg0 = _mm_sha1msg1_epu32(msg0, msg1);

    e0 = _mm_sha1nexte_epu32(e0, msg2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    msg1 = _mm_sha1msg1_epu32(msg1, msg2);
    msg0 = _mm_xor_si128(msg0, msg2);

    e1 = _mm_sha1nexte_epu32(e1, msg3);
    e0 = abcd;
    msg0 = _mm_sha1msg2_epu32(msg0, msg3);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    msg2 = _mm_sha1msg1_epu32(msg2, msg3);
    msg1 = _mm_xor_si128(msg1, msg3);

    // Rounds 16-63 repeat one four-group pattern; f changes every 20 rounds.
#define ZUP_SHA1_GROUP(ea, eb, w_now, w_next, w_xor, w_msg1, f)  \
    ea = _mm_sha1nexte_epu32(ea, w_now);                        \
    eb = abcd;                                                  \
    w_next = _mm_sha1msg2_epu32(w_next, w_now);                 \
    abcd = _mm_sha1rnds4_epu32(abcd, ea, f);                    \
    w_msg1 = _mm_sha1msg1_epu32(w_msg1, w_now);                   \
    w_xor = _mm_xor_si128(w_xor, w_now);
    // Twelve groups of four rounds. e0 and e1 swap roles each time and the message registers move
    // on by one. The last argument selects both round function and constant: 0 up to round 19, 1
    // up to 39, 2 up to 59, then 3.
    ZUP_SHA1_GROUP(e0, e1, msg0, msg1, msg2, msg3, 0)  // 16-19
    ZUP_SHA1_GROUP(e1, e0, msg1, msg2, msg3, msg0, 1)  // 20-23
    ZUP_SHA1_GROUP(e0, e1, msg2, msg3, msg0, msg1, 1)  // 24-27
    ZUP_SHA1_GROUP(e1, e0, msg3, msg0, msg1, msg2, 1)  // 28-31
    ZUP_SHA1_GROUP(e0, e1, msg0, msg1, msg2, msg3, 1)  // 32-35
    ZUP_SHA1_GROUP(e1, e0, msg1, msg2, msg3, msg0, 1)  // 36-39
    ZUP_SHA1_GROUP(e0, e1, msg2, msg3, msg0, msg1, 2)  // 40-43
    ZUP_SHA1_GROUP(e1, e0, msg3, msg0, msg1, msg2, 2)  // 44-47
    ZUP_SHA1_GROUP(e0, e1, msg0, msg1, msg2, msg3, 2)  // 48-51
    ZUP_SHA1_GROUP(e1, e0, msg1, msg2, msg3, msg0, 2)  // 52-55
    ZUP_SHA1_GROUP(e0, e1, msg2, msg3, msg0, msg1, 2)  // 56-59
    ZUP_SHA1_GROUP(e1, e0, msg3, msg0, msg1, msg2, 3)  // 60-63
#undef ZUP_SHA1_GROUP

    // Rounds 64-79: the last words of the schedule are computed, none beyond W[79].
    e0 = _mm_sha1nexte_epu32(e0, msg0);
    e1 = abcd;
    // msg0 already holds W[64..67] and gets no further schedule step, unlike in the repeated
    // pattern; starting another one would destroy the words the in-place form stores. msg1, msg2
    // and msg3 are completed in turn up to W[79].
    msg1 = _mm_sha1msg2_epu32(msg1, msg0);
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
    msg3 = _mm_sha1msg1_epu32(msg3, msg0);
    msg2 = _mm_xor_si128(msg2, msg0);

    e1 = _mm_sha1nexte_epu32(e1, msg1);
    e0 = abcd;
    msg2 = _mm_sha1msg2_epu32(msg2, msg1);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    msg3 = _mm_xor_si128(msg3, msg1);

    e0 = _mm_sha1nexte_epu32(e0, msg2);
    e1 = abcd;
    msg3 = _mm_sha1msg2_epu32(msg3, msg2);
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);

    e1 = _mm_sha1nexte_epu32(e1, msg3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

    // e0 holds abcd from before the last four rounds, so this rotates its a by 30 and adds the old
    // e, giving the new state[4] in the top lane.
    e0 = _mm_sha1nexte_epu32(e0, e0_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));

    if (in_place) {
        // Lane order reversed so that W[64 + k] lands at word k, little-endian.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi32(msg0, 0x1B));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16), _mm_shuffle_epi32(msg1, 0x1B));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 32), _mm_shuffle_epi32(msg2, 0x1B));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 48), _mm_shuffle_epi32(msg3, 0x1B));
    }
}

// Set during start-up. Hashing from another static initializer that runs earlier sees false and
// takes the portable transform, with the same result.
bool g_use_shani = cpu_has_shani();
#else
bool cpu_has_shani() { return false; }
bool g_use_shani = false;
#endif

// The one place where the implementation is chosen. Both must agree on the state and on the bytes
// left in the block, or derived keys would depend on the processor.
void compress(uint32_t state[5], uint8_t* block, bool in_place) {
#ifdef ZUP_HAVE_SHANI
    if (g_use_shani) {
        transform_shani(state, block, in_place);
        return;
    }
#endif
    transform(state, block, in_place);
}

#undef ZUP_SHA1_FIVE
#undef ZUP_SHA1_R4
#undef ZUP_SHA1_R3
#undef ZUP_SHA1_R2
#undef ZUP_SHA1_R1
#undef ZUP_SHA1_R0
#undef ZUP_SHA1_W

void update(Sha1& context, uint8_t* data, size_t length, bool in_place) {
    // The counter is in bits, so dividing by 8 and taking it modulo 64 gives the bytes already
    // waiting in the buffer.
    size_t j = (context.count_low >> 3) & 63;
    const uint32_t bits_low = uint32_t(length << 3);
    context.count_low += bits_low;
    // An unsigned sum smaller than the addend has wrapped, which means a carry into the high word.
    // The next line adds the bits of length * 8 that do not fit in 32 bits.
    if (context.count_low < bits_low) ++context.count_high;
    context.count_high += uint32_t(length >> 29);

    size_t i = 0;
    if (j + length >= 64) {
        // Tops up the buffer first. With 60 bytes waiting and 10 new ones, 4 complete the block
        // and the other 6 start the next.
        i = 64 - j;
        std::memcpy(context.buffer + j, data, i);
        compress(context.state, context.buffer, in_place);
        // Whole blocks are compressed straight from the caller's memory, so in_place changes these
        // bytes and no others of data. With an empty buffer and 128 bytes, the first 64 go through
        // the buffer and stay as they are; bytes 64 to 127 are overwritten.
        for (; i + 63 < length; i += 64) compress(context.state, data + i, in_place);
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
    // A zero count marks the buffer as empty, so its old contents need no clearing.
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
    // The length is saved before padding, because the updates below count the padding as well.
    uint8_t count[8];
    for (int k = 0; k < 4; ++k) {
        count[k] = uint8_t(context.count_high >> (24 - 8 * k));
        count[4 + k] = uint8_t(context.count_low >> (24 - 8 * k));
    }
    // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
    uint8_t pad[64] = {0x80};
    const size_t j = (context.count_low >> 3) & 63;
    // The pad is 1 to 64 bytes: with 55 bytes waiting 1 is enough, with 56 it takes 64 and spills
    // into another block. Either way 56 bytes are waiting afterwards, and the 8 count bytes
    // complete the last block.
    update(context, pad, 1 + ((55 - j) & 63), !handsoff);
    update(context, count, 8, !handsoff);
    // The digest must be copied out before the wipe. The context needs sha1_init before it is used
    // again.
    for (int k = 0; k < 5; ++k) digest[k] = context.state[k];
    // The workspace is local to transform, so clearing the context leaves nothing behind.
    secure_wipe(&context, sizeof context);
}

// The switch covers the whole process and affects contexts already in progress; they can continue
// because both transforms keep the state in the same form.
void sha1_set_hardware_allowed(bool allowed) { g_use_shani = allowed && cpu_has_shani(); }

bool sha1_uses_hardware() { return g_use_shani; }

void sha1_digest_bytes(const uint32_t digest[5], uint8_t out[20]) {
    for (int k = 0; k < 5; ++k) {
        // Most significant byte first, the usual SHA-1 byte order.
        out[4 * k] = uint8_t(digest[k] >> 24);
        out[4 * k + 1] = uint8_t(digest[k] >> 16);
        out[4 * k + 2] = uint8_t(digest[k] >> 8);
        out[4 * k + 3] = uint8_t(digest[k]);
    }
}

}  // namespace zup
