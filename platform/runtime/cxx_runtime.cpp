// The C++ runtime pieces the stubs need, without libstdc++'s exception
// machinery: allocation failures end the run as out of memory; the library's other "throws" can
// only come from a programming error and abort.
#include <cstdlib>
#include <new>

#include "base/out_of_memory.h"

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) zup::out_of_memory();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
const nothrow_t nothrow{};
void __throw_bad_alloc() { zup::out_of_memory(); }
void __throw_bad_array_new_length() { zup::out_of_memory(); }
void __throw_length_error(const char*) { zup::out_of_memory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
}  // namespace std

extern "C" {
char __libc_single_threaded = 1;
void __cxa_pure_virtual() { std::abort(); }
}
