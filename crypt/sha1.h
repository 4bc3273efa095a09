// SHA-1 (FIPS 180-1) with the archive format's two quirks, on which the key derivation rests:
//
// - handsoff: with handsoff false, every 64-byte block is transformed where it lies. A block
//   taken straight from the caller's data (one that lies wholly beyond the bytes that complete
//   the context's buffer) is left holding the expanded message words W[64..79], word k at byte
//   offset 4k, little-endian. With handsoff true the caller's bytes are never written.
// - the digest is handed out as five 32-bit words; the usual 20-byte digest is these words,
//   each written big-endian.
//
// Sha1 is a plain value: a byte-for-byte copy continues the computation independently.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zup {

struct Sha1 {
    uint32_t state[5];
    uint32_t count_low;   // bits hashed so far, low word
    uint32_t count_high;  // high word of the bit count
    uint8_t buffer[64];   // input not yet transformed
};

void sha1_init(Sha1& context);
// With handsoff false, whole blocks of data beyond the part that completes the context's buffer
// are transformed in place (see above).
void sha1_update(Sha1& context, uint8_t* data, size_t length, bool handsoff);
// Read-only input: always handsoff.
void sha1_update(Sha1& context, const uint8_t* data, size_t length);
// Writes the five state words (word 0 first) and clears the context, which must be initialised
// again before reuse.
void sha1_final(Sha1& context, uint32_t digest[5], bool handsoff);

// The usual 20-byte digest of the five words.
void sha1_digest_bytes(const uint32_t digest[5], uint8_t out[20]);

}  // namespace zup
