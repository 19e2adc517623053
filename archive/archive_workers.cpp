// The worker threads both halves share, with their zlib and Camellia tools.
#include <system_error>

#include "archive/archive_core.h"
#include "platform/cpu_count.h"

namespace otf {
namespace {

// Units in flight per working thread: enough that no worker waits for the
// caller, few enough that memory stays small whatever the file size.
constexpr std::size_t kUnitsPerWorker = 4;

}  // namespace

ArchiveWorkers::ArchiveWorkers(std::size_t count, const std::u16string& password,
                               std::int32_t level) {
    for (std::size_t i = 0; i < count; ++i) {
        auto made = std::make_unique<Tools>();
        made->zlib.level = level;
        made->cipher.chaining = format::kCbc;
        made->cipher.setPassword(password);
        tools.push_back(std::move(made));
    }
    slots.resize(kUnitsPerWorker * count);
    entrySlots.resize(kUnitsPerWorker * count);
    pool = std::make_unique<WorkerPool>(count - 1);
}

void ArchiveCore::setThreadCount(unsigned count) {
    threadCount_ = count;
    workers_.reset();
}

ArchiveWorkers* ArchiveCore::workers() {
    if (workers_ != nullptr) return workers_.get();
    const unsigned count = threadCount_ != 0 ? threadCount_ : usableCpuCount();
    if (count < 2) return nullptr;
    try {
        workers_ = std::make_unique<ArchiveWorkers>(count, password_, format::kCompressionLevel);
    } catch (const std::system_error&) {
        threadCount_ = 1;  // no threads to be had: the caller's thread does it all
        return nullptr;
    }
    return workers_.get();
}

}  // namespace otf
