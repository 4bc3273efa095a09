// Whether the packer runs worker threads: where the C++ library has them. The win32 thread model
// of mingw has no std::thread: zup-pack.exe then packs on one thread.
#pragma once
#include <cstddef>  // any standard header: the library's configuration says whether it has threads

#if defined(_GLIBCXX_HAS_GTHREADS)
#define ZUP_PACK_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#else
#define ZUP_PACK_THREADS 0
#endif
