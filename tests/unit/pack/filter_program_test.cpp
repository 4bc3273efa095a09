// The encoder's filter programs: recognised by the decoder as standard filters, and giving
// the same output whether the machine interprets them or runs the native filter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "base/crc32.h"
#include "codec/filters/filter_machine.h"
#include "codec/filters/filter_programs.h"
#include "codec/filters/x64_fields.h"

namespace zup {
namespace {

using Bytes = std::vector<uint8_t>;

// Ties the encoder's name for a filter program to the number the decoder gives it. The fingerprint
// test compares the two through this table, so a kind missing here is not checked.
struct KindCase {
    FilterProgramKind kind;
    uint32_t decoder_kind;
};
const KindCase kKinds[] = {{FilterProgramKind::X86Call, kFilterX86Call},
                           {FilterProgramKind::X86CallJump, kFilterX86CallJump},
                           {FilterProgramKind::Delta, kFilterDelta},
                           {FilterProgramKind::X64, kFilterX64}};

TEST(FilterProgram, FingerprintHitsTheStandardFilter) {
    for (const auto& k : kKinds) {
        // The default form must match the recorded length and CRC as well as be identified by the
        // decoder; a program changed without updating those two values fails here.
        const Bytes code = standard_filter_code(k.kind);
        EXPECT_EQ(code.size(), standard_filter_length(k.kind));
        EXPECT_EQ(crc32(code.data(), code.size()), standard_filter_crc(k.kind));
        EXPECT_EQ(FilterMachine::identify_standard_filter(code.data(), uint32_t(code.size())),
                  k.decoder_kind);
        // With false the same kind comes out as code the decoder does not recognise. The later
        // tests depend on this to force interpretation.
        const Bytes plain = standard_filter_code(k.kind, false);
        EXPECT_EQ(FilterMachine::identify_standard_filter(plain.data(), uint32_t(plain.size())),
                  uint32_t(kFilterNone));
    }
}

// Runs byte code on one block as the decoder's output stage sets it up.
Bytes run_program(FilterMachine& fm, const Bytes& code, const Bytes& block, uint8_t mask,
                  const uint32_t* regs, uint32_t offset, bool* native) {
    VmProgram prog;
    // Preparation decides how the block will run: a recognised program starts with a kVmStandard
    // instruction, anything else keeps ordinary ones. Reading the first opcode therefore tells the
    // caller which path was taken.
    fm.prepare_program(code.data(), uint32_t(code.size()), prog);
    *native = prog.instruction_count > 0 && prog.code[0].opcode == kVmStandard;
    const uint32_t len = uint32_t(block.size());
    // These are the defaults, with the block length in register 4. A set bit i in the mask
    // replaces register i from regs: 0x20 replaces only register 5, 0x03 registers 0 and 1, and
    // mask 0 never reads regs.
    uint32_t init[7] = {0, 0, 0, 0x3C000, len, 0, 0};
    for (int i = 0; i < 7; ++i)
        if (mask & (1 << i)) init[i] = regs[i];
    prog.global_data.resize(0x40);
    uint8_t* g = prog.global_data.data();
    auto put32 = [&](uint32_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) g[at + uint32_t(k)] = uint8_t(v >> (8 * k));
    };
    // The seven registers fill bytes 0 to 0x1B of the global data, just below the length at 0x1C.
    // This runs before register 6 receives the offset, so the copy at 0x18 still holds the default
    // or the caller's value.
    for (int i = 0; i < 7; ++i) put32(uint32_t(i) * 4, init[i]);
    put32(0x1C, len);
    put32(0x24, offset);
    // Overrides even a register 6 chosen through the mask; the program always starts with the
    // block's file position there.
    init[6] = offset;
    std::copy(init, init + 7, prog.init_regs);
    // The block has to be in machine memory at address 0 before execution. Each call loads its own
    // block, which lets the tests share one machine between runs.
    fm.set_memory(0, block.data(), len);
    fm.execute_program(prog);
    // Copied out, so the result outlives prog and does not change when the machine runs again.
    return Bytes(prog.filtered_data, prog.filtered_data + prog.filtered_size);
}

// Builds random bytes with E8 and E9 instructions written over them, repeatable for a given seed.
// Steps of 3 to 22 bytes are often shorter than the 5-byte instruction, so a later opcode can land
// inside an earlier field.
Bytes x86_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    // Keeps the opcode and its four field bytes inside the buffer. Sizes 3 and 5 get nothing
    // planted and stay purely random.
    for (size_t i = 0; i + 5 < n; i += 3 + rng() % 20) {
        b[i] = (rng() & 1) ? 0xE8 : 0xE9;
        int32_t v;
        switch (rng() % 4) {
            case 0: v = int32_t(rng() % 0x20000) - 0x10000; break;
            // The field sits at i + 1, so value plus position runs from 1 down to -62. That is
            // relative to the block; a nonzero file offset moves the sum away from zero.
            case 1: v = -int32_t(i) - int32_t(rng() % 64); break;  // around the file start
            case 2: v = int32_t(0x1000000 - i - rng() % 64); break;  // around the 16 MiB edge
            default: v = int32_t(rng()); break;
        }
        for (int k = 0; k < 4; ++k) b[i + 1 + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
    }
    return b;
}

TEST(FilterProgram, X86InterpretedMatchesNativeAndUndoesTheEncoder) {
    FilterMachine fm;
    fm.ensure_memory();
    const uint32_t regs[7] = {0, 0, 0, 0, 0, kX86AddressRange, 0};
    struct Case {
        uint32_t size;
        uint32_t offset;
    };
    // Size 3 cannot hold a 5-byte instruction and size 5 holds exactly one.
    const Case cases[] = {{3, 0}, {5, 0}, {100, 17}, {4096, 0x7FF000}, {kX86FilterMaxBlock, 0x123456}};
    for (bool jumps : {false, true}) {
        const auto kind = jumps ? FilterProgramKind::X86CallJump : FilterProgramKind::X86Call;
        const Bytes fast = standard_filter_code(kind);
        const Bytes slow = standard_filter_code(kind, false);
        for (const Case& c : cases) {
            // The seed does not depend on jumps, so both kinds are tried on the same input.
            const Bytes original = x86_like(c.size, c.size + c.offset);
            Bytes encoded(c.size);
            // The jumps flag must agree with the program's kind, or E9 fields would be changed by
            // one side only.
            ASSERT_TRUE(x86_encode(original.data(), c.size, c.offset, jumps, encoded.data()));
            // Each flag starts opposite to what is expected, so the checks below pass only if the
            // run really set it.
            bool native_fast = false, native_slow = true;
            const Bytes a = run_program(fm, fast, encoded, 0x20, regs, c.offset, &native_fast);
            const Bytes b = run_program(fm, slow, encoded, 0x20, regs, c.offset, &native_slow);
            EXPECT_TRUE(native_fast);
            EXPECT_FALSE(native_slow);
            EXPECT_TRUE(a == original) << "native, size " << c.size << " jumps " << jumps;
            EXPECT_TRUE(b == original) << "interpreted, size " << c.size << " jumps " << jumps;
        }
    }
}

TEST(FilterProgram, DeltaInterpretedMatchesNativeAndUndoesTheEncoder) {
    FilterMachine fm;
    fm.ensure_memory();
    const Bytes fast = standard_filter_code(FilterProgramKind::Delta);
    const Bytes slow = standard_filter_code(FilterProgramKind::Delta, false);
    struct Case {
        uint32_t size;
        uint32_t channels;
    };
    // Includes sizes that do not divide evenly: 1000 bytes in 3 channels gives the first channel
    // 334 bytes and the others 333. With 7 bytes in 7 channels each has a single byte.
    const Case cases[] = {{1, 1}, {7, 7}, {1000, 1}, {1000, 3}, {4099, 4}, {kDeltaFilterMaxBlock, 32}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        Bytes original(c.size);
        // Each channel climbs by 3 per step with noise of 0 to 3, wrapping at 256. For 3 channels,
        // byte 7 is 7 / 3 * 3 = 6 plus the noise.
        for (size_t i = 0; i < c.size; ++i) original[i] = uint8_t(i / c.channels * 3 + rng() % 4);
        Bytes encoded(c.size);
        delta_encode(original.data(), c.size, c.channels, encoded.data());
        // The delta program takes the channel count in register 0 and the block size in register
        // 1, which is why the mask passed below is 0x03.
        const uint32_t regs[7] = {c.channels, c.size, 0, 0, 0, 0, 0};
        bool native_fast = false, native_slow = true;
        const Bytes a = run_program(fm, fast, encoded, 0x03, regs, 0, &native_fast);
        const Bytes b = run_program(fm, slow, encoded, 0x03, regs, 0, &native_slow);
        EXPECT_TRUE(native_fast);
        EXPECT_FALSE(native_slow);
        EXPECT_TRUE(a == original) << "native, size " << c.size << " channels " << c.channels;
        EXPECT_TRUE(b == original) << "interpreted, size " << c.size << " channels " << c.channels;
    }
}

// Random bytes with the x86-64 forms planted in them, their fields around the edges of the
// translated range: call rel32, [REX] op ModRM disp32 and [REX] 0F op ModRM disp32, with
// ModRM bytes that are RIP-relative and some that only look alike.
Bytes x64_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    // The longest form is a REX byte, three opcode and ModRM bytes and a 4-byte field, 8 in all,
    // so it fits. Steps of 1 to 12 make forms overlap.
    for (size_t i = 0; i + 9 < n; i += 1 + rng() % 12) {
        size_t at = i;
        if (rng() % 3 == 0) b[at++] = uint8_t(0x40 + rng() % 16);
        switch (rng() % 3) {
            case 0: b[at++] = 0xE8; break;
            case 1:
                b[at++] = kX64ModRmOpcodes[rng() % sizeof kX64ModRmOpcodes];
                // Three times in four the base is 0x05, the RIP-relative pattern, with random
                // register bits put in: register 7 gives 0x3D. Otherwise the low bits are random
                // and mostly only resemble it.
                b[at++] = uint8_t((rng() % 4 ? 0x05 : rng() % 256) | (rng() % 8) << 3);
                break;
            default:
                b[at++] = 0x0F;
                b[at++] = kX64EscapedOpcodes[rng() % sizeof kX64EscapedOpcodes];
                b[at++] = uint8_t((rng() % 4 ? 0x05 : rng() % 256) | (rng() % 8) << 3);
                break;
        }
        int32_t v;
        switch (rng() % 4) {
            case 0: v = int32_t(rng() % 0x20000) - 0x10000; break;
            // Here at is already the field's own position, so value plus position is 0 down to -63
            // within the block.
            case 1: v = -int32_t(at) - int32_t(rng() % 64); break;
            case 2: v = int32_t(0x1000000 - at - rng() % 64); break;
            default: v = int32_t(rng()); break;
        }
        for (int k = 0; k < 4 && at + size_t(k) < n; ++k) b[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
    }
    return b;
}

// Machine code of this very test program (x86-64), from its text.
Bytes own_code(size_t n) {
    std::ifstream f("/proc/self/exe", std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // An unreadable or short executable gives an empty result, which the caller's size assertion
    // turns into a failure.
    if (all.size() < 0x1000 + n) return {};
    return Bytes(all.begin() + 0x1000, all.begin() + 0x1000 + long(n));
}

// The interpreted program, the native path and the encoder's own decoder all undo the
// encoder, on real code and on planted forms, at file positions around the address range's
// limits; the record sets no register.
TEST(FilterProgram, X64InterpretedMatchesNativeAndUndoesTheEncoder) {
    FilterMachine fm;
    fm.ensure_memory();
    const Bytes fast = standard_filter_code(FilterProgramKind::X64);
    const Bytes slow = standard_filter_code(FilterProgramKind::X64, false);
    const uint32_t regs[7] = {};
    struct Case {
        const char* what;
        Bytes data;
        uint32_t offset;
    };
    const Bytes code = own_code(kX86FilterMaxBlock);
    ASSERT_EQ(code.size(), kX86FilterMaxBlock);
    // Offsets place blocks against the limits: the 4099 planted bytes cross 16 MiB at block byte
    // 2000. The short case has an opcode and ModRM but only half a field.
    const Case cases[] = {
        {"own code", code, 0},
        {"own code at 16 MiB", code, 0xFF0000},
        {"own code near 2 GiB", code, 0x7F000000u - kX86FilterMaxBlock},
        {"planted", x64_like(100000, 1), 0x1234},
        {"planted at 16 MiB", x64_like(4099, 2), 0x1000000 - 2000},
        {"planted, longest block", x64_like(kX86FilterMaxBlock, 3), 0x3F0000},
        {"short", {0x8B, 0x05, 1, 0}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const uint32_t size = uint32_t(c.data.size());
        Bytes encoded(size);
        ASSERT_TRUE(x64_encode(c.data.data(), size, c.offset, encoded.data())) << c.what;
        // Without this, an encoder and decoders that all left the data alone would pass. Short
        // blocks may have nothing to translate.
        if (size > 1000) {
            EXPECT_FALSE(encoded == c.data) << c.what;
        }
        bool native_fast = false, native_slow = true;
        const Bytes a = run_program(fm, fast, encoded, 0, regs, c.offset, &native_fast);
        const Bytes b = run_program(fm, slow, encoded, 0, regs, c.offset, &native_slow);
        EXPECT_TRUE(native_fast);
        EXPECT_FALSE(native_slow);
        // x64_decode works in place, so it gets its own copy.
        Bytes ref = encoded;
        x64_decode(ref.data(), size, c.offset);
        EXPECT_TRUE(a == c.data) << "native, " << c.what;
        EXPECT_TRUE(b == c.data) << "interpreted, " << c.what;
        EXPECT_TRUE(ref == c.data) << "reference, " << c.what;
    }
}

// A form is translated when its field ends at or before the block's end and left alone when
// the field would cross it, in every form; the field holds disp + its file position.
TEST(FilterProgram, X64FieldsAtTheBlockEnd) {
    struct Case {
        Bytes prefix;  // the bytes before the field
        bool whole;    // the block holds the whole field (else its last byte is cut)
        bool translated;
    };
    const Case cases[] = {
        {{0xE8}, true, true},
        {{0xE8}, false, false},
        {{0x8B, 0x05}, true, true},
        {{0x48, 0x8D, 0x0D}, true, true},
        {{0x48, 0x8D, 0x0D}, false, false},
        {{0x0F, 0x10, 0x05}, true, true},
        {{0x44, 0x0F, 0xB6, 0x3D}, true, true},
        {{0x44, 0x0F, 0xB6, 0x3D}, false, false},
        {{0x8B, 0x45}, true, false},        // [rbp + disp8]
        {{0x0F, 0x84}, true, false},        // Jcc: not translated
        {{0x48, 0x48, 0x8B, 0x05}, true, true},
    };
    const uint32_t offset = 0x5000;
    for (const Case& c : cases) {
        Bytes block = {0x90, 0x90, 0x90};
        block.insert(block.end(), c.prefix.begin(), c.prefix.end());
        // Three filler bytes come first, so a one-byte prefix puts the field at 4.
        const uint32_t field = uint32_t(block.size());
        block.insert(block.end(), {0x10, 0x00, 0x00, 0x00});
        if (!c.whole) block.pop_back();
        const uint32_t size = uint32_t(block.size());
        Bytes enc(size);
        ASSERT_TRUE(x64_encode(block.data(), size, offset, enc.data()));
        // For E8 this is 0x10 + 4 + 0x5000 = 0x5014; an untranslated field keeps 0x10.
        const uint32_t want = c.translated ? 0x10 + field + offset : 0x10;
        uint32_t got = 0;
        for (uint32_t k = 0; k < 4 && field + k < size; ++k) got |= uint32_t(enc[field + k]) << (8 * k);
        // A cut field has no top byte in the block. Taking it from want limits the comparison to
        // the three bytes present.
        if (!c.whole) got |= want & 0xFF000000u;
        EXPECT_EQ(got, want) << "prefix " << int(c.prefix[0]) << " whole " << c.whole;
        FilterMachine fm;
        fm.ensure_memory();
        bool native = false;
        const uint32_t regs[7] = {};
        // Both forms must restore the block, including the ones the encoder left alone.
        for (bool fingerprinted : {true, false}) {
            const Bytes out = run_program(fm, standard_filter_code(FilterProgramKind::X64, fingerprinted),
                                          enc, 0, regs, offset, &native);
            EXPECT_TRUE(out == block) << "prefix " << int(c.prefix[0]) << " native " << native;
        }
    }
}

// Field values at the edges of the translated ranges, at several file positions.
TEST(FilterProgram, X86FieldTranslationIsExactAtTheEdges) {
    const uint32_t positions[] = {0, 1, 0x1000, 0xFFFFF0, 0x1000000, 0x3000000, 0x7E000000};
    for (uint32_t base : positions) {
        const uint32_t here = base + 1;  // the field after an E8 at block offset 0
        // With the field's position added, the values from -here onward give 0, -1, 0xFFFFFF and
        // 0x1000000, one on each side of both limits. The 64-bit type keeps the negation from
        // wrapping as unsigned.
        const int64_t values[] = {0, 1, -1, -int64_t(here), -int64_t(here) - 1,
                                  0x1000000 - int64_t(here) - 1, 0x1000000 - int64_t(here),
                                  0xFFFFFF, 0x1000000, INT32_MIN, INT32_MAX};
        for (int64_t v : values) {
            Bytes block = {0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90};
            for (int k = 0; k < 4; ++k) block[1 + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
            Bytes enc(block.size());
            ASSERT_TRUE(x86_encode(block.data(), uint32_t(block.size()), base, false, enc.data()));
            // Decodes in place, then compares the whole block, so a change to the trailing filler
            // bytes is caught too.
            x86_decode(enc.data(), uint32_t(enc.size()), base, false);
            EXPECT_TRUE(enc == block) << "position " << base << " value " << v;
        }
    }
}

}  // namespace
}  // namespace zup
