// The processor features that pick the SIMD paths at run time (SSSE3 scans, AES-NI, PCLMUL
// folding, AVX2), read with CPUID. By hand rather than through __builtin_cpu_supports, whose
// libgcc model and feature tables add about 5 KiB to every stub.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace zup {

struct CpuFeatures {
    bool ssse3 = false;
    bool pclmul = false;
    bool aes = false;
    bool avx2 = false;
};

inline CpuFeatures read_cpu_features() {
    CpuFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    // Leaf 1, ECX: bit 1 PCLMULQDQ, bit 9 SSSE3, bit 25 AES, bit 27 OSXSAVE.
    f.pclmul = (c >> 1) & 1;
    f.ssse3 = (c >> 9) & 1;
    f.aes = (c >> 25) & 1;
    const bool osxsave = (c >> 27) & 1;
    // AVX2 (leaf 7, EBX bit 5) also needs the system to save the YMM state: XCR0 bits 1 and 2.
    if (osxsave && __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 5) & 1)) {
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        f.avx2 = (lo & 6) == 6;
    }
    return f;
}

// Read once per process.
inline const CpuFeatures& cpu_features() {
    static const CpuFeatures features = read_cpu_features();
    return features;
}

}  // namespace zup
#endif
