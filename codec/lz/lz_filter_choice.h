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

enum class FilterKind { kNone, kX86, kX86Jumps, kDelta };

struct FilterBlock {
    uint64_t start;  // in the file
    uint32_t length;
};

struct FilterPlan {
    FilterKind kind = FilterKind::kNone;
    uint32_t channels = 0;
    std::vector<FilterBlock> blocks;  // transformed in the work copy
};

// Picks one filter kind for a piece of a file and transforms its blocks in work (a copy of the
// piece). The x86 filter translates addresses by the block's offset in the file. The trial packer
// is made when a delta filter is weighed.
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
            const FilterKind kind = plan_.kind;
            const int slot = kind == FilterKind::kDelta ? 2 : kind == FilterKind::kX86Jumps ? 1 : 0;
            FilterRecord r;
            r.start = uint32_t(bstart - sp);
            r.send_length = true;
            r.length = b.length;
            if (filter_number_[slot] < 0 || size_t(filter_number_[slot]) >= enc_.stored_filters()) {
                filter_number_[slot] = int(enc_.stored_filters());
                const FilterProgramKind sf = kind == FilterKind::kDelta      ? FilterProgramKind::Delta
                                          : kind == FilterKind::kX86Jumps ? FilterProgramKind::X86CallJump
                                                                          : FilterProgramKind::X86Call;
                r.code = standard_filter_code(sf);
            }
            r.number = filter_number_[slot];
            if (kind == FilterKind::kDelta) {
                r.reg_mask = 0x03;
                r.regs[0] = plan_.channels;
                r.regs[1] = b.length;
            } else {
                r.reg_mask = 0x20;
                r.regs[5] = kX86AddressRange;
            }
            enc_.filter(r);
            ++next_;
        }
    }

private:
    const FilterPlan& plan_;
    uint64_t file_base_;
    int* filter_number_;
    LzEncoder& enc_;
    size_t next_ = 0;
};

}  // namespace lz_pack

}  // namespace zup
