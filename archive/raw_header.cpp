/*
 * Buffers one block header and decodes little-endian fields from it. load() appends file bytes,
 * deciphering them first when a cipher is set, and moves data_size_, the limit up to which fields
 * may be read. The getters pass through take(), which guards that limit, and then advance
 * read_pos_. The check runs over the same buffer, so it covers deciphered bytes.
 */
#include "archive/raw_header.h"

#include <cstring>

#include "base/crc32.h"
#include "crypt/aes.h"
#include "support/disk_file.h"

namespace zup {

void RawHeader::load(int32_t n) {
    if (n <= 0) return;
    if (cipher_ != nullptr) {
        const int32_t held_before = held();
        // Bytes left over from the previous load count first. With data_size_ 7, 16 held and n =
        // 20, need is 11, one 16-byte unit is read, 32 are held and data_size_ becomes 27.
        const int32_t need = n + data_size_ - held_before;
        if (need > 0) {
            const int32_t units = (need + kAesBlockSize - 1) & ~(kAesBlockSize - 1);
            bytes_.resize(size_t(held_before) + size_t(units));
            const int32_t got = file_.read(bytes_.data() + held_before, uint32_t(units));
            if (got < units) cut_ = true;
            // Only whole units can be deciphered; a short read at the end of the file keeps
            // what it completed, so no field is ever read from bytes that were not deciphered.
            const int32_t whole = got > 0 ? got & ~(kAesBlockSize - 1) : 0;
            cipher_->decrypt_in_place(bytes_.data() + held_before, whole);
            bytes_.resize(size_t(held_before) + size_t(whole));
        }
        // After a short read fewer than n bytes may be held, so data_size_ stops at what was
        // deciphered.
        const int32_t available = held() - data_size_;
        data_size_ += n < available ? n : available;
        return;
    }
    bytes_.resize(size_t(data_size_) + size_t(n));
    const int32_t got = file_.read(bytes_.data() + data_size_, uint32_t(n));
    if (got < n) cut_ = true;
    if (got > 0) data_size_ += got;
    // Drops the unfilled tail; a failed read leaves data_size_ as it was.
    bytes_.resize(size_t(data_size_));
}

bool RawHeader::take(int32_t n) {
    // The overrun is sticky: after one failed read even a field that would fit yields 0, and the
    // cursor stays put.
    if (overrun_ || n > data_size_ - read_pos_) {
        overrun_ = true;
        return false;
    }
    return true;
}

uint8_t RawHeader::get1() {
    if (!take(1)) return 0;
    return bytes_[size_t(read_pos_++)];
}

uint16_t RawHeader::get2() {
    if (!take(2)) return 0;
    const uint8_t* p = bytes_.data() + read_pos_;
    read_pos_ += 2;
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t RawHeader::get4() {
    if (!take(4)) return 0;
    const uint8_t* p = bytes_.data() + read_pos_;
    read_pos_ += 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void RawHeader::get_bytes(uint8_t* out, int32_t n) {
    if (n <= 0) return;
    if (!take(n)) {
        std::memset(out, 0, size_t(n));
        return;
    }
    std::memcpy(out, bytes_.data() + read_pos_, size_t(n));
    read_pos_ += n;
}

uint32_t RawHeader::check_register(bool processed_only) const {
    if (data_size_ < 3) return 0xFFFFFFFFu;
    const int32_t end = processed_only ? read_pos_ : data_size_;
    // The cursor may still be inside the check field, where end - 2 would be zero or negative.
    if (end <= 2) return 0xFFFFFFFFu;
    return crc32_update(0xFFFFFFFFu, bytes_.data() + 2, size_t(end - 2));
}

}  // namespace zup
