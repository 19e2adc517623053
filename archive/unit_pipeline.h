// Units of one entry worked on by a pool of threads while the caller keeps
// the order.
//
// Design
//
// Threads. The caller's thread (the one running the Archive) reads the input
// and fills slots, then takes the units back oldest first and does all that
// chains from unit to unit: CBC encryption and the unit's length prefix when
// writing, handing each unit the CBC value it starts from when reading, the
// output and every progress report. Pool threads only run `work` (compress,
// or decrypt and inflate) on one slot at a time with their own tools. While
// the oldest unit is not ready the caller runs queued units itself
// (WorkerPool::runOne), so that a pool of one thread fewer than the cores
// keeps every core busy without threads taking turns on them; a unit nothing
// could overlap with (an entry's only unit) is worked on in place (runHere).
//
// Order. The window is a ring over the slots: `oldest_` and `count_` mark the
// slots holding units, in the order the caller filled them. Units come back
// through waitOldest/release strictly in that order, whatever order the pool
// finishes them in; a unit that could not be read is queued as failed
// (submit(false)), so that the units before it still come out first.
//
// Ownership of a slot (its buffers, lengths, chain and consumed):
//   free       released, or never used     the caller, which fills it (next)
//   submitted  submit, `done` false        the one task working on it; the
//                                          caller reads nothing but `done`
//   done       `done` true                 the caller again, until release
// `work` may swap slot.output with its tool's own output buffer: the slot
// then holds the result, the tool the slot's old buffer to fill next, so no
// unit is copied and no buffer serves two units at once. The slots are
// borrowed (Archive::Workers keeps them): their buffers outlive the window,
// so that entry after entry reuses memory already touched.
//
// Locks. WorkerPool::mutex_ guards its queue_ and stopping_. UnitWindow::mutex_
// guards every slot's `done`, posted_ and abandoned_: a task sets `done` under
// it after its last write to the slot, and the caller reads `done` under it
// before its first read, so the slot's bytes pass over with the lock.
// `oldest_` and `count_` belong to the caller alone and take no lock.
//
// Whole entries. During a walk a second window over Workers::entrySlots
// carries small files (write_ahead.cpp): a slot then holds all of one
// entry's pieces, `chain` its IV, and `output` its units with their length
// prefixes, encrypted by the task since each entry's chain is its own.
// During a restore the same slots carry small entries the other way
// (read_ahead.cpp): `input` holds one entry's units with their length
// prefixes, framed and checked by the caller, `chain` the entry's IV, and
// the task leaves in `output` each unit's plaintext after its length,
// stopping at the first unit that fails. The window then outlives one
// runInOrder call: each extraction finishes at most its own entry (Done
// leaves it for the caller to release) and keeps the later ones in flight.
// Slots hold what the caller has not reached; they are released unread when
// it passes them by, and only the caller writes or reports what they hold.
//
// End. The window's destructor marks it abandoned (tasks not yet started only
// mark their slot done), runs what is queued on the caller's thread and waits
// until posted_ is 0, so no task outlives its use of the slots or the window.
// The pool is declared after the tools in Archive::Workers, so its threads are
// joined before the tools they use go.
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

// A ring of borrowed slots worked on by a pool (see the design above); never
// more units in flight than slots.
class UnitWindow {
  public:
    // `work` runs on a pool thread with that thread's index, or on the
    // caller's thread as `helper`; it sets outputLength.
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

// What a fill function made of the slot it was given.
enum class Filled {
    Unit,      // a unit, more may follow
    LastUnit,  // the input's last unit
    End,       // nothing: the input ended before this slot
    Failed,    // a unit that cannot be read, met in its turn as a failure
};
// What a finish function did with the oldest unit.
enum class Finished { Next, Done, Failed };

// The one ordered driver, for writing and for reading alike: keeps every
// slot busy with units from `fill(UnitSlot&) -> Filled` and hands them back
// to `finish(UnitSlot&) -> Finished` strictly in order, until the input
// ends, `finish` is done, or a unit failed (false).
template <typename Fill, typename Finish>
bool runInOrder(UnitWindow& window, Fill&& fill, Finish&& finish) {
    bool inputDone = false;
    for (;;) {
        while (!inputDone && !window.full()) {
            UnitSlot& slot = window.next();
            const Filled filled = fill(slot);
            inputDone = filled != Filled::Unit;
            if (filled == Filled::End) break;
            if (filled == Filled::Failed) {
                window.submit(false);
            } else if (inputDone && window.empty()) {
                window.runHere();
            } else {
                window.submit();
            }
        }
        if (window.empty()) return true;
        switch (finish(window.waitOldest())) {
            case Finished::Next:
                window.release();
                break;
            case Finished::Done:
                return true;
            case Finished::Failed:
                return false;
        }
    }
}

}  // namespace otf
