// Units of one entry, or whole small entries, worked on by a pool of threads
// while the caller keeps the order.
//
// Design
//
// Threads. The caller's thread (the one running the Archive) reads the input
// and fills slots, then takes the units back oldest first and does what
// must be in order: the unit's length prefix when writing, handing each unit
// the CBC value it starts from when reading, the output and every progress
// report. Pool threads run `work` (compress, or decrypt and inflate) on one
// slot at a time with their own tools; when writing, `work` also carries the
// entry's CBC chain on, unit after unit (archive_write.cpp). While
// the oldest unit is not ready the caller runs queued units itself
// (WorkerPool::runOne), so that a pool of one thread fewer than the cores
// keeps every core busy without threads taking turns on them; a unit nothing
// could overlap with (an entry's only unit) is worked on in place (runHere).
// The pool's queue is shared, but each task is queued for its window: the
// caller only ever runs its own window's tasks (runOne(owner)), never the
// live work of another window it happens to be nested in. A window may wake
// a pool thread only every few tasks (wakeInBatches): nothing waits on a task
// nobody woke for, since the caller runs its own window's queued tasks.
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
// borrowed (ArchiveWorkers keeps them): their buffers outlive the window,
// so that entry after entry reuses memory already touched.
//
// Locks. WorkerPool::mutex_ guards its queue_ (each task with its window)
// and stopping_. SlotWindow::mutex_ guards every slot's `done`, posted_ and
// abandoned_: a task sets `done` under it after its last write to the slot,
// and the caller reads `done` under it before its first read, so the slot's
// bytes pass over with the lock. `oldest_`, `count_` and the wake count
// belong to the caller alone and take no lock.
//
// Two kinds of slot. A UnitWindow carries one entry's units over
// ArchiveWorkers::slots, one unit a slot. An EntryWindow carries whole small
// entries over ArchiveWorkers::entrySlots, one entry a slot, its `chain` the
// entry's IV: during a walk (write_ahead.cpp) a slot holds all of one file's
// pieces and the task leaves in `output` its units with their length
// prefixes, encrypted by the task since each entry's chain is its own;
// during a restore (read_ahead.cpp) `input` holds one entry's units with
// their length prefixes, framed and checked by the caller, and the task
// leaves in `output` each unit's plaintext after its length, stopping at
// the first unit that fails. An EntryWindow is held by EntriesInFlight
// (archive_core.h), owned by the writer for one walk and by the reader
// between extractions; it outlives one runInOrder call: each extraction
// finishes at most its own entry (Done leaves it for the caller to release)
// and keeps the later ones in flight. While a file read ahead is written,
// the rest of a grown file may run a UnitWindow inside the EntryWindow's
// life; the two never share slots or run each other's tasks. Slots hold
// what the caller has not reached; they are released unread when it passes
// them by, and only the caller writes or reports what they hold.
//
// End. The window's destructor marks it abandoned (its tasks not yet started
// only mark their slot done), runs what is still queued for it on the
// caller's thread (quick: abandoned tasks do no work) and waits until
// posted_ is 0, so no task outlives its use of the slots or the window.
// Another window's tasks stay queued for the pool. The pool is declared
// after the tools in ArchiveWorkers, so its threads are joined before the
// tools they use go.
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
    // Queues `task` for `owner` (the window it works for); with `wake`
    // false no sleeping thread is woken for it (see SlotWindow::wakeInBatches).
    void post(const void* owner, Task task, bool wake = true);
    // Runs the oldest task queued for `owner` on the calling thread, as
    // `worker`; false when none is queued. Another owner's tasks stay for
    // the pool's threads, so that a window never runs another's live work.
    bool runOne(const void* owner, std::size_t worker);

  private:
    void run(std::size_t worker);
    void stop();

    std::mutex mutex_;
    std::condition_variable wake_;
    struct Queued {
        const void* owner;
        Task task;
    };
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// What a slot carries, whatever its role: what goes in, what comes out.
struct SlotBuffers {
    std::vector<std::uint8_t> input;
    std::int32_t inputLength = 0;
    std::vector<std::uint8_t> output;
    std::int32_t outputLength = -1;        // -1: the work failed
    bool outOfMemory = false;              // ... for want of memory
    std::array<std::uint8_t, 16> chain{};  // see the slot types
    bool done = false;
};

// One unit of an entry on its way; `chain` is the CBC value before it
// (reading), and `consumed` what its progress report counts.
struct UnitSlot : SlotBuffers {
    std::int64_t consumed = 0;
};

// One whole small entry on its way (see "Whole entries" above); `chain` is
// the entry's IV, `input` and `output` hold its units with their length
// prefixes or its pieces.
struct EntrySlot : SlotBuffers {};

// A ring of borrowed slots of one kind worked on by a pool (see the design
// above); never more in flight than slots. Its tasks are its own in the
// pool's queue: the caller's thread only ever runs this window's.
template <typename Slot>
class SlotWindow {
  public:
    // `work` runs on a pool thread with that thread's index, or on the
    // caller's thread as `helper`; it sets outputLength.
    using Work = std::function<void(std::size_t worker, Slot& slot)>;

    // `slots` must not be empty.
    SlotWindow(WorkerPool& pool, std::vector<Slot>& slots, std::size_t helper, Work work);
    ~SlotWindow();
    SlotWindow(const SlotWindow&) = delete;
    SlotWindow& operator=(const SlotWindow&) = delete;

    // Wakes a pool thread only once half the slots in flight were submitted
    // since the last one, not for each slot: a caller slower than the work
    // keeps its slots ahead anyway, and a thread woken per slot cost it a
    // wake-up call and its worker a sleep for every small entry. Tasks left
    // unwoken are run by the next thread woken (it takes the queue's tasks
    // until none is left), or by the caller when it reaches them.
    void wakeInBatches() { batched_ = true; }
    bool full() const { return count_ == slots_.size(); }
    bool empty() const { return count_ == 0; }
    // The slot to fill next (only while not full).
    Slot& next();
    // Hands the filled slot to the pool, or, with `work` false, queues it as
    // a failed unit that the caller meets in its turn.
    void submit(bool work = true);
    // Works on the filled slot at once on the caller's thread: for a unit
    // that nothing could overlap with, a pool thread would only add a
    // hand-over each way.
    void runHere();
    // The oldest slot, once its work is over; this window's queued tasks are
    // worked on meanwhile.
    Slot& waitOldest();
    // Whether the oldest slot's work is over, without waiting.
    bool oldestReady();
    // The oldest slot is finished with; it is free again.
    void release();

  private:
    void runTask(std::size_t worker, std::size_t index);
    void work(std::size_t worker, Slot& slot);

    WorkerPool& pool_;
    std::size_t helper_;
    Work work_;
    std::vector<Slot>& slots_;
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
    bool batched_ = false;
    std::size_t unwoken_ = 0;  // tasks posted since a thread was last woken

    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t posted_ = 0;  // tasks posted and not yet over
    bool abandoned_ = false;
};

using UnitWindow = SlotWindow<UnitSlot>;
using EntryWindow = SlotWindow<EntrySlot>;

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
template <typename Slot, typename Fill, typename Finish>
bool runInOrder(SlotWindow<Slot>& window, Fill&& fill, Finish&& finish) {
    bool inputDone = false;
    for (;;) {
        while (!inputDone && !window.full()) {
            Slot& slot = window.next();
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
