#include "platform/disk_sync.h"

#include <atomic>

namespace otf {
namespace {

DiskSync plain;
std::atomic<DiskSync*> current{nullptr};

}  // namespace

DiskSync& diskSync() {
    DiskSync* sync = current.load();
    return sync != nullptr ? *sync : plain;
}

DiskSync* setDiskSync(DiskSync* sync) { return current.exchange(sync); }

}  // namespace otf
