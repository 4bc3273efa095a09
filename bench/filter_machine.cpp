// Speed of the filter machine's interpreter: the encoder's x86 and delta programs run as byte
// code (their fingerprint left out, so that the machine interprets them instead of taking the
// native filter) over blocks of the corpus's program and audio, next to the native filters on
// the same blocks. Prints MB/s, best of --runs, and a CRC of every output (the same figure
// before and after a change of the interpreter shows that it computes the same). Prints only.
//
//   bench_filter_machine [--max-mib=N] [--runs=N] [CORPUS]   (CORPUS defaults to ZUP_BENCH_CORPUS)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "bench/corpus.h"
#include "codec/filters/filter_machine.h"
#include "codec/filters/filter_programs.h"

namespace {

using zup::FilterMachine;
using zup::FilterProgramKind;

struct Job {
    const char* name;
    const char* file;
    FilterProgramKind kind;
    uint32_t block;     // bytes per filter run
    uint32_t channels;  // delta only
};

const Job kJobs[] = {
    {"x86 call+jump", "exec.bin", FilterProgramKind::X86CallJump, zup::kX86FilterMaxBlock, 0},
    {"x86-64", "exec.bin", FilterProgramKind::X64, zup::kX86FilterMaxBlock, 0},
    {"delta 4 channels", "audio.pcm", FilterProgramKind::Delta, zup::kDeltaFilterMaxBlock, 4},
    {"delta 3 channels", "image.rgb", FilterProgramKind::Delta, zup::kDeltaFilterMaxBlock, 3},
};

// One filter run set up as the decoder's output stage sets it up: registers and the fixed
// global area, the block at address 0.
uint32_t run_block(FilterMachine& machine, zup::VmProgram& program, const Job& job, const uint8_t* block,
                   uint32_t size, uint32_t offset) {
    uint32_t regs[7] = {0, 0, 0, FilterMachine::kGlobalAddress, size, 0, offset};
    if (job.kind == FilterProgramKind::Delta) {
        regs[0] = job.channels;
        regs[1] = size;
    } else if (job.kind != FilterProgramKind::X64) {
        regs[5] = zup::kX86AddressRange;
    }
    program.global_data.resize(FilterMachine::kFixedGlobalSize);
    uint8_t* global = program.global_data.data();
    std::memset(global, 0, FilterMachine::kFixedGlobalSize);
    auto put32 = [&](uint32_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) global[at + uint32_t(k)] = uint8_t(value >> (8 * k));
    };
    for (int i = 0; i < 7; ++i) put32(uint32_t(i) * 4, regs[i]);
    put32(FilterMachine::kGlobalBlockLength, size);
    put32(FilterMachine::kGlobalWrittenSize, offset);
    std::copy(regs, regs + 7, program.init_regs);
    machine.set_memory(0, block, size);
    machine.execute_program(program);
    return zup::crc32(program.filtered_data, program.filtered_size);
}

// Seconds of one pass over data and the CRC of the outputs' CRCs.
double pass(const Job& job, bool interpreted, const std::vector<uint8_t>& data, uint32_t& check) {
    FilterMachine machine;
    machine.ensure_memory();
    const std::vector<uint8_t> code = zup::standard_filter_code(job.kind, !interpreted);
    zup::VmProgram program;
    machine.prepare_program(code.data(), uint32_t(code.size()), program);
    uint32_t crc = 0xFFFFFFFFu;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < data.size(); at += job.block) {
        const uint32_t size = uint32_t(std::min<size_t>(job.block, data.size() - at));
        if (size < job.channels) break;
        const uint32_t block_crc = run_block(machine, program, job, data.data() + at, size, uint32_t(at));
        crc = zup::crc32_update(crc, reinterpret_cast<const uint8_t*>(&block_crc), 4);
    }
    check = ~crc;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else
            rest.push_back(argv[i]);
    }
    const zup::bench::CorpusArguments args = zup::bench::corpus_arguments(int(rest.size()), rest.data(), 16);
    std::printf("filter machine, best of %d, at most %zu MiB per file\n", runs, args.max_mib);
    std::printf("  %-18s %-12s %10s %10s  %s\n", "filter", "path", "bytes", "MB/s", "output CRC");
    for (const Job& job : kJobs) {
        std::vector<uint8_t> data = zup::bench::read_corpus_file(args.dir, job.file, args.max_mib << 20);
        // The encoder's forward transform first, so that the decoder's work is what it undoes.
        std::vector<uint8_t> encoded(data.size());
        for (size_t at = 0; at < data.size(); at += job.block) {
            const uint32_t size = uint32_t(std::min<size_t>(job.block, data.size() - at));
            if (job.kind == FilterProgramKind::Delta)
                zup::delta_encode(data.data() + at, size, job.channels, encoded.data() + at);
            else if (job.kind == FilterProgramKind::X64)
                zup::x64_encode(data.data() + at, size, uint32_t(at), encoded.data() + at);
            else
                zup::x86_encode(data.data() + at, size, uint32_t(at), true, encoded.data() + at);
        }
        for (bool interpreted : {true, false}) {
            double best = 1e30;
            uint32_t check = 0;
            for (int r = 0; r < runs; ++r) best = std::min(best, pass(job, interpreted, encoded, check));
            std::printf("  %-18s %-12s %10zu %10.1f  %08x\n", job.name, interpreted ? "interpreted" : "native",
                        encoded.size(), double(encoded.size()) / best / 1e6, check);
        }
    }
    return 0;
}
