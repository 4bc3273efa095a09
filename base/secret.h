// A password in the form the key derivation takes it: UTF-16 little-endian bytes, converted once
// where it is typed or given. The bytes live in the object itself (no heap block that a copy or a
// reallocation would leave behind), are wiped when it dies or is cleared, and are never copied
// implicitly: a holder either moves it or copies it on purpose with assign().
//
// serial() names the bytes held now: a fresh number whenever they change, carried along by a
// move or a deliberate copy, 0 while empty. Equal numbers mean equal bytes, so whoever keeps
// something derived from a password (the key cache) recognises it without a copy of its text.
// Secrets are made and changed on the program's main thread only (the numbers are no atomics).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/secure_wipe.h"

namespace zup {

// Characters of a password that count (narrow bytes before the conversion, UTF-16 units after);
// the password dialog accepts as many.
constexpr int kMaxPasswordLength = 127;

class Secret {
public:
    static constexpr size_t kCapacity = 2 * kMaxPasswordLength;

    Secret() = default;
    ~Secret() { clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept { take(other); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }

    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    uint64_t serial() const { return serial_; }
    bool empty() const { return size_ == 0; }
    bool operator==(const Secret& other) const {
        return size_ == other.size_ && std::memcmp(bytes_, other.bytes_, size_) == 0;
    }

    // Appends one UTF-16 unit, least significant byte first; false (nothing appended) when full.
    bool append_unit(char16_t unit) {
        if (size_ + 2 > kCapacity) return false;
        bytes_[size_++] = static_cast<uint8_t>(unit);
        bytes_[size_++] = static_cast<uint8_t>(unit >> 8);
        serial_ = next_serial();
        return true;
    }
    // Appends one byte as it is: for a password handed on to another program, not derived
    // from (the certificate's). False (nothing appended) when full.
    bool append_byte(uint8_t byte) {
        if (size_ + 1 > kCapacity) return false;
        bytes_[size_++] = byte;
        serial_ = next_serial();
        return true;
    }
    // A deliberate copy of other's bytes.
    void assign(const Secret& other) {
        if (this == &other) return;
        clear();
        std::memcpy(bytes_, other.bytes_, other.size_);
        size_ = other.size_;
        serial_ = other.serial_;
    }
    // The length goes too: it tells something about the password.
    void clear() {
        secure_wipe(bytes_, sizeof bytes_);
        secure_wipe(&size_, sizeof size_);
        secure_wipe(&serial_, sizeof serial_);
    }

private:
    void take(Secret& other) {
        std::memcpy(bytes_, other.bytes_, other.size_);
        size_ = other.size_;
        serial_ = other.serial_;
        other.clear();
    }
    // One counter for the whole program (an inline function's static is one object).
    static uint64_t next_serial() {
        static uint64_t last = 0;
        return ++last;
    }

    uint8_t bytes_[kCapacity] = {};
    size_t size_ = 0;
    uint64_t serial_ = 0;
};

}  // namespace zup
