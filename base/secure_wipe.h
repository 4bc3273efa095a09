// Overwrites secrets (passwords, keys, hash states) so that they do not outlive their holder.
#pragma once
#include <cstddef>

namespace zup {

// The volatile stores keep the compiler from dropping a wipe of memory that is about to die.
inline void secure_wipe(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

}  // namespace zup
