// Little- and big-endian loads and stores of unaligned bytes. memcpy compiles to one load or
// store; on a big-endian host the value is byte-swapped after it.
#pragma once
#include <cstdint>
#include <cstring>

namespace zup {

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define ZUP_HOST_IS_BIG_ENDIAN 1
#else
#define ZUP_HOST_IS_BIG_ENDIAN 0
#endif

inline uint16_t load_le16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ZUP_HOST_IS_BIG_ENDIAN ? __builtin_bswap16(v) : v;
}
inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ZUP_HOST_IS_BIG_ENDIAN ? __builtin_bswap32(v) : v;
}
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return ZUP_HOST_IS_BIG_ENDIAN ? __builtin_bswap64(v) : v;
}
inline uint32_t load_be32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ZUP_HOST_IS_BIG_ENDIAN ? v : __builtin_bswap32(v);
}

inline void store_le16(uint8_t* p, uint16_t v) {
    if (ZUP_HOST_IS_BIG_ENDIAN) v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void store_le32(uint8_t* p, uint32_t v) {
    if (ZUP_HOST_IS_BIG_ENDIAN) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void store_be32(uint8_t* p, uint32_t v) {
    if (!ZUP_HOST_IS_BIG_ENDIAN) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

}  // namespace zup
