// Arbitrary byte code for the filter machine, run on a block taken from the input; then each
// standard filter on the same memory with registers from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/filters/filter_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sixteen bytes of settings come first: three registers, then the code length in bytes 12 and
    // 13; bytes 14 and 15 are skipped.
    if (size < 16) return 0;
    uint32_t regs[3];
    std::memcpy(regs, data, sizeof(regs));
    const uint32_t split = data[12] | uint32_t(data[13]) << 8;
    data += 16;
    size -= 16;
    // A length beyond the input is cut: 300 with 100 bytes left gives 100 bytes of code and an
    // empty block.
    const uint32_t code_size = split < size ? split : uint32_t(size);

    static zup::FilterMachine machine;
    machine.ensure_memory();
    zup::VmProgram program;
    machine.prepare_program(data, code_size, program);
    const uint32_t block = uint32_t(size - code_size);
    machine.set_memory(0, data + code_size, block);
    program.init_regs[0] = regs[0];
    program.init_regs[1] = regs[1];
    program.init_regs[3] = zup::FilterMachine::kGlobalAddress;
    program.init_regs[4] = block;
    program.init_regs[6] = regs[2];
    program.global_data.resize(zup::FilterMachine::kFixedGlobalSize);
    std::memcpy(&program.global_data[0x1C], &block, 4);
    machine.execute_program(program);
    // Volatile keeps the compiler from dropping the reads of the filtered bytes.
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < program.filtered_size; ++i) sink = sink + program.filtered_data[i];

    // Registers are set again for each kind, but the memory is not, so a filter works on what the
    // earlier runs left there.
    for (uint32_t kind = 1; kind <= 7; ++kind) {
        machine.set_reg(0, regs[0]);
        machine.set_reg(1, regs[1]);
        machine.set_reg(4, block);
        machine.set_reg(6, regs[2]);
        machine.run_standard_filter(kind);
    }
    return 0;
}
