// The packed data of one file on its way from a worker to the writer, and the writer that
// appends to it (enciphering on the way).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "archive/block_format.h"
#include "crypt/key_derivation.h"
#include "pack/encrypt.h"
#include "pack/packer.h"

namespace zup {

// Packed bytes a spool keeps in memory; the rest goes to a temporary file.
constexpr size_t kSpoolMemory = size_t(1) << 20;
// Bytes copied at a time from a spool into a volume.
constexpr size_t kCopySize = size_t(1) << 20;

using FileSalt = std::optional<std::array<uint8_t, kFileSaltSize>>;

// In memory while small, then in an anonymous temporary file.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    bool append(const uint8_t* data, size_t size);
    uint64_t size() const { return size_; }
    // The bytes at offset: first those in memory, then those of the file.
    bool read(uint64_t offset, uint8_t* out, size_t count);

private:
    bool seek_far(uint64_t at);

    std::vector<uint8_t> memory_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

// Appends packed bytes to a spool, enciphering them on the way when the file has a salt.
class SpoolWriter {
public:
    SpoolWriter(Spool& spool, const PackOptions& options, const FileSalt& salt);

    // The key and IV the data is enciphered with; null when it is not.
    const uint8_t* key() const { return cipher_ ? key_.key : nullptr; }
    const uint8_t* iv() const { return cipher_ ? key_.iv : nullptr; }

    bool put(const uint8_t* data, size_t size);
    // The tail padded with zeros to a whole AES block.
    bool finish();
    uint64_t plain_size() const { return plain_; }

private:
    bool flush(size_t count);

    Spool& spool_;
    DerivedKey key_;
    std::unique_ptr<Aes128Encryptor> cipher_;
    std::vector<uint8_t> pending_;
    uint64_t plain_ = 0;
};

}  // namespace zup
