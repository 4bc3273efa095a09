// Growable array of trivially copyable elements for the decoder's lists (filters, instructions,
// filter data). Growth follows the house rule: the larger of the needed size and
// capacity + capacity / 4 + 32; a failed allocation ends the run through out_of_memory.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/out_of_memory.h"

namespace zup {

template <typename T>
class GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "GrowArray moves elements with memcpy");

public:
    GrowArray() = default;
    ~GrowArray() { std::free(data_); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // New elements are zero bytes.
    void resize(size_t n) {
        reserve(n);
        if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    void push_back(const T& value) {
        reserve(size_ + 1);
        data_[size_++] = value;
    }
    void assign(const T* values, size_t n) {
        resize(n);
        if (n > 0) std::memcpy(static_cast<void*>(data_), values, n * sizeof(T));
    }
    void clear() { size_ = 0; }
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void reserve(size_t needed) {
        if (needed <= capacity_) return;
        size_t capacity = capacity_ + capacity_ / 4 + 32;
        if (capacity < needed) capacity = needed;
        T* grown = static_cast<T*>(std::realloc(static_cast<void*>(data_), capacity * sizeof(T)));
        if (grown == nullptr) out_of_memory();
        data_ = grown;
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zup
