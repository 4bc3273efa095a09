// A PackedIo over memory, for the tools, tests and benchmarks that feed the decoder directly:
// packed bytes come from a buffer (in chunks of at most chunk bytes), unpacked bytes are kept
// in output (or only counted).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/packed_io.h"

namespace zup {

class MemoryIo final : public PackedIo {
public:
    explicit MemoryIo(std::vector<uint8_t> input = {}, int chunk = 1 << 30) : input_(std::move(input)), chunk_(chunk) {}

    int read(uint8_t* buffer, int size) override {
        if (fail_reads_) return -1;
        const size_t n = std::min({input_.size() - read_pos_, size_t(size), size_t(chunk_)});
        std::copy(input_.begin() + long(read_pos_), input_.begin() + long(read_pos_ + n), buffer);
        read_pos_ += n;
        return int(n);
    }
    void write(const uint8_t* data, size_t size) override {
        if (keep_output) output.insert(output.end(), data, data + size);
        written += size;
        ++writes;
    }

    // Starts over with new input; the output is left as it is.
    void set_input(std::vector<uint8_t> input) {
        input_ = std::move(input);
        read_pos_ = 0;
    }
    // Every later read fails, as a read error of the archive would.
    void fail_reads() { fail_reads_ = true; }
    // Packed bytes handed out so far.
    size_t read_position() const { return read_pos_; }

    bool keep_output = true;
    std::vector<uint8_t> output;
    uint64_t written = 0;
    int writes = 0;

private:
    std::vector<uint8_t> input_;
    size_t read_pos_ = 0;
    int chunk_;
    bool fail_reads_ = false;
};

}  // namespace zup
