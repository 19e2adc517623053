#include "archive/unit_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

namespace otf {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
    } catch (...) {
        // A thread the system refused: the ones started must still be joined.
        stop();
        throw;
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::post(const void* owner, Task task, bool wake) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({owner, std::move(task)});
    }
    if (wake) wake_.notify_one();
}

bool WorkerPool::runOne(const void* owner, std::size_t worker) {
    Task task;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto own = std::find_if(queue_.begin(), queue_.end(),
                                      [owner](const Queued& q) { return q.owner == owner; });
        if (own == queue_.end()) return false;
        task = std::move(own->task);
        queue_.erase(own);
    }
    task(worker);
    return true;
}

void WorkerPool::run(std::size_t worker) {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front().task);
            queue_.pop_front();
        }
        task(worker);
    }
}

template <typename Slot>
SlotWindow<Slot>::SlotWindow(WorkerPool& pool, std::vector<Slot>& slots, std::size_t helper,
                             Work work)
    : pool_(pool), helper_(helper), work_(std::move(work)), slots_(slots) {}

template <typename Slot>
SlotWindow<Slot>::~SlotWindow() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    // What is left of this window's queue is abandoned, so running it here
    // only marks its slots done; other windows' tasks are not touched.
    while (pool_.runOne(this, helper_)) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return posted_ == 0; });
}

template <typename Slot>
Slot& SlotWindow<Slot>::next() {
    return slots_[(oldest_ + count_) % slots_.size()];
}

template <typename Slot>
void SlotWindow<Slot>::submit(bool work) {
    const std::size_t index = (oldest_ + count_) % slots_.size();
    ++count_;
    Slot& slot = slots_[index];
    if (!work) {
        slot.outputLength = -1;
        slot.outOfMemory = false;
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.done = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.done = false;
        ++posted_;
    }
    try {
        const bool wake = !batched_ || ++unwoken_ * 2 >= count_;
        pool_.post(
            this, [this, index](std::size_t worker) { runTask(worker, index); }, wake);
        if (wake) unwoken_ = 0;
    } catch (...) {
        // Never posted: the destructor must not wait for it.
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.outputLength = -1;
        slot.outOfMemory = true;
        slot.done = true;
        --posted_;
    }
}

template <typename Slot>
void SlotWindow<Slot>::runHere() {
    const std::size_t index = (oldest_ + count_) % slots_.size();
    ++count_;
    Slot& slot = slots_[index];
    work(helper_, slot);
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.done = true;
}

template <typename Slot>
void SlotWindow<Slot>::work(std::size_t worker, Slot& slot) {
    slot.outputLength = -1;
    slot.outOfMemory = false;
    try {
        work_(worker, slot);
    } catch (const std::bad_alloc&) {
        slot.outputLength = -1;
        slot.outOfMemory = true;
    } catch (...) {
        slot.outputLength = -1;
    }
}

template <typename Slot>
void SlotWindow<Slot>::runTask(std::size_t worker, std::size_t index) {
    bool skip = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        skip = abandoned_;
    }
    Slot& slot = slots_[index];
    if (!skip) work(worker, slot);
    // Notified under the lock: the moment posted_ reaches 0 the destructor
    // may return and this window be gone.
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.done = true;
    --posted_;
    finished_.notify_all();
}

template <typename Slot>
Slot& SlotWindow<Slot>::waitOldest() {
    Slot& slot = slots_[oldest_];
    while (!oldestReady()) {
        if (pool_.runOne(this, helper_)) continue;
        // Nothing queued: the oldest is running on a pool thread.
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&slot] { return slot.done; });
    }
    return slot;
}

template <typename Slot>
bool SlotWindow<Slot>::oldestReady() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_ != 0 && slots_[oldest_].done;
}

template <typename Slot>
void SlotWindow<Slot>::release() {
    oldest_ = (oldest_ + 1) % slots_.size();
    --count_;
}

template class SlotWindow<UnitSlot>;
template class SlotWindow<EntrySlot>;

}  // namespace otf
