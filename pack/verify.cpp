#include "pack/verify.h"

#include <algorithm>
#include <cstdio>

#include "archive/block_format.h"
#include "base/crc32.h"
#include "codec/lz/lz_decoder.h"
#include "codec/packed_io.h"
#include "crypt/aes.h"

namespace zup {

namespace {

// Feeds the decoder from the source (deciphering whole AES blocks in place) and takes the CRC
// and count of what it writes, up to the file's size.
class CheckIo final : public PackedIo {
public:
    CheckIo(const PackVerifier::Source& source, uint64_t size, Aes128Decryptor* cipher)
        : source_(source), size_(size), cipher_(cipher) {}

    int read(uint8_t* buffer, int size) override {
        // The decoder asks for multiples of 16; enciphered data is whole blocks, so a short
        // read of the source is completed before it is deciphered.
        int got = 0;
        while (got < size) {
            const int n = source_(buffer + got, size - got);
            if (n < 0) {
                failed_ = true;
                return -1;
            }
            if (n == 0) break;
            got += n;
        }
        if (cipher_ != nullptr) cipher_->decrypt_in_place(buffer, got & ~15);
        return got;
    }

    void write(const uint8_t* data, size_t size) override {
        const size_t n = size_t(std::min<uint64_t>(size, size_ - written_));
        crc_ = crc32_update(crc_, data, n);
        written_ += n;
    }

    uint64_t written() const { return written_; }
    uint32_t crc() const { return ~crc_; }
    bool failed() const { return failed_; }

private:
    const PackVerifier::Source& source_;
    uint64_t size_;
    Aes128Decryptor* cipher_;
    uint64_t written_ = 0;
    uint32_t crc_ = 0xFFFFFFFFu;
    bool failed_ = false;
};

std::string hex32(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

}  // namespace

PackVerifier::PackVerifier() : decoder_(std::make_unique<LzDecoder>(nullptr)) {}

PackVerifier::~PackVerifier() = default;

bool PackVerifier::check(const Source& source, bool solid, uint64_t size, uint32_t crc, const uint8_t* key,
                         const uint8_t* iv, std::string& error) {
    std::unique_ptr<Aes128Decryptor> cipher;
    if (key != nullptr) {
        cipher = std::make_unique<Aes128Decryptor>();
        cipher->set_key(key, iv);
    }
    CheckIo io(source, size, cipher.get());
    decoder_->set_io(&io);
    decoder_->set_dest_size(size);
    decoder_->run(kUnpackVersion, solid);
    decoder_->set_io(nullptr);
    if (io.failed()) {
        error = "cannot read back the packed data";
        return false;
    }
    if (io.written() != size || io.crc() != crc) {
        error = std::to_string(io.written()) + " bytes with CRC " + hex32(io.crc()) + " instead of " +
                std::to_string(size) + " bytes with CRC " + hex32(crc);
        return false;
    }
    return true;
}

}  // namespace zup
