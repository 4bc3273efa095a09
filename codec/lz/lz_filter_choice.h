// The packer's filters: the kind chosen for a piece of a file, the blocks it transforms, and
// the filter records sent before the tokens that cover them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/filters/filter_programs.h"
#include "codec/lz/lz_compress.h"

namespace zup {

namespace lz_pack {

enum class FilterKind { kNone, kX86, kX86Jumps, kDelta, kX64 };

struct FilterBlock {
    uint64_t start;  // in the file
    uint32_t length;
    FilterKind kind;
};

struct FilterPlan {
    FilterKind kind = FilterKind::kNone;  // kX86 also where some blocks take kX64
    uint32_t channels = 0;
    std::vector<FilterBlock> blocks;  // transformed in the work copy
};

// Picks one filter kind for a piece of a file and transforms its blocks in work (a copy of the
// piece). The x86 filter translates addresses by the block's offset in the file; for x86 code
// each block may take the x86-64 filter instead, where its RIP-relative fields pay. The trial
// packer is made when a delta filter is weighed.
FilterPlan choose_filters(const uint8_t* data, size_t size, uint64_t part_offset, bool use_filters,
                          std::unique_ptr<LzPacker>& trial, uint8_t* work, LzPackStats& stats);

// Sends the filter record of each planned block just before the token that covers its first
// byte. Each kind keeps one filter number per stream; a number the decoder does not hold yet
// comes with the filter's byte code.
class FilterRecords {
public:
    FilterRecords(const FilterPlan& plan, uint64_t file_base, int* filter_number, LzEncoder& enc)
        : plan_(plan), file_base_(file_base), filter_number_(filter_number), enc_(enc) {}

    // The next token codes the bytes sp .. sp + len - 1.
    void before(uint64_t sp, uint32_t len) {
        while (next_ < plan_.blocks.size()) {
            const uint64_t bstart = file_base_ + plan_.blocks[next_].start;
            if (bstart >= sp + len) break;
            const FilterBlock& b = plan_.blocks[next_];
            const FilterKind kind = b.kind;
            const int slot = int(kind) - 1;
            FilterRecord r;
            r.start = uint32_t(bstart - sp);
            r.send_length = true;
            r.length = b.length;
            if (filter_number_[slot] < 0 || size_t(filter_number_[slot]) >= enc_.stored_filters()) {
                filter_number_[slot] = int(enc_.stored_filters());
                r.code = standard_filter_code(program_of(kind));
            }
            r.number = filter_number_[slot];
            if (kind == FilterKind::kDelta) {
                r.reg_mask = 0x03;
                r.regs[0] = plan_.channels;
                r.regs[1] = b.length;
            } else if (kind != FilterKind::kX64) {
                r.reg_mask = 0x20;
                r.regs[5] = kX86AddressRange;
            }
            enc_.filter(r);
            ++next_;
        }
    }

private:
    static FilterProgramKind program_of(FilterKind kind) {
        switch (kind) {
            case FilterKind::kDelta: return FilterProgramKind::Delta;
            case FilterKind::kX86Jumps: return FilterProgramKind::X86CallJump;
            case FilterKind::kX64: return FilterProgramKind::X64;
            default: return FilterProgramKind::X86Call;
        }
    }

    const FilterPlan& plan_;
    uint64_t file_base_;
    int* filter_number_;
    LzEncoder& enc_;
    size_t next_ = 0;
};

}  // namespace lz_pack

}  // namespace zup
