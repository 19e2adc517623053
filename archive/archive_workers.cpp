#include <system_error>

#include "archive/archive_internal.h"
#include "platform/cpu_count.h"

namespace otf {
namespace {

// Units in flight per working thread: enough that no worker waits for the
// caller, few enough that memory stays small whatever the file size.
constexpr std::size_t kUnitsPerWorker = 4;

}  // namespace

Archive::Workers::Workers(std::size_t count, const std::u16string& password, std::int32_t level) {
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

void Archive::setThreadCount(unsigned count) {
    threadCount_ = count;
    endReadAhead();  // it works on the workers' slots
    workers_.reset();
}

Archive::Workers* Archive::workers() {
    if (workers_ != nullptr) return workers_.get();
    const unsigned count = threadCount_ != 0 ? threadCount_ : usableCpuCount();
    if (count < 2) return nullptr;
    try {
        workers_ = std::make_unique<Workers>(count, password_, compressionLevel_);
    } catch (const std::system_error&) {
        threadCount_ = 1;  // no threads to be had: the caller's thread does it all
        return nullptr;
    }
    return workers_.get();
}

}  // namespace otf
