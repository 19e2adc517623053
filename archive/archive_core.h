// What the writer and the reader share and nobody else sees: the password,
// the progress and the first error of a job, and the worker threads with
// their tools and slots. Below archive_writer.h and archive_reader.h; no
// file includes both of those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/record.h"
#include "archive/unit_pipeline.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "platform/secret.h"

namespace otf {

static_assert(format::kZlib == CompressZlib::kTypeId, "the records' compression type is zlib's");

// Units of the largest entry carried whole ahead of its turn, both ways; a
// bigger one takes the in-order path.
constexpr std::size_t kAheadUnits = 4;

// The pool and each working thread's own zlib and cipher objects (their
// output buffers are per thread): `count` threads in all, the caller's (the
// last tools) and a pool of the others.
struct ArchiveWorkers {
    struct Tools {
        CompressZlib zlib;
        EncryptCamellia cipher{OwnIv::None};  // each unit or entry brings its IV
    };

    ArchiveWorkers(std::size_t count, const std::u16string& password, std::int32_t level);
    std::size_t caller() const { return tools.size() - 1; }

    std::vector<std::unique_ptr<Tools>> tools;
    std::vector<UnitSlot> slots;
    // Whole small entries carried ahead, one a slot (write_ahead.cpp when
    // writing, read_ahead.cpp when reading).
    std::vector<EntrySlot> entrySlots;
    std::unique_ptr<WorkerPool> pool;  // declared last: its threads end before the tools go
};

// Small entries in flight ahead of their turn, in either direction: at most
// `budget` units (the same bound as one entry's units in flight), each
// entry's state in `pending`, oldest first as the window's slots. Owned by
// the writer during a walk and by the reader between extractions, each
// through a unique_ptr, always before the workers whose slots it uses go.
template <typename Pending>
struct EntriesInFlight {
    template <typename Work>
    EntriesInFlight(ArchiveWorkers& workers, Work work)
        : workers(workers),
          budget(workers.slots.size()),
          window(*workers.pool, workers.entrySlots, workers.caller(), std::move(work)) {}

    ArchiveWorkers& workers;
    std::size_t budget;
    std::size_t units = 0;
    std::deque<Pending> pending;
    EntryWindow window;  // last: its end waits for the tasks on its slots
};

// One job's shared state; the writer and the reader each add their own.
class ArchiveCore {
  public:
    explicit ArchiveCore(SecretText password);
    virtual ~ArchiveCore();
    ArchiveCore(const ArchiveCore&) = delete;
    ArchiveCore& operator=(const ArchiveCore&) = delete;

    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual std::size_t entryCount() const = 0;
    // What works on the workers' slots goes before the workers do.
    virtual void setThreadCount(unsigned count);

    ArchiveError error() const { return error_; }
    void setProgress(ArchiveProgress* progress) { progress_ = progress; }
    ArchiveProgress* progress() const { return progress_; }

  protected:
    // Keeps the first error; always false.
    bool fail(ArchiveError error);
    bool advance(std::int64_t bytes);
    // The progress's keepGoing; false (and the error Cancelled) once it said stop.
    bool keepGoing();
    void reportItem(const std::u16string& path, ItemProblem problem, int systemError = 0);
    // The worker threads, started on first use; nullptr for a count of 1.
    ArchiveWorkers* workers();

    SecretText password_;
    ArchiveProgress* progress_ = nullptr;  // not owned
    ArchiveError error_ = ArchiveError::None;

  private:
    unsigned threadCount_ = 0;
    std::unique_ptr<ArchiveWorkers> workers_;
};

}  // namespace otf
