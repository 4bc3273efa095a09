#include "codec/filters/filter_machine.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/always_inline.h"
#include "base/byte_order.h"
#include "base/crc32.h"
#include "base/out_of_memory.h"
#include "codec/filters/x64_fields.h"

namespace zup {

static_assert(std::endian::native == std::endian::little,
              "byte-mode operands address the low byte of a register in place");

namespace {

// The bit positions matter: carry is bit 0, so ADC and SBB can use it as the number 1, and sign is
// bit 31, so masking a 32-bit result yields the flag directly.
constexpr uint32_t kFlagCarry = 1;
constexpr uint32_t kFlagZero = 2;
constexpr uint32_t kFlagSign = 0x80000000;

// Opcode properties, indexed by opcode 0..39.
constexpr uint8_t kOperandCountMask = 0x03;
constexpr uint8_t kByteModeAllowed = 0x04;
constexpr uint8_t kJump = 0x08;
constexpr uint8_t kCallOrReturn = 0x10;
// Two examples: MOV is 0x06, two operands with a byte-mode bit, and CALL is 0x11, one operand
// whose immediate is converted to an instruction index.
constexpr uint8_t kOpcodeFlags[40] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46,  // MOV .. XOR
    0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01,  // AND .. PUSH
    0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00,  // POP .. POPA
    0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00,  // PUSHF .. NOP
};

struct StandardFilterId {
    uint32_t length;
    uint32_t crc;
    uint32_t kind;
};
// Searched in this order; the first entry whose length and CRC match wins.
constexpr StandardFilterId kStandardFilters[] = {
    {53, 0xAD576887, kFilterX86Call},   {57, 0x3CD7E57E, kFilterX86CallJump},
    {120, 0x3769893F, kFilterIa64Branch}, {29, 0x0E06077D, kFilterDelta},
    {149, 0x1C2C5DC8, kFilterRgbImage}, {216, 0xBC85E701, kFilterAudio},
    {40, 0x46B9C560, kFilterCaseEscape},
    {kX64ProgramLength, kX64ProgramCrc, kFilterX64},
};

// Z when the result is 0, else its sign bit.
inline uint32_t zero_or_sign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }

}  // namespace

FilterMachine::~FilterMachine() { std::free(memory_); }

// Later calls return at once and leave the contents alone, so data placed in memory before a run
// survives the call in execute_program.
void FilterMachine::ensure_memory() {
    if (memory_ != nullptr) return;
    memory_ = static_cast<uint8_t*>(std::calloc(kMemorySize + kMemorySpare, 1));
    if (memory_ == nullptr) out_of_memory();
}

// Addresses wrap at the memory size: 0x40004 reads from 4. A read at 0x3FFFF takes its last three
// bytes from the spare area.
uint32_t FilterMachine::read32(uint32_t address) const {
    return load_le32(memory_ + (address & kMemoryMask));
}

void FilterMachine::write32(uint32_t address, uint32_t value) {
    store_le32(memory_ + (address & kMemoryMask), value);
}

void FilterMachine::set_memory(uint32_t offset, const uint8_t* data, uint32_t n) {
    // This test also keeps the subtraction below from wrapping.
    if (offset >= kMemorySize || data == memory_ + offset) return;
    if (n > kMemorySize - offset) n = kMemorySize - offset;
    if (n > 0) std::memmove(memory_ + offset, data, n);
}

// Numbers in byte code and filter records, by their top two bits:
//   00 xxxx            4-bit value (6 bits in all)
//   01 xxxxxxxx        8-bit value 16..255 (10 bits); its high nibble is not 0
//   01 0000 xxxxxxxx   0xFFFFFF00 | 8-bit value (14 bits)
//   10 + 16 bits       16-bit value
//   11 + 32 bits       32-bit value, high half first
uint32_t FilterMachine::read_vm_number(BitReader& reader) {
    // The next stream bit is bit 15 here. Peeking consumes nothing, so each case must skip exactly
    // the bits its form uses, or everything after it is misread.
    const uint32_t v = reader.peek16();
    switch (v & 0xC000) {
        case 0:
            reader.skip_bits(6);
            return (v >> 10) & 15;
        case 0x4000:
            // A value below 16 fits the 4-bit form, so a zero high nibble is free to mark small
            // negative numbers. The bits 01 0000 11111100 give 0xFFFFFFFC, which is -4.
            if ((v & 0x3C00) == 0) {
                reader.skip_bits(14);
                return 0xFFFFFF00 | ((v >> 2) & 0xFF);
            }
            reader.skip_bits(10);
            return (v >> 6) & 0xFF;
        case 0x8000:
            reader.skip_bits(2);
            return reader.read_bits(16);
        default: {
            reader.skip_bits(2);
            // Read in its own statement because the order in which the two sides of | are
            // evaluated is not fixed, and the high half comes first in the stream.
            const uint32_t high = reader.read_bits(16);
            return (high << 16) | reader.read_bits(16);
        }
    }
}

uint32_t FilterMachine::identify_standard_filter(const uint8_t* code, uint32_t size) {
    const uint32_t crc = crc32(code, size);
    for (const StandardFilterId& id : kStandardFilters) {
        if (id.crc == crc && id.length == size) return id.kind;
    }
    return kFilterNone;
}

// Operands, by their leading bits:
//   1 rrr              register Rr
//   00 + 8 bits        immediate byte (byte mode)
//   00 + number        immediate (32-bit mode)
//   01 0 rrr           memory at Rr
//   01 1 0 rrr number  memory at Rr + number
//   01 1 1 number      memory at number
void FilterMachine::decode_operand(VmOperand& op, bool byte_mode) {
    // The forms are tested from the shortest prefix to the longest, so each branch relies on the
    // earlier ones having failed.
    const uint32_t v = reader_.peek16();
    if (v & 0x8000) {
        op.kind = VmOperandKind::kRegister;
        op.value = (v >> 12) & 7;
        reader_.skip_bits(4);
    } else if ((v & 0xC000) == 0) {
        op.kind = VmOperandKind::kImmediate;
        if (byte_mode) {
            // The byte sits in bits 13 to 6, right behind the two prefix bits, hence ten bits are
            // skipped in all.
            op.value = (v >> 6) & 0xFF;
            reader_.skip_bits(10);
        } else {
            reader_.skip_bits(2);
            op.value = read_vm_number(reader_);
        }
    } else if ((v & 0x2000) == 0) {
        op.kind = VmOperandKind::kMemoryRegister;
        op.value = (v >> 10) & 7;
        // With a zero base, run_code can use one address formula for both register forms.
        op.base = 0;
        reader_.skip_bits(6);
    } else if ((v & 0x1000) == 0) {
        op.kind = VmOperandKind::kMemoryRegister;
        op.value = (v >> 9) & 7;
        reader_.skip_bits(7);
        op.base = read_vm_number(reader_);
    } else {
        op.kind = VmOperandKind::kMemory;
        reader_.skip_bits(4);
        op.base = read_vm_number(reader_);
    }
}

// Code, static data and shared_code are reset, so a VmProgram can be compiled into again;
// global_data and init_regs are left as they are. The result always ends in a RET, even for empty
// or rejected code.
void FilterMachine::prepare_program(const uint8_t* code, uint32_t size, VmProgram& program) {
    program.code.clear();
    program.static_data.clear();
    program.shared_code = nullptr;

    // Parsing stops at the loaded bytes: the reader sees zero bits past them, never stale data.
    const int32_t end = int32_t(size < kMaxCodeSize ? size : kMaxCodeSize);
    reader_.load(code, end);

    // Byte 0 is a check byte: the XOR of all the bytes after it.
    uint8_t check = 0;
    // The check runs over the full size, even where parsing stops earlier at the buffer limit.
    // Empty code fails the test below and becomes a lone RET.
    for (uint32_t i = 1; i < size; ++i) check ^= code[i];
    if (size > 0 && check == code[0]) {
        reader_.skip_bits(8);
        // A match replaces the whole program by one instruction that carries the filter kind as
        // its immediate; the byte code itself is then not parsed.
        const uint32_t kind = identify_standard_filter(code, size);
        if (kind != kFilterNone) {
            VmInstruction standard;
            standard.opcode = kVmStandard;
            standard.op1.kind = VmOperandKind::kImmediate;
            standard.op1.value = kind;
            program.code.push_back(standard);
        } else {
            // Static data: a flag bit, then number + 1 bytes (cut at the end of the code).
            if (reader_.read_bits(1)) {
                // The number 0xFFFFFFFF wraps to a count of 0, and larger counts than the code
                // holds stop at its end.
                const uint32_t n = read_vm_number(reader_) + 1;
                for (uint32_t i = 0; i < n && reader_.pos() < end; ++i) {
                    program.static_data.push_back(uint8_t(reader_.read_bits(8)));
                }
            }
            while (reader_.pos() < end) {
                VmInstruction in;
                // Opcode: 0 + 3 bits for 0..7, or 1 + 5 bits for 8..39.
                const uint32_t v = reader_.peek16();
                if ((v & 0x8000) == 0) {
                    in.opcode = v >> 12;
                    reader_.skip_bits(4);
                } else {
                    // The six bits read as 32..63, so the opcode is 8..39 and stays inside the
                    // property table. kVmStandard is 40 and therefore cannot be written in byte
                    // code.
                    in.opcode = (v >> 10) - 24;
                    reader_.skip_bits(6);
                }
                const uint8_t flags = kOpcodeFlags[in.opcode];
                // This bit must be read before the operands, because it decides whether an
                // immediate is 8 bits or a number.
                in.byte_mode = (flags & kByteModeAllowed) ? reader_.read_bits(1) != 0 : false;
                const int operands = flags & kOperandCountMask;
                if (operands > 0) decode_operand(in.op1, in.byte_mode);
                if (operands > 1) decode_operand(in.op2, in.byte_mode);
                // Jump and call targets given as immediates are relative to this instruction
                // for small values; 256 and above are absolute (+256).
                if (operands == 1 && (flags & (kJump | kCallOrReturn)) &&
                    in.op1.kind == VmOperandKind::kImmediate) {
                    // The ranges, as distances: 0..7 stay 0..7, 8..15 mean -8..-1, 16..135 mean
                    // 8..127, and 136..255 mean -128..-9. So 10 in instruction 20 jumps to 14, and
                    // 256 jumps to instruction 0. A distance that leads before the start wraps to
                    // a huge index, which run_code treats as the end of the program.
                    const uint32_t d = in.op1.value;
                    // The instruction is not in the list yet, so the current size is its own
                    // index.
                    const uint32_t index = uint32_t(program.code.size());
                    if (d >= 256) {
                        in.op1.value = d - 256;
                    } else if (d >= 136) {
                        in.op1.value = index + d - 264;
                    } else if (d >= 16) {
                        in.op1.value = index + d - 8;
                    } else if (d >= 8) {
                        in.op1.value = index + d - 16;
                    } else {
                        in.op1.value = index + d;
                    }
                }
                program.code.push_back(in);
            }
        }
    }
    // A default VmInstruction has the opcode kVmRet.
    program.code.push_back(VmInstruction{});  // the closing RET
    program.instruction_count = uint32_t(program.code.size());
}

// The output is handed back as a pointer into machine memory, not as a copy, so it must be used
// before that memory is written again.
void FilterMachine::execute_program(VmProgram& program) {
    ensure_memory();
    for (int i = 0; i < 7; ++i) regs_[i] = program.init_regs[i];
    uint32_t global = uint32_t(program.global_data.size());
    if (global > kGlobalSize) global = kGlobalSize;
    if (global > 0) std::memcpy(memory_ + kGlobalAddress, program.global_data.data(), global);
    // Static data follows the global data directly and gets only the room left: 0x1FF0 global
    // bytes leave space for 0x10 static ones.
    uint32_t stat = uint32_t(program.static_data.size());
    if (stat > kGlobalSize - global) stat = kGlobalSize - global;
    if (stat > 0) {
        std::memcpy(memory_ + kGlobalAddress + global, program.static_data.data(), stat);
    }
    // The stack top is one past the last address. The first push lowers it to 0x3FFFC, and RET
    // takes a value this high to mean an empty stack.
    regs_[7] = kStackTop;
    flags_ = 0;

    // With shared_code set, the instructions belong to the stored filter, so disabling the program
    // below reaches each invocation that uses that list. instruction_count must fit the list
    // chosen here.
    VmInstruction* code =
        program.shared_code != nullptr ? program.shared_code : program.code.data();
    if (code != nullptr && program.instruction_count > 0 &&
        !run_code(code, program.instruction_count)) {
        // An exhausted budget disables the program for every later use.
        code[0].opcode = kVmRet;
    }

    // These fields are read however the program ended, including after an exhausted budget.
    uint32_t address = read32(kGlobalAddress + kGlobalBlockAddress) & kMemoryMask;
    uint32_t size = read32(kGlobalAddress + kGlobalBlockLength) & kMemoryMask;
    // Both values are below 0x40000, so the sum cannot overflow. A block that touches the end of
    // memory, such as 0x20000 bytes at 0x20000, also becomes empty.
    if (address + size >= kMemorySize) address = size = 0;
    program.filtered_data = memory_ + address;
    program.filtered_size = size;
}

// The instruction groups run_code dispatches to. a and b point at the operands in place (a
// register, machine memory or the instruction's own immediate). Each group is called with its
// opcode as a constant, so that its own switch folds away and the interpreter stays one loop
// with one dispatch (a group switch behind a switch on the group cost a fifth of the speed).
namespace {

// In byte mode (bm) only an operand's first byte is read and written.
ZUP_ALWAYS_INLINE uint32_t load_operand(const uint8_t* p, bool bm) {
    return bm ? *p : load_le32(p);
}

ZUP_ALWAYS_INLINE void store_operand(uint8_t* p, uint32_t v, bool bm) {
    if (bm) {
        *p = uint8_t(v);
    } else {
        store_le32(p, v);
    }
}

// MOV, MOVZX, MOVSX, XCHG: no flags.
ZUP_ALWAYS_INLINE void run_move(uint32_t opcode, uint8_t* a, uint8_t* b, bool bm) {
    switch (opcode) {
        case kVmMov:
            store_operand(a, load_operand(b, bm), bm);
            break;
        case kVmMovzx:
            store_le32(a, *b);
            break;
        case kVmMovsx:
            store_le32(a, uint32_t(int32_t(int8_t(*b))));
            break;
        default: {  // XCHG
            const uint32_t x = load_operand(a, bm);
            store_operand(a, load_operand(b, bm), bm);
            store_operand(b, x, bm);
            break;
        }
    }
}

// CMP, ADD, SUB, ADC, SBB, NEG set Z, S and C; INC and DEC Z and S; MUL and DIV no flags.
ZUP_ALWAYS_INLINE void run_arithmetic(uint32_t opcode, uint8_t* a, const uint8_t* b, bool bm,
                                      uint32_t& flags) {
    switch (opcode) {
        case kVmCmp: {
            const uint32_t x = load_operand(a, bm);
            const uint32_t r = x - load_operand(b, bm);
            flags = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
            break;
        }
        case kVmAdd: {
            const uint32_t x = load_operand(a, bm);
            const uint32_t r = x + load_operand(b, bm);
            flags = r == 0 ? kFlagZero : ((r < x ? kFlagCarry : 0) | (r & kFlagSign));
            store_operand(a, r, bm);
            break;
        }
        case kVmSub: {
            const uint32_t x = load_operand(a, bm);
            const uint32_t r = x - load_operand(b, bm);
            flags = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
            store_operand(a, r, bm);
            break;
        }
        case kVmInc: {
            const uint32_t r = load_operand(a, bm) + 1;
            flags = zero_or_sign(r);
            store_operand(a, r, bm);
            break;
        }
        case kVmDec: {
            const uint32_t r = load_operand(a, bm) - 1;
            flags = zero_or_sign(r);
            store_operand(a, r, bm);
            break;
        }
        case kVmNeg: {
            const uint32_t r = 0 - load_operand(a, bm);
            flags = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
            store_operand(a, r, bm);
            break;
        }
        case kVmMul:
            store_operand(a, load_operand(a, bm) * load_operand(b, bm), bm);
            break;
        case kVmDiv: {  // by zero leaves the operand as it is
            const uint32_t y = load_operand(b, bm);
            if (y != 0) store_operand(a, load_operand(a, bm) / y, bm);
            break;
        }
        case kVmAdc: {
            const uint32_t c = flags & kFlagCarry;
            const uint32_t x = load_operand(a, bm);
            const uint32_t r = x + load_operand(b, bm) + c;
            flags = r == 0 ? kFlagZero
                           : (((r < x || (r == x && c)) ? kFlagCarry : 0) | (r & kFlagSign));
            store_operand(a, r, bm);
            break;
        }
        default: {  // SBB
            const uint32_t c = flags & kFlagCarry;
            const uint32_t x = load_operand(a, bm);
            const uint32_t r = x - load_operand(b, bm) - c;
            flags = r == 0 ? kFlagZero
                           : (((r > x || (r == x && c)) ? kFlagCarry : 0) | (r & kFlagSign));
            store_operand(a, r, bm);
            break;
        }
    }
}

// XOR, AND, OR, TEST set Z and S; NOT no flags; SHL, SHR, SAR also C, the last bit shifted out.
ZUP_ALWAYS_INLINE void run_logic(uint32_t opcode, uint8_t* a, const uint8_t* b, bool bm,
                                 uint32_t& flags) {
    switch (opcode) {
        case kVmXor: {
            const uint32_t r = load_operand(a, bm) ^ load_operand(b, bm);
            flags = zero_or_sign(r);
            store_operand(a, r, bm);
            break;
        }
        case kVmAnd: {
            const uint32_t r = load_operand(a, bm) & load_operand(b, bm);
            flags = zero_or_sign(r);
            store_operand(a, r, bm);
            break;
        }
        case kVmOr: {
            const uint32_t r = load_operand(a, bm) | load_operand(b, bm);
            flags = zero_or_sign(r);
            store_operand(a, r, bm);
            break;
        }
        case kVmTest:
            flags = zero_or_sign(load_operand(a, bm) & load_operand(b, bm));
            break;
        case kVmNot:
            store_operand(a, ~load_operand(a, bm), bm);
            break;
        case kVmShl: {
            const uint32_t x = load_operand(a, bm);
            const uint32_t y = load_operand(b, bm);
            const uint32_t r = x << (y & 31);
            flags = zero_or_sign(r) | (((x << ((y - 1) & 31)) & 0x80000000) ? kFlagCarry : 0);
            store_operand(a, r, bm);
            break;
        }
        case kVmShr: {
            const uint32_t x = load_operand(a, bm);
            const uint32_t y = load_operand(b, bm);
            const uint32_t r = x >> (y & 31);
            flags = zero_or_sign(r) | ((x >> ((y - 1) & 31)) & kFlagCarry);
            store_operand(a, r, bm);
            break;
        }
        default: {  // SAR
            const uint32_t x = load_operand(a, bm);
            const uint32_t y = load_operand(b, bm);
            const uint32_t r = uint32_t(int32_t(x) >> (y & 31));
            flags = zero_or_sign(r) | ((x >> ((y - 1) & 31)) & kFlagCarry);
            store_operand(a, r, bm);
            break;
        }
    }
}

// Whether JMP or a conditional jump is taken on these flags.
ZUP_ALWAYS_INLINE bool jump_taken(uint32_t opcode, uint32_t flags) {
    switch (opcode) {
        case kVmJz:
            return (flags & kFlagZero) != 0;
        case kVmJnz:
            return (flags & kFlagZero) == 0;
        case kVmJs:
            return (flags & kFlagSign) != 0;
        case kVmJns:
            return (flags & kFlagSign) == 0;
        case kVmJb:
            return (flags & kFlagCarry) != 0;
        case kVmJbe:
            return (flags & (kFlagCarry | kFlagZero)) != 0;
        case kVmJa:
            return (flags & (kFlagCarry | kFlagZero)) == 0;
        case kVmJae:
            return (flags & kFlagCarry) == 0;
        default:  // JMP
            return true;
    }
}

// PUSH, POP, PUSHA, POPA, PUSHF, POPF: the stack is R7, growing down, its addresses masked into
// the memory.
ZUP_ALWAYS_INLINE void run_stack(uint32_t opcode, uint8_t* a, uint32_t* regs, uint8_t* mem,
                                 uint32_t& flags) {
    constexpr uint32_t kMask = FilterMachine::kMemoryMask;
    auto stack = [&]() { return mem + (regs[7] & kMask); };
    switch (opcode) {
        case kVmPush:
            regs[7] -= 4;
            store_le32(stack(), load_le32(a));
            break;
        case kVmPop:
            store_le32(a, load_le32(stack()));
            regs[7] += 4;
            break;
        case kVmPusha:
            for (uint32_t i = 0; i < 8; ++i) {
                store_le32(mem + ((regs[7] - 4 * (i + 1)) & kMask), regs[i]);
            }
            regs[7] -= 32;
            break;
        case kVmPopa: {  // R7 too comes back from the stack, as PUSHA stored it
            const uint32_t p = regs[7];
            for (uint32_t i = 0; i < 8; ++i) regs[7 - i] = load_le32(mem + ((p + 4 * i) & kMask));
            break;
        }
        case kVmPushf:
            regs[7] -= 4;
            store_le32(stack(), flags);
            break;
        default:  // POPF
            flags = load_le32(stack());
            regs[7] += 4;
            break;
    }
}

}  // namespace

bool FilterMachine::run_code(VmInstruction* code, uint32_t count) {
    int64_t budget = kInstructionBudget;
    uint8_t* const mem = memory_;
    uint32_t ip = 0;

    // Where an operand lives: a register, machine memory (the address masked into it) or, for an
    // immediate, the instruction's own value.
    auto locate = [&](VmOperand& op) -> uint8_t* {
        switch (op.kind) {
            case VmOperandKind::kRegister:
                return reinterpret_cast<uint8_t*>(&regs_[op.value]);
            case VmOperandKind::kMemoryRegister:
                return mem + ((regs_[op.value] + op.base) & kMemoryMask);
            case VmOperandKind::kMemory:
                return mem + (op.base & kMemoryMask);
            default:
                return reinterpret_cast<uint8_t*>(&op.value);
        }
    };
    auto stack = [&]() { return mem + (regs_[7] & kMemoryMask); };

    while (ip < count) {
        VmInstruction& in = code[ip];
        const bool bm = in.byte_mode;
        uint8_t* a = locate(in.op1);
        uint8_t* b = locate(in.op2);
        // A taken jump: a target past the code ends the program; each one costs budget.
        uint32_t target = 0;
        bool jump = false;

        // One case per opcode, in opcode order (so laid out, the loop runs the instruction count
        // it ran as one switch). CALL and RET move ip themselves.
        switch (in.opcode) {
            case kVmMov: run_move(kVmMov, a, b, bm); break;
            case kVmCmp: run_arithmetic(kVmCmp, a, b, bm, flags_); break;
            case kVmAdd: run_arithmetic(kVmAdd, a, b, bm, flags_); break;
            case kVmSub: run_arithmetic(kVmSub, a, b, bm, flags_); break;
            case kVmJz: jump = jump_taken(kVmJz, flags_); break;
            case kVmJnz: jump = jump_taken(kVmJnz, flags_); break;
            case kVmInc: run_arithmetic(kVmInc, a, b, bm, flags_); break;
            case kVmDec: run_arithmetic(kVmDec, a, b, bm, flags_); break;
            case kVmJmp: jump = jump_taken(kVmJmp, flags_); break;
            case kVmXor: run_logic(kVmXor, a, b, bm, flags_); break;
            case kVmAnd: run_logic(kVmAnd, a, b, bm, flags_); break;
            case kVmOr: run_logic(kVmOr, a, b, bm, flags_); break;
            case kVmTest: run_logic(kVmTest, a, b, bm, flags_); break;
            case kVmJs: jump = jump_taken(kVmJs, flags_); break;
            case kVmJns: jump = jump_taken(kVmJns, flags_); break;
            case kVmJb: jump = jump_taken(kVmJb, flags_); break;
            case kVmJbe: jump = jump_taken(kVmJbe, flags_); break;
            case kVmJa: jump = jump_taken(kVmJa, flags_); break;
            case kVmJae: jump = jump_taken(kVmJae, flags_); break;
            case kVmPush: run_stack(kVmPush, a, regs_, mem, flags_); break;
            case kVmPop: run_stack(kVmPop, a, regs_, mem, flags_); break;
            case kVmCall:
                regs_[7] -= 4;
                store_le32(stack(), ip + 1);
                jump = true;
                break;
            case kVmRet:
                if (regs_[7] >= kStackTop) return true;
                target = load_le32(stack());
                if (target >= count) return true;
                if (--budget <= 0) return false;
                regs_[7] += 4;
                ip = target;
                continue;
            case kVmNot: run_logic(kVmNot, a, b, bm, flags_); break;
            case kVmShl: run_logic(kVmShl, a, b, bm, flags_); break;
            case kVmShr: run_logic(kVmShr, a, b, bm, flags_); break;
            case kVmSar: run_logic(kVmSar, a, b, bm, flags_); break;
            case kVmNeg: run_arithmetic(kVmNeg, a, b, bm, flags_); break;
            case kVmPusha: run_stack(kVmPusha, a, regs_, mem, flags_); break;
            case kVmPopa: run_stack(kVmPopa, a, regs_, mem, flags_); break;
            case kVmPushf: run_stack(kVmPushf, a, regs_, mem, flags_); break;
            case kVmPopf: run_stack(kVmPopf, a, regs_, mem, flags_); break;
            case kVmMovzx: run_move(kVmMovzx, a, b, bm); break;
            case kVmMovsx: run_move(kVmMovsx, a, b, bm); break;
            case kVmXchg: run_move(kVmXchg, a, b, bm); break;
            case kVmMul: run_arithmetic(kVmMul, a, b, bm, flags_); break;
            case kVmDiv: run_arithmetic(kVmDiv, a, b, bm, flags_); break;
            case kVmAdc: run_arithmetic(kVmAdc, a, b, bm, flags_); break;
            case kVmSbb: run_arithmetic(kVmSbb, a, b, bm, flags_); break;
            case kVmStandard:
                run_standard_filter(load_le32(a));
                break;
            default:  // NOP
                break;
        }
        if (jump) {
            target = load_le32(a);
            if (target >= count) return true;
            if (--budget <= 0) return false;
            ip = target;
        } else {
            ++ip;
            --budget;
        }
    }
    return true;
}

}  // namespace zup
