// Units of one entry worked on by a pool of threads while the caller keeps
// the order: the caller fills slots and takes them back oldest first, so the
// chained work (CBC encryption, writing, progress) stays on its thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace otf {

// Threads that live as long as the pool and run posted tasks first come,
// first served. Each task is told which thread runs it, so that it can use
// that thread's own tools.
class WorkerPool {
  public:
    using Task = std::function<void(std::size_t worker)>;

    explicit WorkerPool(std::size_t threads);
    // Runs what is queued, then joins every thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const { return threads_.size(); }
    void post(Task task);

  private:
    void run(std::size_t worker);
    void stop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One unit on its way: what goes in, what comes out, and what the caller
// needs to finish it in order.
struct UnitSlot {
    std::vector<std::uint8_t> input;
    std::int32_t inputLength = 0;
    std::vector<std::uint8_t> output;
    std::int32_t outputLength = -1;        // -1: the work failed
    std::array<std::uint8_t, 16> chain{};  // CBC value before this unit (reading)
    std::int64_t consumed = 0;             // what its progress report counts
    bool done = false;
};

// A ring of slots worked on by a pool; never more units in flight than slots.
// Its destructor drops the units not started and waits for the running ones,
// so no task outlives the slots it uses.
class UnitWindow {
  public:
    // `work` runs on a pool thread with that thread's index and the slot it
    // alone holds until the caller takes it back; it sets outputLength.
    using Work = std::function<void(std::size_t worker, UnitSlot& slot)>;

    UnitWindow(WorkerPool& pool, std::size_t slots, Work work);
    ~UnitWindow();
    UnitWindow(const UnitWindow&) = delete;
    UnitWindow& operator=(const UnitWindow&) = delete;

    bool full() const { return count_ == slots_.size(); }
    bool empty() const { return count_ == 0; }
    // The slot to fill next (only while not full).
    UnitSlot& next();
    // Hands the filled slot to the pool, or, with `work` false, queues it as
    // a failed unit that the caller meets in its turn.
    void submit(bool work = true);
    // The oldest unit, once its work is over.
    UnitSlot& waitOldest();
    // The oldest unit is finished with; its slot is free again.
    void release();

  private:
    void runTask(std::size_t worker, std::size_t index);

    WorkerPool& pool_;
    Work work_;
    std::vector<UnitSlot> slots_;
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t posted_ = 0;  // tasks posted and not yet over
    bool abandoned_ = false;
};

}  // namespace otf
