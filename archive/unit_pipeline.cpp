#include "archive/unit_pipeline.h"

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

void WorkerPool::post(Task task) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool WorkerPool::runOne(std::size_t worker) {
    Task task;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.pop_front();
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
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task(worker);
    }
}

UnitWindow::UnitWindow(WorkerPool& pool, std::vector<UnitSlot>& slots, std::size_t helper,
                       Work work)
    : pool_(pool), helper_(helper), work_(std::move(work)), slots_(slots) {}

UnitWindow::~UnitWindow() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    // Abandoned units are only dropped: clearing the queue here is quick.
    while (pool_.runOne(helper_)) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return posted_ == 0; });
}

UnitSlot& UnitWindow::next() { return slots_[(oldest_ + count_) % slots_.size()]; }

void UnitWindow::submit(bool work) {
    const std::size_t index = (oldest_ + count_) % slots_.size();
    ++count_;
    UnitSlot& slot = slots_[index];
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
        pool_.post([this, index](std::size_t worker) { runTask(worker, index); });
    } catch (...) {
        // Never posted: the destructor must not wait for it.
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.outputLength = -1;
        slot.outOfMemory = true;
        slot.done = true;
        --posted_;
    }
}

void UnitWindow::runHere() {
    const std::size_t index = (oldest_ + count_) % slots_.size();
    ++count_;
    UnitSlot& slot = slots_[index];
    work(helper_, slot);
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.done = true;
}

void UnitWindow::work(std::size_t worker, UnitSlot& slot) {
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

void UnitWindow::runTask(std::size_t worker, std::size_t index) {
    bool skip = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        skip = abandoned_;
    }
    UnitSlot& slot = slots_[index];
    if (!skip) work(worker, slot);
    // Notified under the lock: the moment posted_ reaches 0 the destructor
    // may return and this window be gone.
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.done = true;
    --posted_;
    finished_.notify_all();
}

UnitSlot& UnitWindow::waitOldest() {
    UnitSlot& slot = slots_[oldest_];
    while (!oldestReady()) {
        if (pool_.runOne(helper_)) continue;
        // Nothing queued: the oldest is running on a pool thread.
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&slot] { return slot.done; });
    }
    return slot;
}

bool UnitWindow::oldestReady() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_ != 0 && slots_[oldest_].done;
}

void UnitWindow::release() {
    oldest_ = (oldest_ + 1) % slots_.size();
    --count_;
}

}  // namespace otf
