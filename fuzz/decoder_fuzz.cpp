// Arbitrary bytes as the packed data of a version-29 file. The first byte picks the read chunk
// size and whether a second, solid file follows on the rest of the input; the output size is
// bounded so that each input stays quick.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/lz/lz_decoder.h"

namespace {

class FuzzIo : public zup::PackedIo {
public:
    FuzzIo(const uint8_t* data, size_t size, int chunk) : data_(data), size_(size), chunk_(chunk) {}
    int read(uint8_t* buffer, int size) override {
        size_t n = size_ - pos_;
        if (n > size_t(size)) n = size_t(size);
        if (n > size_t(chunk_)) n = size_t(chunk_);
        if (n > 0) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return int(n);
    }
    void write(const uint8_t* data, size_t size) override {
        // Touch the bytes so that the sanitizer checks the whole range.
        for (size_t i = 0; i < size; ++i) sum_ += data[i];
        written_ += size;
    }
    void rewind() { pos_ = 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int chunk_;
    size_t written_ = 0;
    uint32_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const int chunk = (control & 0x0F) == 0 ? 1 << 20 : 16 * (control & 0x0F);
    FuzzIo io(data + 1, size - 1, chunk);
    auto decoder = std::make_unique<zup::LzDecoder>(&io);
    decoder->setup_window();
    decoder->set_dest_size(1 << 20);
    decoder->run(29, false);
    if (control & 0x10) {
        io.rewind();
        decoder->run(36, true);
    }
    return 0;
}
