// Which bytes can start an address field of the x86-64 filter. The filter translates, like the
// x86 call filter, the rel32 field after every E8, and also the disp32 of RIP-relative operands:
//
//   [REX 40..4F] op ModRM disp32        op one of kModRmOpcodes
//   [REX 40..4F] 0F op ModRM disp32     op one of kEscapedOpcodes
//
// where ModRM AND 0xC7 is 0x05 (mod 00, r/m 101: [rip + disp32]). Both fields are turned into
// "target - 4" the same way (value + file position of the field), so that a call and a
// RIP-relative reference to the same place store the same 4 bytes.
//
// The opcodes were chosen by measurement on 64-bit libraries and programs (-m5 --solid first):
// loads, stores, address loads, compares, add and test with memory, indirect calls and jumps (FF),
// SSE moves, arithmetic, logic and zero-extending loads, imul. Or, and, xor and sub with memory
// and the byte forms gained nothing or lost. 0x83 carries an imm8 after the field, which only
// shifts its targets by one. Jumps (E9, 0F 8x) are left out: converting them made 64-bit code
// pack larger.
//
// The decoder's native code and the encoder test bytes against the two lists as bit sets; the
// filter program carries the lists as its static data and builds a class table from them on
// every run (X64ByteClass).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zup {

// Length and CRC-32 of the filter program (filter_programs.cpp pads and fingerprints it to
// them), by which our decoders take the native path.
constexpr uint32_t kX64ProgramLength = 252;
constexpr uint32_t kX64ProgramCrc = 0x6E1C3A58;

// The classes of the filter program's byte table.
enum X64ByteClass : uint8_t {
    kX64Call = 1,          // E8: a rel32 field follows
    kX64Rex = 2,           // 40..4F: a REX prefix, the opcode follows
    kX64ModRm = 4,         // an opcode of kModRmOpcodes
    kX64Escape = 8,        // 0F: the second opcode byte follows
    kX64EscapedModRm = 16  // a second opcode byte of kEscapedOpcodes
};

inline constexpr uint8_t kX64ModRmOpcodes[] = {0x8B, 0x8D, 0x89, 0x3B, 0x39, 0x03, 0x85, 0xFF, 0x83, 0x63};
inline constexpr uint8_t kX64EscapedOpcodes[] = {0x10, 0x11, 0x28, 0x29, 0x6F, 0x7F, 0x2E, 0x2F, 0x54,
                                                 0x57, 0x58, 0x59, 0x5C, 0x5E, 0xB6, 0xB7, 0x6E, 0x7E,
                                                 0xD6, 0xEF, 0xDB, 0xEB, 0xFE, 0xD4, 0xFA, 0xFB, 0xAF};

// The two opcode sets as 256-bit sets (a quarter of a byte table in the stubs).
using X64OpcodeSet = std::array<uint32_t, 8>;
template <size_t N>
constexpr X64OpcodeSet make_x64_opcode_set(const uint8_t (&opcodes)[N]) {
    X64OpcodeSet set{};
    for (uint8_t b : opcodes) set[b >> 5] |= 1u << (b & 31);
    return set;
}
inline constexpr X64OpcodeSet kX64ModRmSet = make_x64_opcode_set(kX64ModRmOpcodes);
inline constexpr X64OpcodeSet kX64EscapedSet = make_x64_opcode_set(kX64EscapedOpcodes);
inline bool x64_in(const X64OpcodeSet& set, uint32_t b) { return (set[b >> 5] >> (b & 31)) & 1; }

// The field of a form starting at p (p < limit = block size - 4), or 0 when none starts there.
inline uint32_t x64_field_at(const uint8_t* data, uint32_t p, uint32_t limit) {
    uint32_t b = data[p];
    if (b == 0xE8) return p + 1;
    uint32_t op = p;
    if ((b & 0xF0) == 0x40) b = data[++op];  // REX
    uint32_t modrm = op + 1;
    if (!x64_in(kX64ModRmSet, b)) {
        if (b != 0x0F || !x64_in(kX64EscapedSet, data[op + 1])) return 0;
        modrm = op + 2;
    }
    if ((data[modrm] & 0xC7) != 0x05 || modrm + 1 > limit) return 0;
    return modrm + 1;
}

// The next field of a scan at pos in data[0, size), or 0 when there is none; pos moves on past
// the form's start (the field's end is the caller's to skip to). The scan tries every position
// in turn, so encoder and decoder, which call it on bytes that neither has changed (every byte
// it looks at lies before the field it reports), find the same fields. Every form has a key
// byte, its E8 or its ModRM, within its first four bytes, and a key is E8 or mod 00 r/m 101:
// so the scan skips to the next key and tries the three positions before it and the key's own. (The byte code tries every position; the tests hold the two to
// the same fields.)
inline uint32_t x64_next_field(const uint8_t* data, uint32_t size, uint32_t& pos) {
    if (size < 5) return 0;
    const uint32_t limit = size - 4;  // the last position a field may start at
    while (pos < limit) {
        uint32_t key = pos;
        while (key < size && data[key] != 0xE8 && (data[key] & 0xC7) != 0x05) ++key;
        if (key >= size) return 0;
        for (uint32_t p = key - pos >= 3 ? key - 3 : pos; p <= key && p < limit; ++p) {
            if (const uint32_t field = x64_field_at(data, p, limit)) {
                pos = p + 1;
                return field;
            }
        }
        pos = key + 1;
    }
    return 0;
}

}  // namespace zup
