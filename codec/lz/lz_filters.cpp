// Filter records and the output stage of the LZ decoder: records queue filter invocations on
// window blocks; flush_window runs them once their blocks are complete and writes the output.
#include <cstring>
#include <memory>
#include <new>

#include "base/byte_order.h"
#include "base/out_of_memory.h"
#include "codec/lz/lz_decoder.h"

namespace zup {

namespace {

constexpr uint32_t kMaxRecordLoad = BitReader::kBufferSize;
constexpr uint32_t kMaxProgramSize = 0x10000;
constexpr uint32_t kMaxExtraData = 0x10000;
constexpr uint32_t kMaxStaticCopy = 0x2000;

// Record flag bits.
constexpr uint32_t kRecNumber = 0x80;
constexpr uint32_t kRecStartPlus258 = 0x40;
constexpr uint32_t kRecLength = 0x20;
constexpr uint32_t kRecRegisters = 0x10;
constexpr uint32_t kRecExtraData = 0x08;

StreamFilter* new_filter() {
    StreamFilter* filter = new (std::nothrow) StreamFilter;
    if (filter == nullptr) out_of_memory();
    return filter;
}

// Record length from the flags' low three bits: 0..5 give 1..6, 6 an extra byte + 7, 7 a 16-bit
// length.
enum : uint32_t { kLengthByte = 7, kLengthWord = 8 };

}  // namespace

bool LzDecoder::read_filter_record() {
    const uint32_t flags = input_.read_bits(8);
    uint32_t length = (flags & 7) + 1;
    if (length == kLengthByte) {
        length = input_.read_bits(8) + 7;
    } else if (length == kLengthWord) {
        length = input_.read_bits(16);
    }
    record_body_.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        // A failed refill for the last byte is ignored: the byte is read anyway.
        if (input_.pos() >= input_.read_top() - 1 && !input_.refill_input() && i < length - 1) {
            return false;
        }
        record_body_[i] = uint8_t(input_.read_bits(8));
    }
    return add_filter(flags, record_body_.data(), length);
}

bool LzDecoder::read_filter_record_ppm() {
    const int flags = ppm_.decode_char();
    if (flags < 0) return false;
    uint32_t length = (uint32_t(flags) & 7) + 1;
    if (length == kLengthByte) {
        const int byte = ppm_.decode_char();
        if (byte < 0) return false;
        length = uint32_t(byte) + 7;
    } else if (length == kLengthWord) {
        const int high = ppm_.decode_char();
        if (high < 0) return false;
        const int low = ppm_.decode_char();
        if (low < 0) return false;
        length = (uint32_t(high) << 8) | uint32_t(low);
    }
    record_body_.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        const int byte = ppm_.decode_char();
        if (byte < 0) return false;
        record_body_[i] = uint8_t(byte);
    }
    return add_filter(uint32_t(flags), record_body_.data(), length);
}

// Record body, MSB first, numbers in the machine's number format:
//   [flags 0x80] filter number + 1 (0: drop all filters, define number 0)
//   block start (+ 258 with flags 0x40), relative to unp_pos
//   [flags 0x20] block length (else the number's last length)
//   [flags 0x10] 7-bit register mask (bit 6 first), then a number per set bit, R0 first
//   [new number] program size (1..0xFFFF) and that many byte-code bytes
//   [flags 0x08] extra data size (< 0x10000) and that many bytes for global offset 0x40
// A record that needs bits beyond its body fails; the invocation is queued only when the whole
// record was read, so a failed record never runs.
bool LzDecoder::add_filter(uint32_t flags, const uint8_t* body, uint32_t length) {
    BitReader& r = record_reader_;
    const uint32_t loaded = length < kMaxRecordLoad ? length : kMaxRecordLoad;
    r.load(body, int32_t(loaded));
    const int64_t end_bit = int64_t(loaded) * 8;
    auto overrun = [&]() { return r.bit_position() > end_bit; };
    auto bytes_left = [&]() { return uint64_t(end_bit - r.bit_position()) / 8; };
    machine_.ensure_memory();

    uint32_t number = last_filter_;
    if (flags & kRecNumber) {
        const uint32_t n = FilterMachine::read_vm_number(r);
        if (overrun()) return false;
        if (n == 0) {
            reset_filters();
            number = 0;
        } else {
            number = n - 1;
        }
    }
    if (number > stored_filters_.size() || number > old_filter_lengths_.size()) return false;
    last_filter_ = number;

    const bool is_new = number == stored_filters_.size();
    StreamFilter* stored;
    if (is_new) {
        // Starts as a lone RET: should the rest of this record fail, later uses of the number
        // pass their blocks through unchanged instead of running nothing defined.
        stored = new_filter();
        stored->program.code.push_back(VmInstruction{});
        stored->program.instruction_count = 1;
        stored_filters_.push_back(stored);
        old_filter_lengths_.push_back(0);
    } else {
        stored = stored_filters_[number];
        ++stored->exec_count;
    }

    std::unique_ptr<StreamFilter> invocation(new_filter());
    StreamFilter& inv = *invocation;
    inv.exec_count = stored->exec_count;

    uint32_t start = FilterMachine::read_vm_number(r);
    if (flags & kRecStartPlus258) start += 258;
    inv.block_start = (unp_pos_ + start) & kWindowMask;
    inv.block_length =
        (flags & kRecLength) ? FilterMachine::read_vm_number(r) : old_filter_lengths_[number];
    if (overrun()) return false;
    // A block that starts at or after the point where the window overruns unflushed output lies
    // in the window's next lap: the next flush passes it over.
    inv.next_window =
        wr_pos_ != unp_pos_ && start >= ((wr_pos_ - unp_pos_) & kWindowMask);
    old_filter_lengths_[number] = inv.block_length;

    uint32_t* regs = inv.program.init_regs;
    std::memset(regs, 0, sizeof(inv.program.init_regs));
    regs[3] = FilterMachine::kGlobalAddress;
    regs[4] = inv.block_length;
    regs[5] = inv.exec_count;
    if (flags & kRecRegisters) {
        const uint32_t mask = r.read_bits(7);
        for (int i = 0; i < 7; ++i) {
            if (mask & (1u << i)) regs[i] = FilterMachine::read_vm_number(r);
        }
        if (overrun()) return false;
    }

    if (is_new) {
        const uint32_t size = FilterMachine::read_vm_number(r);
        if (overrun() || size == 0 || size >= kMaxProgramSize || size > bytes_left()) return false;
        GrowArray<uint8_t> code;
        code.resize(size);
        for (uint32_t i = 0; i < size; ++i) code[i] = uint8_t(r.read_bits(8));
        machine_.prepare_program(code.data(), size, stored->program);
    }
    inv.program.shared_code = stored->program.code.data();
    inv.program.instruction_count = stored->program.instruction_count;
    const size_t static_size = stored->program.static_data.size();
    if (static_size > 0 && static_size < kMaxStaticCopy) {
        inv.program.static_data.assign(stored->program.static_data.data(), static_size);
    }

    // Fixed part of the global area; 0x24..0x2B (written size) are filled by run_filter.
    GrowArray<uint8_t>& global = inv.program.global_data;
    global.resize(FilterMachine::kFixedGlobalSize);
    for (int i = 0; i < 7; ++i) store_le32(&global[size_t(i) * 4], regs[i]);
    store_le32(&global[0x1C], inv.block_length);
    store_le32(&global[0x20], 0);
    store_le32(&global[0x2C], inv.exec_count);

    if (flags & kRecExtraData) {
        const uint32_t size = FilterMachine::read_vm_number(r);
        if (overrun() || size >= kMaxExtraData || size > bytes_left()) return false;
        if (global.size() < FilterMachine::kFixedGlobalSize + size) {
            global.resize(FilterMachine::kFixedGlobalSize + size);
        }
        for (uint32_t i = 0; i < size; ++i) {
            global[FilterMachine::kFixedGlobalSize + i] = uint8_t(r.read_bits(8));
        }
    }

    // Queue it: close the gaps left by filters that have run, keeping the order.
    size_t used = 0;
    for (size_t i = 0; i < pending_filters_.size(); ++i) {
        if (pending_filters_[i] != nullptr) {
            StreamFilter* moved = pending_filters_[i];
            pending_filters_[i] = nullptr;
            pending_filters_[used++] = moved;
        }
    }
    if (used < pending_filters_.size()) {
        pending_filters_[used] = invocation.release();
    } else {
        pending_filters_.push_back(invocation.release());
    }
    return true;
}

void LzDecoder::reset_filters() {
    for (size_t i = 0; i < stored_filters_.size(); ++i) delete stored_filters_[i];
    for (size_t i = 0; i < pending_filters_.size(); ++i) delete pending_filters_[i];
    stored_filters_.clear();
    pending_filters_.clear();
    old_filter_lengths_.clear();
    last_filter_ = 0;
}

void LzDecoder::run_filter(StreamFilter& filter) {
    VmProgram& program = filter.program;
    if (program.global_data.empty()) return;
    program.init_regs[6] = uint32_t(written_size_);
    store_le32(&program.global_data[FilterMachine::kGlobalWrittenSize], uint32_t(written_size_));
    store_le32(&program.global_data[FilterMachine::kGlobalWrittenSize + 4],
          uint32_t(written_size_ >> 32));
    machine_.execute_program(program);
}

void LzDecoder::flush_window() {
    unp_pos_ &= kWindowMask;
    uint32_t border = wr_pos_;
    uint32_t room = (unp_pos_ - border) & kWindowMask;
    for (size_t i = 0; i < pending_filters_.size(); ++i) {
        StreamFilter* filter = pending_filters_[i];
        if (filter == nullptr) continue;
        if (filter->next_window) {
            filter->next_window = false;
            continue;
        }
        const uint32_t block_start = filter->block_start;
        const uint32_t block_length = filter->block_length;
        if (((block_start - border) & kWindowMask) >= room) continue;
        if (border != block_start) {
            write_area(border, block_start);
            border = block_start;
            room = (unp_pos_ - border) & kWindowMask;
        }
        if (room < block_length) {
            // The block is not complete: stop at its start until a later flush.
            for (size_t j = i; j < pending_filters_.size(); ++j) {
                if (pending_filters_[j] != nullptr) pending_filters_[j]->next_window = false;
            }
            wr_pos_ = border;
            return;
        }

        const uint32_t block_end = (block_start + block_length) & kWindowMask;
        if (block_start < block_end || block_end == 0) {
            machine_.set_memory(0, window_ + block_start, block_length);
        } else {
            const uint32_t first = kWindowSize - block_start;
            machine_.set_memory(0, window_ + block_start, first);
            machine_.set_memory(first, window_, block_end);
        }
        run_filter(*filter);
        uint8_t* output = filter->program.filtered_data;
        uint32_t output_size = filter->program.filtered_size;
        delete filter;
        pending_filters_[i] = nullptr;

        // Filters on the same block whose input is the previous filter's output run as a chain.
        while (i + 1 < pending_filters_.size()) {
            StreamFilter* next = pending_filters_[i + 1];
            if (next == nullptr || next->block_start != block_start ||
                next->block_length != output_size || next->next_window) {
                break;
            }
            machine_.set_memory(0, output, output_size);
            run_filter(*next);
            output = next->program.filtered_data;
            output_size = next->program.filtered_size;
            delete next;
            pending_filters_[++i] = nullptr;
        }

        // Filter output is written whole, not cut at dest_size.
        if (io_ != nullptr && output_size > 0) io_->write(output, output_size);
        written_size_ += output_size;
        border = block_end;
        room = (unp_pos_ - border) & kWindowMask;
    }
    write_area(border, unp_pos_);
    wr_pos_ = unp_pos_;
}

void LzDecoder::write_area(uint32_t from, uint32_t to) {
    if (to < from) {
        write_data(window_ + from, kWindowSize - from);
        write_data(window_, to);
    } else {
        write_data(window_ + from, to - from);
    }
}

void LzDecoder::write_data(const uint8_t* data, uint32_t n) {
    if (written_size_ >= dest_size_) return;
    uint64_t part = dest_size_ - written_size_;
    if (part > n) part = n;
    if (io_ != nullptr && part > 0) io_->write(data, size_t(part));
    written_size_ += n;
}

}  // namespace zup
