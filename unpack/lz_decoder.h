// Placeholder until the decoder lands.
#pragma once
#include <cstdint>
#include "unpack/packed_io.h"
namespace zup {
class LzDecoder {
public:
    explicit LzDecoder(PackedIo* io) : io_(io) {}
    void set_up_window() {}
    void set_dest_size(int64_t size) { dest_size_ = size; }
    void run(int, bool) {}
private:
    PackedIo* io_;
    int64_t dest_size_ = 0;
};
}  // namespace zup
