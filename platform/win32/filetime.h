// FILETIME <-> 100 ns ticks since 1601, the form the rest of the program keeps times in.
#pragma once
#include <windows.h>

#include <cstdint>

namespace zup::platform {

inline uint64_t ticks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME filetime(uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

}  // namespace zup::platform
