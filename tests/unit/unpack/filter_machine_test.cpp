/*
 * Runs small byte code programs and the built-in filters on a FilterMachine and compares the
 * resulting bytes, registers and flags. ProgramRun takes assembled code through prepare_program
 * and execute_program, while Standard sets the registers by hand and calls run_standard_filter.
 * Both put the block at address 0 and its length at kGlobalAddress + 0x1C, and both call
 * ensure_memory before they store anything. The word at kGlobalAddress + 0x20 holds the start of
 * the output, so a program or filter can move or resize its result through these two words.
 */
#include "codec/filters/filter_machine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lz_stream_writer.h"
#include "unpack_test_util.h"

namespace zup {
namespace {

using test::VmAssembler;

// Two selector bits choose the form: 00 takes 4 more bits, 01 takes 8, 10 takes 16 and 11 takes
// 32. In the 01 form a zero high nibble means a small negative number: 0000 is followed by 1111
// 0001, which gives 0xFFFFFFF1 after 14 bits.
TEST(FilterMachine, ReadVmNumberForms) {
    struct Case {
        uint32_t bits;
        int width;
        uint32_t value;
        int consumed;
    };
    const Case cases[] = {
        {0b00'1010, 6, 10, 6},
        {0b01'1010'0101, 10, 0xA5, 10},
        {0b01'0000'1111'0001, 14, 0xFFFFFFF1, 14},
        {(0b10u << 16) | 0xBEEF, 18, 0xBEEF, 18},
    };
    for (const Case& c : cases) {
        test::BitWriter w;
        w.put(c.bits, c.width);
        // Bits behind the number, so the reader does not stand at the end of its data and the
        // position check shows where the number stopped.
        w.put(0x5555, 16);
        BitReader r;
        const auto bytes = w.bytes();
        r.load(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(FilterMachine::read_vm_number(r), c.value);
        EXPECT_EQ(r.bit_position(), c.consumed);
    }
    // The 11 form is 34 bits long and does not fit the 32-bit `bits` field of the table.
    test::BitWriter w;
    w.put(3, 2);
    w.put(0x12345678, 32);
    BitReader r;
    const auto bytes = w.bytes();
    r.load(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(FilterMachine::read_vm_number(r), 0x12345678u);
}

// Runs byte code on a block the way the output stage does.
struct ProgramRun {
    FilterMachine machine;
    VmProgram program;
    explicit ProgramRun(const std::vector<uint8_t>& code, std::vector<uint8_t> block = {1, 2, 3, 4}) {
        machine.ensure_memory();
        machine.prepare_program(code.data(), uint32_t(code.size()), program);
        machine.set_memory(0, block.data(), uint32_t(block.size()));
        program.init_regs[3] = FilterMachine::kGlobalAddress;
        program.init_regs[4] = uint32_t(block.size());
        // The resize must come before the memcpy below, which writes at 0x1C. The size also fixes
        // where static data starts: right behind, at offset 0x40.
        program.global_data.resize(0x40);
        const uint32_t length = uint32_t(block.size());
        std::memcpy(&program.global_data[0x1C], &length, 4);
    }
    // Does not load the block again. A second call works on what the first left in memory unless
    // the test calls set_memory in between.
    std::vector<uint8_t> execute() {
        machine.execute_program(program);
        return std::vector<uint8_t>(program.filtered_data,
                                    program.filtered_data + program.filtered_size);
    }
};

TEST(FilterMachine, BadCheckByteGivesALoneRet) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);
    a.mem(0);
    a.imm(0x99);
    std::vector<uint8_t> code = a.code();
    // The first byte checks the rest, so one flipped bit rejects the code. Had the MOV run, the
    // block would start with 0x99.
    code[0] ^= 1;
    ProgramRun run(code);
    EXPECT_EQ(run.program.instruction_count, 1u);
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST(FilterMachine, PushaPopaRestoreAllRegisters) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);  // R1 = 0x11
    a.reg(1);
    a.imm(0x11);
    a.opcode(kVmPusha, false);
    a.opcode(kVmMov, true, false);  // R1 = 0x22
    a.reg(1);
    a.imm(0x22);
    a.opcode(kVmPopa, false);
    a.opcode(kVmMov, true, false);  // [0] = R1
    a.mem(0);
    a.reg(1);
    ProgramRun run(a.code(), std::vector<uint8_t>(8, 0));
    const auto out = run.execute();
    EXPECT_EQ(out[0], 0x11);
    // POPA must also leave the stack pointer, R7, where it was before PUSHA.
    EXPECT_EQ(run.machine.reg(7), FilterMachine::kStackTop);
}

TEST(FilterMachine, ArithmeticEdgeCases) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);  // [0] = 7
    a.mem(0);
    a.imm(7);
    a.opcode(kVmDiv, true, false);  // [0] /= 0 leaves 7
    a.mem(0);
    a.imm(0);
    a.opcode(kVmMov, true, false);  // 32-bit store at 0x3FFFE uses the spare bytes
    // The store covers 0x3FFFE to 0x40001, low byte first: 0x44 lands at 0x3FFFE and 0x11 at
    // 0x40001.
    a.mem(0x3FFFE);
    a.imm(0x11223344);
    // Kept as the last instruction so that flags() still shows its effect.
    a.opcode(kVmInc, true, true);  // byte-mode INC of 0xFF: stores 0, flags 0
    a.mem(5);
    ProgramRun run(a.code(), {0, 0, 0, 0, 0, 0xFF});
    const auto out = run.execute();
    EXPECT_EQ(out, std::vector<uint8_t>({7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run.machine.flags(), 0u);
    const uint8_t* mem = run.machine.memory();
    EXPECT_EQ(mem[0x3FFFE], 0x44);
    EXPECT_EQ(mem[0x40001], 0x11);
}

// The program asks for 0x10 bytes from 0x3FFF0, which end exactly at 0x40000. Touching that end
// already counts as out of range and gives an empty result.
TEST(FilterMachine, OutputReachingTheMemoryEndIsEmpty) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);
    a.mem(FilterMachine::kGlobalAddress + 0x20);
    a.imm(0x3FFF0);
    a.opcode(kVmMov, true, false);
    a.mem(FilterMachine::kGlobalAddress + 0x1C);
    a.imm(0x10);
    ProgramRun run(a.code());
    EXPECT_TRUE(run.execute().empty());
}

TEST(FilterMachine, JumpPastTheEndEndsTheProgram) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmJmp, false);
    // Operands from 256 up are absolute instruction numbers plus 256. Number 1000 lies far behind
    // this short program, so the MOV is skipped and the block stays as it was.
    a.imm(256 + 1000);  // absolute target 1000
    a.opcode(kVmMov, true, false);
    a.mem(0);
    a.imm(0x55);
    ProgramRun run(a.code());
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

// An endless loop exhausts the budget; the program is then a lone RET for every later run.
TEST(FilterMachine, EndlessLoopIsDisabled) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmInc, true, true);
    a.mem(0);
    a.opcode(kVmJmp, false);
    a.imm(8 + 7);  // one instruction back
    ProgramRun run(a.code());
    // Called directly to see the false that reports the spent budget. The loop has been
    // incrementing byte 0, so the block is loaded again before each execute().
    EXPECT_FALSE(run.machine.run_code(run.program.code.data(), run.program.instruction_count));
    run.machine.set_memory(0, std::vector<uint8_t>{1, 2, 3, 4}.data(), 4);
    run.execute();
    EXPECT_EQ(run.program.code[0].opcode, uint32_t(kVmRet));
    run.machine.set_memory(0, std::vector<uint8_t>{1, 2, 3, 4}.data(), 4);
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

// Static data begins at global offset 0x40, so offset 0x41 is its second byte, 0xCD. The move is
// in byte mode and leaves the other three bytes of the block alone.
TEST(FilterMachine, StaticDataFollowsTheGlobalData) {
    VmAssembler a;
    a.static_data({0xAB, 0xCD});
    a.opcode(kVmMov, true, true);
    a.mem(0);
    a.mem(FilterMachine::kGlobalAddress + 0x41);
    ProgramRun run(a.code());
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({0xCD, 2, 3, 4}));
}

TEST(FilterMachine, ByteCodeReadsPastItsEndAsZeroBits) {
    // A truncated instruction: the missing operand bits read as zero, nothing stale.
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);
    std::vector<uint8_t> code = a.code();
    ProgramRun run(code);
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

// Standard filters run on the machine memory directly.
struct Standard {
    FilterMachine machine;
    Standard(std::vector<uint8_t> block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t offset = 0) {
        machine.ensure_memory();
        machine.set_memory(0, block.data(), uint32_t(block.size()));
        machine.set_reg(0, r0);
        machine.set_reg(1, r1);
        machine.set_reg(4, uint32_t(block.size()));
        machine.set_reg(6, offset);
        machine.write32(FilterMachine::kGlobalAddress + 0x1C, uint32_t(block.size()));
        machine.write32(FilterMachine::kGlobalAddress + 0x20, 0);
    }
    std::vector<uint8_t> run(uint32_t kind) {
        machine.run_standard_filter(kind);
        // Start and length are read back after the filter because it may change them: the case
        // escape filter turns 5 bytes into 3.
        const uint32_t at = machine.read32(FilterMachine::kGlobalAddress + 0x20);
        const uint32_t n = machine.read32(FilterMachine::kGlobalAddress + 0x1C);
        return std::vector<uint8_t>(machine.memory() + at, machine.memory() + at + n);
    }
};

TEST(StandardFilter, X86CallAndJump) {
    using V = std::vector<uint8_t>;
    struct Case {
        uint32_t kind;
        V in;
        uint32_t offset;
        V out;
    };
    // A field is converted relative to its own position plus the offset. With E8 at 0 the field is
    // at 1, so 5 becomes 4. At offset 10 the position is 11: -5 + 11 is not negative, so 0x1000000
    // is added and 0xFFFFFFFB becomes 0x00FFFFFB. At offset 0, -3 + 1 stays negative and the field
    // is kept.
    const Case cases[] = {
        {kFilterX86Call, {0xE8, 5, 0, 0, 0, 0}, 0, {0xE8, 4, 0, 0, 0, 0}},
        {kFilterX86Call, {0xE9, 5, 0, 0, 0, 0}, 0, {0xE9, 5, 0, 0, 0, 0}},
        {kFilterX86CallJump, {0xE9, 5, 0, 0, 0, 0}, 0, {0xE9, 4, 0, 0, 0, 0}},
        {kFilterX86Call, {0xE8, 0, 0, 0, 1, 0}, 0, {0xE8, 0, 0, 0, 1, 0}},  // >= 0x1000000
        {kFilterX86Call, {0xE8, 0xFD, 0xFF, 0xFF, 0xFF, 0}, 0, {0xE8, 0xFD, 0xFF, 0xFF, 0xFF, 0}},
        {kFilterX86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0}, 10, {0xE8, 0xFB, 0xFF, 0xFF, 0, 0}},
        {kFilterX86Call, {0, 0xE8, 5, 0, 0}, 0, {0, 0xE8, 5, 0, 0}},  // marker in the last four
        {kFilterX86Call, {0xE8, 5, 0, 0}, 0, {0xE8, 5, 0, 0}},        // block shorter than 5
    };
    for (const Case& c : cases) {
        Standard s(c.in, 0, 0, c.offset);
        EXPECT_EQ(s.run(c.kind), c.out);
    }
}

// Longer blocks, where markers are searched eight bytes at a time: every block size from 5 to 40
// and a long one, markers dense and sparse, E9 with and without jumps, against a byte-by-byte
// reference.
TEST(StandardFilter, X86LongBlocksMatchByteByByte) {
    const auto reference = [](std::vector<uint8_t> m, uint32_t offset, bool jumps) {
        // A marker counts only with four bytes behind it. Adding 4 to `pos`, rather than
        // subtracting it from the unsigned size, also holds for blocks shorter than 4.
        for (uint32_t pos = 0; pos + 4 < m.size();) {
            const uint8_t marker = m[pos++];
            if (marker != 0xE8 && !(jumps && marker == 0xE9)) continue;
            int32_t field = 0;
            std::memcpy(&field, &m[pos], 4);
            const uint32_t here = pos + offset;
            uint32_t value = uint32_t(field);
            if (field < 0) {
                // Added as unsigned and cast afterwards, so a large sum wraps instead of
                // overflowing a signed integer.
                if (int32_t(uint32_t(field) + here) >= 0) value = uint32_t(field) + 0x1000000;
            } else if (field < 0x1000000) {
                value = uint32_t(field) - here;
            }
            std::memcpy(&m[pos], &value, 4);
            // Steps over the field, so its bytes are not taken for markers themselves.
            pos += 4;
        }
        return m;
    };
    uint32_t seed = 12345;
    // A fixed seed makes the blocks the same in every run. The upper 16 bits are returned because
    // the low bits of such a generator repeat quickly.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    std::vector<uint32_t> sizes;
    for (uint32_t n = 5; n <= 40; ++n) sizes.push_back(n);
    sizes.push_back(5000);
    for (uint32_t size : sizes) {
        for (uint32_t density : {2u, 9u, 60u}) {
            std::vector<uint8_t> block(size);
            for (uint8_t& b : block) {
                const uint32_t r = next();
                b = r % density == 0 ? uint8_t(0xE8 + (r >> 8) % 2) : uint8_t(r >> 4);
                // A zero in the top byte of a field keeps it below 0x1000000, the range that gets
                // converted. Random bytes alone would seldom reach that branch.
                if (r % 7 == 0) b = 0;  // small positive fields
            }
            for (bool jumps : {false, true}) {
                const uint32_t kind = jumps ? kFilterX86CallJump : kFilterX86Call;
                Standard s(block, 0, 0, 1000);
                ASSERT_EQ(s.run(kind), reference(block, 1000, jumps)) << size << " " << density << " " << jumps;
            }
        }
    }
}

// Each output byte is the previous one of its channel minus the input byte, modulo 256, and the
// input holds the channels one after another. With two channels, 1, 2 give 255, 253 for positions
// 0 and 2, and 3, 4 give 253, 249 for positions 1 and 3.
TEST(StandardFilter, Delta) {
    EXPECT_EQ(Standard({1, 1, 1}, 1).run(kFilterDelta), std::vector<uint8_t>({255, 254, 253}));
    EXPECT_EQ(Standard({1, 2, 3, 4}, 2).run(kFilterDelta),
              std::vector<uint8_t>({255, 253, 253, 249}));
    // A channel count far beyond the block does not spin.
    Standard huge({1, 2, 3}, 0xFFFFFFFF);
    EXPECT_EQ(huge.run(kFilterDelta), std::vector<uint8_t>({255, 254, 253}));
}

// Byte 2 is the escape: 2, 0x61 gives 0x61 - 0x20 = 0x41, and 2, 2 gives a plain 2. Other bytes
// are copied.
TEST(StandardFilter, CaseEscape) {
    EXPECT_EQ(Standard({2, 0x61, 2, 2, 0x62}).run(kFilterCaseEscape),
              std::vector<uint8_t>({0x41, 2, 0x62}));
}

// R0 is the width plus 3. Each channel first decodes 1, 1 to 255, 254; then the middle channel is
// added to the other two modulo 256, so 255 + 255 gives 254 and 254 + 254 gives 252.
TEST(StandardFilter, RgbImage) {
    // Width as large as the block: only the previous byte of the channel predicts.
    EXPECT_EQ(Standard({1, 1, 1, 1, 1, 1}, 6 + 3, 0).run(kFilterRgbImage),
              std::vector<uint8_t>({254, 255, 254, 252, 254, 252}));
    // Registers that would address outside the memory leave the block unprocessed.
    for (uint32_t r0 : {0u, 2u, 0x80000000u, 0x7FFFFFFFu}) {
        for (uint32_t r1 : {0u, 0x80000000u, 0xFFFFFFF0u}) {
            Standard s(std::vector<uint8_t>(0x1000, 7), r0, r1);
            // The length word must still hold the block size, so the full 0x1000 bytes come back.
            // R0 values of 0 and 2 are below the 3 that is taken off for the width.
            EXPECT_EQ(s.run(kFilterRgbImage).size(), 0x1000u);
        }
    }
}

TEST(StandardFilter, AudioFirstSampleIsTheNegatedByte) {
    // Two channels for two bytes, so both are first samples with a prediction of 0: 0 - 0x10 is
    // 0xF0.
    const auto out = Standard({0x10, 0x20}, 2).run(kFilterAudio);
    EXPECT_EQ(out, std::vector<uint8_t>({0xF0, 0xE0}));
}

TEST(StandardFilter, Ia64BranchTargetsLoseTheBundleNumber) {
    std::vector<uint8_t> block(32, 0);
    block[0] = 0x10;  // template 16: slot 2 may branch
    // Writes the value lowest bit first and can only set bits, so it relies on the zeroed block.
    auto set_bits = [&](uint32_t bit, uint32_t count, uint32_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t b = bit + i;
            if ((value >> i) & 1) block[b / 8] |= uint8_t(1 << (b % 8));
        }
    };
    // Slot 2 starts after the 5 template bits and two 41-bit slots, at bit 87. The filter looks at
    // the 4 bits at +37 and changes the 20-bit target at +13.
    const uint32_t p = 41 * 2 + 5;
    set_bits(p + 37, 4, 5);
    set_bits(p + 13, 20, 0x12345);
    std::vector<uint8_t> expected = block;
    // The offset 0x20 is bundle 2 at 16 bytes each, so the target drops from 0x12345 to 0x12343.
    // Bits are cleared before they are set because the field already holds the old target.
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t b = p + 13 + i;
        expected[b / 8] = uint8_t((expected[b / 8] & ~(1 << (b % 8))) |
                                  ((((0x12345 - 2) >> i) & 1) << (b % 8)));
    }
    EXPECT_EQ(Standard(block, 0, 0, 0x20).run(kFilterIa64Branch), expected);
}

}  // namespace
}  // namespace zup
