// Units of one entry worked on by a pool of threads while the caller keeps
// the order: the caller fills slots and takes them back oldest first, so the
// chained work (CBC encryption, writing, progress) stays on its thread. While
// the oldest unit is not ready the caller works on queued units itself, so
// that a pool of one thread fewer than the cores keeps every core busy
// without threads taking turns on them.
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
    // Runs the oldest queued task on the calling thread, as `worker`;
    // false when nothing is queued.
    bool runOne(std::size_t worker);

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
    bool outOfMemory = false;              // ... for want of memory
    std::array<std::uint8_t, 16> chain{};  // CBC value before this unit (reading)
    std::int64_t consumed = 0;             // what its progress report counts
    bool done = false;
};

// A ring of slots worked on by a pool; never more units in flight than slots.
// The slots are borrowed: their buffers outlive the window, so that entry
// after entry reuses memory already touched. Its destructor drops the units
// not started and waits for the running ones, so no task outlives its use
// of the slots.
class UnitWindow {
  public:
    // `work` runs on a pool thread with that thread's index, or on the
    // caller's thread as `helper`, with the slot it alone holds until the
    // caller takes it back; it sets outputLength.
    using Work = std::function<void(std::size_t worker, UnitSlot& slot)>;

    // `slots` must not be empty.
    UnitWindow(WorkerPool& pool, std::vector<UnitSlot>& slots, std::size_t helper, Work work);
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
    // Works on the filled slot at once on the caller's thread: for a unit
    // that nothing could overlap with, a pool thread would only add a
    // hand-over each way.
    void runHere();
    // The oldest unit, once its work is over; queued units are worked on
    // meanwhile.
    UnitSlot& waitOldest();
    // Whether the oldest unit's work is over, without waiting.
    bool oldestReady();
    // The oldest unit is finished with; its slot is free again.
    void release();

  private:
    void runTask(std::size_t worker, std::size_t index);
    void work(std::size_t worker, UnitSlot& slot);

    WorkerPool& pool_;
    std::size_t helper_;
    Work work_;
    std::vector<UnitSlot>& slots_;
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t posted_ = 0;  // tasks posted and not yet over
    bool abandoned_ = false;
};

}  // namespace otf
