// The face both modes share, and the job state under both halves: the first
// error and the progress checks every job makes.
#include "archive/archive.h"

#include <utility>

#include "archive/archive_core.h"

namespace otf {

Archive::Archive(std::u16string password, ArchiveMode mode, IvSource ivSource) {
    // Held as a secret from here on: the copies below it wipe what they leave.
    SecretText secret(std::move(password));
    if (mode == ArchiveMode::Write) {
        attachWriter(std::move(secret), std::move(ivSource));
    } else {
        attachReader(std::move(secret));
    }
}

Archive::~Archive() { core_->close(); }

void Archive::setProgress(ArchiveProgress* progress) { core_->setProgress(progress); }
ArchiveProgress* Archive::progress() const { return core_->progress(); }
void Archive::setThreadCount(unsigned count) { core_->setThreadCount(count); }
bool Archive::open() { return core_->open(); }
ArchiveError Archive::error() const { return core_->error(); }
bool Archive::close() { return core_->close(); }
std::size_t Archive::entryCount() const { return core_->entryCount(); }

ArchiveCore::ArchiveCore(SecretText password) : password_(std::move(password)) {}

ArchiveCore::~ArchiveCore() = default;

bool ArchiveCore::fail(ArchiveError error) {
    if (error_ == ArchiveError::None) error_ = error;
    return false;
}

bool ArchiveCore::advance(std::int64_t bytes) {
    if (progress_ == nullptr || progress_->advance(bytes)) return true;
    return fail(ArchiveError::Cancelled);
}

bool ArchiveCore::keepGoing() {
    if (progress_ == nullptr || progress_->keepGoing()) return true;
    return fail(ArchiveError::Cancelled);
}

void ArchiveCore::reportItem(const std::u16string& path, ItemProblem problem, int systemError) {
    if (progress_ != nullptr) progress_->itemFailed(path, problem, systemError);
}

}  // namespace otf
