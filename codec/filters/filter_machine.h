// The filter machine: a 32-bit register machine with 256 KiB of memory that runs the filter
// programs carried in version-29 streams. Byte code is compiled once per filter number into a
// list of instructions; programs recognised as one of the seven standard filters, or as our own
// x86-64 filter, run as native code instead (standard_filters.cpp).
#pragma once
#include <cstdint>

#include "base/grow_array.h"
#include "codec/lz/bit_reader.h"

namespace zup {

enum VmOpcode : uint32_t {
    kVmMov, kVmCmp, kVmAdd, kVmSub, kVmJz, kVmJnz, kVmInc, kVmDec, kVmJmp, kVmXor, kVmAnd, kVmOr,
    kVmTest, kVmJs, kVmJns, kVmJb, kVmJbe, kVmJa, kVmJae, kVmPush, kVmPop, kVmCall, kVmRet, kVmNot,
    kVmShl, kVmShr, kVmSar, kVmNeg, kVmPusha, kVmPopa, kVmPushf, kVmPopf, kVmMovzx, kVmMovsx,
    kVmXchg, kVmMul, kVmDiv, kVmAdc, kVmSbb, kVmNop,
    kVmStandard,  // native standard filter; produced only by prepare_program
    kVmOpcodeCount
};

enum StandardFilter : uint32_t {
    kFilterNone = 0,
    kFilterX86Call = 1,
    kFilterX86CallJump = 2,
    kFilterIa64Branch = 3,
    kFilterRgbImage = 4,
    kFilterAudio = 5,
    kFilterDelta = 6,
    kFilterCaseEscape = 7,
    // Not a standard filter: our own x86-64 program (filter_programs.h), recognised the same way.
    kFilterX64 = 8,
};

enum class VmOperandKind : uint8_t { kNone, kRegister, kImmediate, kMemoryRegister, kMemory };

struct VmOperand {
    VmOperandKind kind = VmOperandKind::kNone;
    // Register number or immediate value. Immediates (and kind none) are read and written in
    // place, so a program that writes its own immediate changes it for later runs.
    uint32_t value = 0;
    uint32_t base = 0;  // displacement of a memory operand
};

struct VmInstruction {
    uint32_t opcode = kVmRet;
    bool byte_mode = false;
    VmOperand op1;
    VmOperand op2;
};

struct VmProgram {
    VmProgram() = default;
    VmProgram(const VmProgram&) = delete;
    VmProgram& operator=(const VmProgram&) = delete;

    GrowArray<VmInstruction> code;
    // The instructions to run instead of `code`: an invocation runs its stored filter's list.
    VmInstruction* shared_code = nullptr;
    uint32_t instruction_count = 0;
    GrowArray<uint8_t> global_data;
    GrowArray<uint8_t> static_data;
    uint32_t init_regs[7] = {};
    uint8_t* filtered_data = nullptr;
    uint32_t filtered_size = 0;
};

class FilterMachine {
public:
    static constexpr uint32_t kMemorySize = 0x40000;
    static constexpr uint32_t kMemoryMask = kMemorySize - 1;
    // A 32-bit access at the last address stays inside the allocation.
    static constexpr uint32_t kMemorySpare = 4;
    static constexpr uint32_t kGlobalAddress = 0x3C000;
    static constexpr uint32_t kGlobalSize = 0x2000;
    static constexpr uint32_t kFixedGlobalSize = 0x40;
    // Offsets in the global area.
    static constexpr uint32_t kGlobalBlockLength = 0x1C;  // out: size of the output
    static constexpr uint32_t kGlobalBlockAddress = 0x20; // out: address of the output
    static constexpr uint32_t kGlobalWrittenSize = 0x24;  // 64-bit written size
    static constexpr uint32_t kGlobalExecCount = 0x2C;
    static constexpr uint32_t kStackTop = 0x40000;
    static constexpr int64_t kInstructionBudget = 25000000;
    // Byte code longer than the loader's buffer is cut there.
    static constexpr uint32_t kMaxCodeSize = BitReader::kBufferSize;

    FilterMachine() = default;
    ~FilterMachine();
    FilterMachine(const FilterMachine&) = delete;
    FilterMachine& operator=(const FilterMachine&) = delete;

    // Allocates the machine memory (zero-filled) on first use.
    void ensure_memory();
    uint8_t* memory() { return memory_; }

    // Compiles byte code into program.code / instruction_count / static_data. A bad check byte
    // gives a lone RET.
    void prepare_program(const uint8_t* code, uint32_t size, VmProgram& program);
    // Loads registers and the global area, runs the program, collects filtered_data/size.
    void execute_program(VmProgram& program);
    // Copies min(n, memory size - offset) bytes to memory + offset (the source may overlap).
    void set_memory(uint32_t offset, const uint8_t* data, uint32_t n);

    // Runs count instructions from index 0 with the budget; false when the budget ran out.
    bool run_code(VmInstruction* code, uint32_t count);
    void run_standard_filter(uint32_t kind);

    // A variable-length number of the byte code and filter records.
    static uint32_t read_vm_number(BitReader& reader);
    // The standard filter whose byte code this is, or kFilterNone.
    static uint32_t identify_standard_filter(const uint8_t* code, uint32_t size);

    uint32_t reg(int i) const { return regs_[i]; }
    void set_reg(int i, uint32_t value) { regs_[i] = value; }
    uint32_t flags() const { return flags_; }
    uint32_t read32(uint32_t address) const;
    void write32(uint32_t address, uint32_t value);

private:
    void decode_operand(VmOperand& op, bool byte_mode);

    BitReader reader_;
    uint8_t* memory_ = nullptr;
    uint32_t regs_[8] = {};
    uint32_t flags_ = 0;
};

}  // namespace zup
