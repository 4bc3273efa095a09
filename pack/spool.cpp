#include "pack/spool.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zup {

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Spool::append(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    if (file_ == nullptr && memory_.size() + size > kSpoolMemory) {
        // Without a temporary file the data stays in memory: packing goes on, unbounded.
        file_ = std::tmpfile();
    }
    size_ += size;
    if (file_ == nullptr) {
        memory_.insert(memory_.end(), data, data + size);
        return true;
    }
    return std::fseek(file_, 0, SEEK_END) == 0 && std::fwrite(data, 1, size, file_) == size;
}

bool Spool::read(uint64_t offset, uint8_t* out, size_t count) {
    if (offset < memory_.size()) {
        const size_t n = std::min<size_t>(count, size_t(memory_.size() - offset));
        std::memcpy(out, memory_.data() + offset, n);
        offset += n;
        out += n;
        count -= n;
    }
    if (count == 0) return true;
    if (file_ == nullptr) return false;
    const uint64_t at = offset - memory_.size();
    if (at > uint64_t(std::numeric_limits<long>::max()) && !seek_far(at)) return false;
    if (at <= uint64_t(std::numeric_limits<long>::max()) && std::fseek(file_, long(at), SEEK_SET) != 0) return false;
    return std::fread(out, 1, count, file_) == count;
}

// fseek takes a long, which is 32 bits on Windows.
bool Spool::seek_far(uint64_t at) {
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    constexpr long kStep = 1L << 30;
    while (at > uint64_t(kStep)) {
        if (std::fseek(file_, kStep, SEEK_CUR) != 0) return false;
        at -= uint64_t(kStep);
    }
    return std::fseek(file_, long(at), SEEK_CUR) == 0;
}

SpoolWriter::SpoolWriter(Spool& spool, const PackOptions& options, const FileSalt& salt) : spool_(spool) {
    if (!salt) return;
    // Every file has a salt of its own, so the shared key cache would find nothing; deriving
    // beside it keeps no copy of the password there and lets the workers derive side by side.
    KeyDeriver deriver;
    deriver.compute(*options.password, salt->data(), false, key_);
    cipher_ = std::make_unique<Aes128Encryptor>();
    cipher_->set_key(key_.key, key_.iv);
}

bool SpoolWriter::put(const uint8_t* data, size_t size) {
    plain_ += size;
    if (!cipher_) return spool_.append(data, size);
    pending_.insert(pending_.end(), data, data + size);
    const size_t whole = pending_.size() & ~size_t(15);
    if (whole < kCopySize) return true;
    return flush(whole);
}

bool SpoolWriter::finish() {
    if (!cipher_) return true;
    pending_.resize(aes_padded_size(pending_.size()), 0);
    return flush(pending_.size());
}

bool SpoolWriter::flush(size_t count) {
    cipher_->encrypt_in_place(pending_.data(), ptrdiff_t(count));
    const bool ok = spool_.append(pending_.data(), count);
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(count));
    return ok;
}

}  // namespace zup
