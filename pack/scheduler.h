// Hands the units to the workers in order and the packed files to the writer in order. A worker
// may run at most `ahead` units ahead of the writer and keep kQueueDepth files waiting, so that
// what waits for the writer stays bounded.
#pragma once
#include <cstddef>
#include <deque>
#include <vector>

#include "pack/pack_file.h"
#include "pack/pack_threads.h"

#if ZUP_PACK_THREADS
namespace zup {

class Scheduler {
public:
    static constexpr size_t kQueueDepth = 2;

    Scheduler(size_t units, size_t ahead) : queues_(units), ahead_(ahead) {}

    // The next unit for a worker; false when there is none or packing stopped.
    bool take_unit(size_t& unit);
    // Queues a worker's file of unit; false when packing stopped.
    bool put(size_t unit, PackedFile&& file);
    // The writer's next file of unit, waiting for it.
    PackedFile take_file(size_t unit);
    void stop();
    bool stopped();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::deque<PackedFile>> queues_;
    size_t next_ = 0;
    size_t writer_ = 0;
    size_t ahead_;
    bool stop_ = false;
};

}  // namespace zup
#endif
