#include "pack/scheduler.h"

#if ZUP_PACK_THREADS
namespace zup {

bool Scheduler::take_unit(size_t& unit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || next_ >= queues_.size() || next_ < writer_ + ahead_; });
    if (stop_ || next_ >= queues_.size()) return false;
    unit = next_++;
    return true;
}

bool Scheduler::put(size_t unit, PackedFile&& file) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || queues_[unit].size() < kQueueDepth; });
    if (stop_) return false;
    queues_[unit].push_back(std::move(file));
    changed_.notify_all();
    return true;
}

PackedFile Scheduler::take_file(size_t unit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer_ != unit) {
        writer_ = unit;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !queues_[unit].empty(); });
    PackedFile file = std::move(queues_[unit].front());
    queues_[unit].pop_front();
    changed_.notify_all();
    return file;
}

void Scheduler::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

bool Scheduler::stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

}  // namespace zup
#endif
