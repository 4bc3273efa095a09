#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer the block comes from the heap, so that a read past it is reported.
#if defined(__SANITIZE_ADDRESS__)
#define ZUP_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUP_HEAP_BLOCKS 1
#endif
#endif

namespace zup::platform {

namespace {

// Transparent huge pages are 2 MiB on x86-64; only whole aligned ones can be used.
constexpr size_t kLargePage = size_t(2) << 20;

size_t mapped_size(size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

void* alloc_zeroed_block(size_t size) {
    if (size == 0) return nullptr;
#ifdef ZUP_HEAP_BLOCKS
    return std::calloc(size, 1);
#endif
    const size_t len = mapped_size(size);
    // Map one large page more, then cut the block down to an aligned start.
    void* p = mmap(nullptr, len + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    if (aligned != start) munmap(p, aligned - start);
    const size_t tail = kLargePage - (aligned - start);
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + len), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: where the system has no large pages the block works as it is.
    madvise(reinterpret_cast<void*>(aligned), len, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void free_block(void* block, size_t size) {
#ifdef ZUP_HEAP_BLOCKS
    std::free(block);
    return;
#endif
    if (block != nullptr) munmap(block, mapped_size(size));
}

}  // namespace zup::platform
