/*
 * Runs the filter machine on small blocks in its memory and compares output, registers and flags
 * with values worked out by hand. Byte code tests build a program with VmAssembler, and ProgramRun
 * prepares it, places the block and hands back the filtered bytes. Tests of the standard filters
 * use no byte code: Standard sets the block and registers directly, runs one filter by its kind
 * and finds the output through two words in the global area, the length at 0x1C and the position
 * at 0x20. In both helpers the memory has to be ensured before the block is copied in.
 */
#include "codec/filters/filter_machine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lz_stream_writer.h"
#include "unpack_test_util.h"

namespace zup {
namespace {

using test::VmAssembler;

// A number starts with two bits that choose its form: 00 has 4 more bits, 01 has 8, 10 has 16 and
// 11 has 32. In the 01 form, four leading zero bits mean that the next 8 bits are the low byte of
// a negative value: 01 0000 1111 0001 takes 14 bits and gives 0xFFFFFFF1.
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
        // More bits follow the number, so a reader that takes too many gets a wrong value or
        // position instead of running into the end of the data.
        w.put(0x5555, 16);
        BitReader r;
        const auto bytes = w.bytes();
        r.load(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(FilterMachine::read_vm_number(r), c.value);
        EXPECT_EQ(r.bit_position(), c.consumed);
    }
    // The 32-bit form is 34 bits long with its selector, too wide for Case::bits, so it is written
    // in two parts here.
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
    // The program finds its block through these values: R3 holds the address of the global area,
    // R4 the block length, and the word at 0x1C of the global data the length again. That last
    // word is also the length of the output unless the program rewrites it, which is why a program
    // that does nothing gives its block back.
    explicit ProgramRun(const std::vector<uint8_t>& code, std::vector<uint8_t> block = {1, 2, 3, 4}) {
        machine.ensure_memory();
        machine.prepare_program(code.data(), uint32_t(code.size()), program);
        machine.set_memory(0, block.data(), uint32_t(block.size()));
        program.init_regs[3] = FilterMachine::kGlobalAddress;
        program.init_regs[4] = uint32_t(block.size());
        program.global_data.resize(0x40);
        const uint32_t length = uint32_t(block.size());
        std::memcpy(&program.global_data[0x1C], &length, 4);
    }
    std::vector<uint8_t> execute() {
        machine.execute_program(program);
        // Copies the bytes out, so a later run on the same machine cannot change a result the test
        // already holds.
        return std::vector<uint8_t>(program.filtered_data,
                                    program.filtered_data + program.filtered_size);
    }
};

// Flipping one bit of the first byte breaks the check. The program must then shrink to one
// instruction and leave the block alone; had the MOV run, the output would be 0x99, 0, 0, 0.
TEST(FilterMachine, BadCheckByteGivesALoneRet) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmMov, true, false);
    a.mem(0);
    a.imm(0x99);
    std::vector<uint8_t> code = a.code();
    code[0] ^= 1;
    ProgramRun run(code);
    EXPECT_EQ(run.program.instruction_count, 1u);
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

// PUSHA stores R0..R7 downwards from the stack top (R0 highest, R7 as it was lowest); POPA
// loads all eight back, R7 included.
TEST(FilterMachine, PushaPopaRestoreAllRegisters) {
    VmAssembler a;
    a.no_static_data();
    // Stops before R7, which is the stack pointer; giving it a value here would move the place
    // PUSHA writes to.
    for (uint32_t r = 0; r < 7; ++r) {  // Rr = 0x10 + r
        a.opcode(kVmMov, true, false);
        a.reg(r);
        a.imm(0x10 + r);
    }
    a.opcode(kVmPusha, false);
    // Overwrites the registers between the two instructions, so the old values can only come back
    // from the stack in memory.
    for (uint32_t r = 0; r < 7; ++r) {  // Rr = 0x22
        a.opcode(kVmMov, true, false);
        a.reg(r);
        a.imm(0x22);
    }
    a.opcode(kVmPopa, false);
    a.opcode(kVmMov, true, false);  // [0] = R1
    a.mem(0);
    a.reg(1);
    ProgramRun run(a.code(), std::vector<uint8_t>(8, 0));
    const auto out = run.execute();
    EXPECT_EQ(out[0], 0x11);
    for (uint32_t r = 0; r < 7; ++r) EXPECT_EQ(run.machine.reg(int(r)), 0x10 + r) << "R" << r;
    EXPECT_EQ(run.machine.reg(7), FilterMachine::kStackTop);
    // Rn lies at the stack top minus 4 * (n + 1): R0 at -4, R6 at -28 and R7 at -32. The words are
    // still there after POPA, which moves R7 back but does not clear them.
    EXPECT_EQ(run.machine.read32(FilterMachine::kStackTop - 4), 0x10u);
    EXPECT_EQ(run.machine.read32(FilterMachine::kStackTop - 28), 0x16u);
    EXPECT_EQ(run.machine.read32(FilterMachine::kStackTop - 32), FilterMachine::kStackTop);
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
    // The four bytes go to 0x3FFFE..0x40001, low byte first, so the last two lie beyond 0x40000.
    // The store must neither wrap round to address 0 nor be cut short.
    a.opcode(kVmMov, true, false);  // 32-bit store at 0x3FFFE uses the spare bytes
    a.mem(0x3FFFE);
    a.imm(0x11223344);
    // The flags come from the 32-bit result 0x100, which is not zero, so Z stays clear although
    // the stored byte is 0. This has to be the last computing instruction, since flags() is read
    // after the run.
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

constexpr uint32_t kC = 1;            // carry
constexpr uint32_t kZ = 2;            // zero
constexpr uint32_t kS = 0x80000000;  // sign

// Whether the opcode carries a byte-mode bit in the byte code.
bool has_byte_mode_bit(uint32_t op) {
    // This has to agree with how the machine reads byte code. A bit too many or too few would
    // shift everything behind it, and the operands and later instructions would decode as
    // something else.
    switch (op) {
        case kVmMovzx: case kVmMovsx:
        case kVmJz: case kVmJnz: case kVmJmp: case kVmJs: case kVmJns: case kVmJb: case kVmJbe:
        case kVmJa: case kVmJae: case kVmPush: case kVmPop: case kVmCall: case kVmRet:
        case kVmPusha: case kVmPopa: case kVmPushf: case kVmPopf: case kVmNop:
            return false;
        default:
            return true;
    }
}

// Sets the flags (PUSH imm, POPF), then R0 = x and R1 = y (MOVs leave the flags alone).
void load_machine(VmAssembler& a, uint32_t flags, uint32_t x, uint32_t y) {
    // Emits exactly four instructions, numbered 0 to 3. The jump and call tests count their
    // targets from that, so an added instruction here would shift all of them.
    a.no_static_data();
    a.opcode(kVmPush, false);
    a.imm(flags);
    a.opcode(kVmPopf, false);
    for (uint32_t r = 0; r < 2; ++r) {
        a.opcode(kVmMov, true, false);
        a.reg(r);
        a.imm(r == 0 ? x : y);
    }
}

// Every computing instruction once or more, on registers R0 and R1: the results and flags by
// hand from the instruction set. Flags follow the 32-bit result even in byte mode (only the
// low byte is stored); INC and DEC leave C clear; MOVs, NOT, MUL and DIV leave the flags.
TEST(FilterMachine, InstructionResultsAndFlags) {
    struct Case {
        uint32_t op;
        bool byte_mode;
        uint32_t flags_in, x, y;
        uint32_t r0, r1, flags;
    };
    // Three rows traced: byte ADD of 0x20 to 0xF0 gives 0x110, so 0x10 is stored and no flag is
    // set. ADC of 0xFFFFFFFF to itself with C set gives 0xFFFFFFFF again, equal to the first
    // operand, and must still count as a carry. SHL of 0x40000000 by 2 pushes bit 30 out last, so
    // C is set together with Z.
    const Case cases[] = {
        {kVmMov, false, kC, 1, 0xAABBCCDD, 0xAABBCCDD, 0xAABBCCDD, kC},
        {kVmMov, true, 0, 0x11223344, 0xAABBCCDD, 0x112233DD, 0xAABBCCDD, 0},
        {kVmMovzx, false, 0, 0xFFFFFFFF, 0x1280, 0x80, 0x1280, 0},
        {kVmMovsx, false, kZ, 0, 0x1280, 0xFFFFFF80, 0x1280, kZ},
        {kVmXchg, false, 0, 1, 2, 2, 1, 0},
        {kVmXchg, true, 0, 0x11223344, 0x55667788, 0x11223388, 0x55667744, 0},
        {kVmCmp, false, 0, 5, 7, 5, 7, kC | kS},
        {kVmCmp, false, kC, 7, 7, 7, 7, kZ},
        {kVmAdd, false, 0, 0xFFFFFFFF, 1, 0, 1, kZ},  // Z alone, the carry not shown
        {kVmAdd, false, 0, 0xFFFFFFFF, 2, 1, 2, kC},
        {kVmAdd, false, kC, 0x7FFFFFFF, 1, 0x80000000, 1, kS},
        {kVmAdd, true, 0, 0x123456F0, 0x20, 0x12345610, 0x20, 0},
        {kVmSub, false, 0, 3, 3, 0, 3, kZ},
        {kVmSub, false, 0, 0, 1, 0xFFFFFFFF, 1, kC | kS},
        {kVmSub, true, 0, 0x1200, 1, 0x12FF, 1, kC | kS},
        {kVmInc, false, kC, 0xFFFFFFFF, 0, 0, 0, kZ},
        {kVmInc, true, 0, 0xAB00FF, 0, 0xAB0000, 0, 0},
        {kVmDec, false, kC, 0, 0, 0xFFFFFFFF, 0, kS},
        {kVmNeg, false, 0, 0, 0, 0, 0, kZ},
        {kVmNeg, false, 0, 1, 0, 0xFFFFFFFF, 0, kC | kS},
        {kVmAdc, false, kC, 5, 5, 11, 5, 0},
        {kVmAdc, false, kC, 0xFFFFFFFF, 0, 0, 0, kZ},
        {kVmAdc, false, kC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, kC | kS},
        {kVmAdc, false, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, kC | kS},
        {kVmSbb, false, kC, 5, 3, 1, 3, 0},
        {kVmSbb, false, kC, 0, 0, 0xFFFFFFFF, 0, kC | kS},
        {kVmSbb, false, 0, 9, 9, 0, 9, kZ},
        {kVmMul, false, kZ, 0x10000, 0x10001, 0x10000, 0x10001, kZ},
        {kVmDiv, false, kC, 100, 7, 14, 7, kC},
        {kVmXor, false, kC, 0xF0F0, 0xFF00, 0x0FF0, 0xFF00, 0},
        {kVmAnd, false, 0, 0x80000001, 0x80000000, 0x80000000, 0x80000000, kS},
        {kVmOr, false, kC, 0, 0, 0, 0, kZ},
        {kVmTest, false, 0, 0xF0, 0x0F, 0xF0, 0x0F, kZ},
        {kVmNot, false, kC, 0x0F0F0F0F, 0, 0xF0F0F0F0, 0, kC},
        {kVmNot, true, 0, 0x11223344, 0, 0x112233BB, 0, 0},
        {kVmShl, false, 0, 0x80000001, 1, 2, 1, kC},  // C: the last bit shifted out
        {kVmShl, false, 0, 0x40000000, 2, 0, 2, kZ | kC},
        {kVmShr, false, 0, 0x80000003, 1, 0x40000001, 1, kC},
        {kVmShr, false, kC, 0x80000000, 4, 0x08000000, 4, 0},
        {kVmSar, false, 0, 0x80000000, 4, 0xF8000000, 4, kS},
        {kVmSar, false, 0, 0x80000004, 3, 0xF0000000, 3, kS | kC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.op << (c.byte_mode ? " byte" : "")
                                        << " x=" << std::hex << c.x << " y=" << c.y);
        VmAssembler a;
        load_machine(a, c.flags_in, c.x, c.y);
        a.opcode(c.op, has_byte_mode_bit(c.op), c.byte_mode);
        a.reg(0);
        // These four take one operand. A second one would be read as the start of the next
        // instruction.
        if (c.op != kVmInc && c.op != kVmDec && c.op != kVmNeg && c.op != kVmNot) a.reg(1);
        ProgramRun run(a.code());
        run.execute();
        EXPECT_EQ(run.machine.reg(0), c.r0);
        // R1 is checked as well, to show that the source operand is left alone; only the XCHG rows
        // expect it to change.
        EXPECT_EQ(run.machine.reg(1), c.r1);
        EXPECT_EQ(run.machine.flags(), c.flags);
    }
}

// Each jump on each flag: JMP +2 skips the MOV R0, 1 when taken.
TEST(FilterMachine, JumpsTakenOnTheirFlags) {
    const uint32_t flag_sets[] = {0, kC, kZ, kS, kC | kZ};
    struct Case {
        uint32_t op;
        const char* taken;  // per flag set above
    };
    // Character i belongs to flag_sets[i], in the order 0, C, Z, S, C and Z. JBE, for example, is
    // 01101: taken with C, with Z and with both, but not with no flags or with S alone.
    const Case cases[] = {
        {kVmJmp, "11111"}, {kVmJz, "00101"}, {kVmJnz, "11010"}, {kVmJs, "00010"},
        {kVmJns, "11101"}, {kVmJb, "01001"}, {kVmJbe, "01101"}, {kVmJa, "10010"},
        {kVmJae, "10110"},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "opcode " << c.op << " flags " << flag_sets[i]);
            VmAssembler a;
            load_machine(a, flag_sets[i], 0, 0);  // instructions 0..3
            a.opcode(c.op, false);                // 4
            a.imm(2);                             // to 6, the closing RET
            a.opcode(kVmMov, true, false);        // 5
            a.reg(0);
            a.imm(1);
            ProgramRun run(a.code());
            run.execute();
            // R0 starts as 0 from load_machine, so it is still 0 when the jump skipped the MOV and
            // 1 when it did not.
            EXPECT_EQ(run.machine.reg(0), c.taken[i] == '1' ? 0u : 1u);
            EXPECT_EQ(run.machine.flags(), flag_sets[i]);
        }
    }
}

// PUSH and POP through the stack in memory, CALL and RET back to the instruction after it.
TEST(FilterMachine, StackCallAndReturn) {
    VmAssembler a;
    load_machine(a, kC | kS, 0x1234, 0);  // 0..3
    a.opcode(kVmPush, false);       // 4
    a.reg(0);
    a.opcode(kVmPop, false);        // 5: R1 = 0x1234
    a.reg(1);
    a.opcode(kVmCall, false);       // 6: to 9
    a.imm(3);
    a.opcode(kVmMov, true, false);  // 7: back here, R2 = 7
    a.reg(2);
    a.imm(7);
    // Ends the program after the return. Without it the run would fall through into the subroutine
    // at 9 a second time, now with an empty stack, and R6 would get a different value.
    a.opcode(kVmJmp, false);        // 8: past the end
    a.imm(256 + 100);
    a.opcode(kVmPushf, false);      // 9: the flags as they are to R5
    a.opcode(kVmPop, false);        // 10
    a.reg(5);
    a.opcode(kVmMov, true, false);  // 11: R6 = the stack top, the return address under it
    a.reg(6);
    a.reg(7);
    a.opcode(kVmRet, false);        // 12
    ProgramRun run(a.code());
    run.execute();
    EXPECT_EQ(run.machine.reg(1), 0x1234u);
    EXPECT_EQ(run.machine.reg(2), 7u);
    EXPECT_EQ(run.machine.reg(5), kC | kS);
    EXPECT_EQ(run.machine.reg(6), FilterMachine::kStackTop - 4);
    // The return address is the number of an instruction, 7, not an offset in the byte code. It
    // can still be read here because RET moves R7 and leaves the word in memory.
    EXPECT_EQ(run.machine.read32(FilterMachine::kStackTop - 4), 7u);
    EXPECT_EQ(run.machine.reg(7), FilterMachine::kStackTop);
}

// The program moves its own output to 0x3FFF0 with a length of 0x10, which ends at exactly
// 0x40000. Touching the end of the memory is already enough to get an empty result.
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
    a.imm(256 + 1000);  // absolute target 1000
    a.opcode(kVmMov, true, false);
    a.mem(0);
    a.imm(0x55);
    ProgramRun run(a.code());
    // Leaving by a jump is a normal end: the block is still the output, and the MOV, which would
    // have made it 0x55, 0, 0, 0, has not run.
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

// An endless loop exhausts the budget; the program is then a lone RET for every later run.
TEST(FilterMachine, EndlessLoopIsDisabled) {
    VmAssembler a;
    a.no_static_data();
    a.opcode(kVmInc, true, true);
    a.mem(0);
    a.opcode(kVmJmp, false);
    // A small backward distance is stored as 16 minus the distance, so 15 means -1: from the JMP
    // at 1 back to the INC at 0.
    a.imm(8 + 7);  // one instruction back
    ProgramRun run(a.code());
    EXPECT_FALSE(run.machine.run_code(run.program.code.data(), run.program.instruction_count));
    // The loop has been counting up byte 0, so the block is written afresh before each execute.
    // The first execute exhausts the budget and puts the RET in place; the second must then leave
    // the block as it is.
    run.machine.set_memory(0, std::vector<uint8_t>{1, 2, 3, 4}.data(), 4);
    run.execute();
    EXPECT_EQ(run.program.code[0].opcode, uint32_t(kVmRet));
    run.machine.set_memory(0, std::vector<uint8_t>{1, 2, 3, 4}.data(), 4);
    EXPECT_EQ(run.execute(), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST(FilterMachine, StaticDataFollowsTheGlobalData) {
    VmAssembler a;
    a.static_data({0xAB, 0xCD});
    // The global data takes 0x40 bytes, so 0xAB lies at offset 0x40 and 0xCD at 0x41. Byte mode
    // replaces only the first byte of the block and keeps 2, 3, 4.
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
    // The length and position words are set to the block itself, so a filter that declines to work
    // leaves the block as the output. R4 holds the block length and R6 the offset of the block in
    // the file; what R0 and R1 mean depends on the filter.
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
        // Read after the filter has run, because it may change the place or length of its output:
        // case escape turns five bytes into three.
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
    // The position of the field plus the offset is taken off the field: at position 1 a 5 becomes
    // 4. A negative field gets 0x1000000 added only if field plus position is not negative: -5
    // with position 1 and offset 10 gives 6, so 0xFFFFFFFB becomes 0x00FFFFFB, while -3 at offset
    // 0 gives -2 and stays.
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
        for (uint32_t pos = 0; pos + 4 < m.size();) {
            const uint8_t marker = m[pos++];
            if (marker != 0xE8 && !(jumps && marker == 0xE9)) continue;
            int32_t field = 0;
            std::memcpy(&field, &m[pos], 4);
            const uint32_t here = pos + offset;
            uint32_t value = uint32_t(field);
            if (field < 0) {
                if (int32_t(uint32_t(field) + here) >= 0) value = uint32_t(field) + 0x1000000;
            } else if (field < 0x1000000) {
                value = uint32_t(field) - here;
            }
            std::memcpy(&m[pos], &value, 4);
            // Steps over the field just handled, so an E8 or E9 inside it does not count as a
            // marker. A search by eight bytes has to skip it in the same way.
            pos += 4;
        }
        return m;
    };
    uint32_t seed = 12345;
    // The fixed seed gives the same blocks on every run. The upper half is used because the low
    // bits of such a generator repeat after a short period.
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
                // A positive field is converted only below 0x1000000, that is with a top byte of
                // 0, which random bytes would seldom give.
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

// Each output byte is the previous one of its channel minus the input byte, starting from 0. The
// input holds the channels one after another and the output interleaves them: with two channels,
// 1, 2 give 255, 253 at positions 0 and 2, and 3, 4 give 253, 249 at 1 and 3.
TEST(StandardFilter, Delta) {
    EXPECT_EQ(Standard({1, 1, 1}, 1).run(kFilterDelta), std::vector<uint8_t>({255, 254, 253}));
    EXPECT_EQ(Standard({1, 2, 3, 4}, 2).run(kFilterDelta),
              std::vector<uint8_t>({255, 253, 253, 249}));
    // A channel count far beyond the block does not spin.
    Standard huge({1, 2, 3}, 0xFFFFFFFF);
    EXPECT_EQ(huge.run(kFilterDelta), std::vector<uint8_t>({255, 254, 253}));
}

// 2 is the escape byte: before a letter it takes 0x20 off, so 0x61 becomes 0x41, and a doubled 2
// stands for one plain 2.
TEST(StandardFilter, CaseEscape) {
    EXPECT_EQ(Standard({2, 0x61, 2, 2, 0x62}).run(kFilterCaseEscape),
              std::vector<uint8_t>({0x41, 2, 0x62}));
}

// The width is R0 - 3, here 6. Each of the three channels first decodes to 255, 254; then the
// middle byte of each pixel is added to its two neighbours, so 255 + 255 gives 254 and 254 + 254
// gives 252, modulo 256.
TEST(StandardFilter, RgbImage) {
    // Width as large as the block: only the previous byte of the channel predicts.
    EXPECT_EQ(Standard({1, 1, 1, 1, 1, 1}, 6 + 3, 0).run(kFilterRgbImage),
              std::vector<uint8_t>({254, 255, 254, 252, 254, 252}));
    // Registers that would address outside the memory leave the block unprocessed.
    for (uint32_t r0 : {0u, 2u, 0x80000000u, 0x7FFFFFFFu}) {
        for (uint32_t r1 : {0u, 0x80000000u, 0xFFFFFFF0u}) {
            Standard s(std::vector<uint8_t>(0x1000, 7), r0, r1);
            // Only the length is checked: it must still be the one the constructor set, whatever
            // the registers hold.
            EXPECT_EQ(s.run(kFilterRgbImage).size(), 0x1000u);
        }
    }
}

// With two channels each byte is the first of its own channel and is predicted as 0, so 0 - 0x10
// gives 0xF0 and 0 - 0x20 gives 0xE0.
TEST(StandardFilter, AudioFirstSampleIsTheNegatedByte) {
    const auto out = Standard({0x10, 0x20}, 2).run(kFilterAudio);
    EXPECT_EQ(out, std::vector<uint8_t>({0xF0, 0xE0}));
}

TEST(StandardFilter, Ia64BranchTargetsLoseTheBundleNumber) {
    std::vector<uint8_t> block(32, 0);
    block[0] = 0x10;  // template 16: slot 2 may branch
    auto set_bits = [&](uint32_t bit, uint32_t count, uint32_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t b = bit + i;
            if ((value >> i) & 1) block[b / 8] |= uint8_t(1 << (b % 8));
        }
    };
    // A bundle is 5 template bits and three slots of 41 bits, so slot 2 starts at bit 87. Its
    // 4-bit opcode is then at bits 124 to 127 and the 20-bit target at 100 to 119.
    const uint32_t p = 41 * 2 + 5;
    set_bits(p + 37, 4, 5);
    set_bits(p + 13, 20, 0x12345);
    std::vector<uint8_t> expected = block;
    // set_bits can only turn bits on, so the expected field is rewritten bit by bit, clearing
    // first. The offset 0x20 makes this bundle number 2 (0x20 / 16), and 0x12345 becomes 0x12343.
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t b = p + 13 + i;
        expected[b / 8] = uint8_t((expected[b / 8] & ~(1 << (b % 8))) |
                                  ((((0x12345 - 2) >> i) & 1) << (b % 8)));
    }
    EXPECT_EQ(Standard(block, 0, 0, 0x20).run(kFilterIa64Branch), expected);
}

}  // namespace
}  // namespace zup
