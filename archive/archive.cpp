// What the Archive class's other files (record, entry_name, walk, write,
// read, workers) leave: construction, opening, and the checks every job shares.
#include "archive/archive.h"

#include <utility>

#include "archive/archive_internal.h"
#include "archive/file_path.h"

namespace otf {

Archive::Archive(std::u16string password, ArchiveMode mode)
    : password_(std::move(password)), mode_(mode) {
    const auto pieces = FilePath::split(std::u16string(format::kVersionText), u".");
    for (std::size_t i = 0; i < versionBytes_.size() && i < pieces.size(); ++i) {
        if (!pieces[i].empty()) versionBytes_[i] = static_cast<std::uint8_t>(pieces[i][0]);
    }
}

Archive::~Archive() { close(); }

bool Archive::open() {
    if (isOpen_) return true;
    entries_.clear();
    if (mode_ == ArchiveMode::Write) {
        if (output == nullptr || closed_) return false;
        isOpen_ = true;
        return true;
    }
    endReadAhead();
    records_.clear();
    names_.clear();
    path_.clear();
    pathParts_.clear();
    if (!openForReading()) {
        records_.clear();
        names_.clear();
        return false;
    }
    lastId_ = 0;
    isOpen_ = true;
    return true;
}

bool Archive::commitEntry() {
    if (!isOpen_) return false;
    if (!entryBegun_) return true;
    if (mode_ == ArchiveMode::Write) entries_.emplace(currentEntry_.id, currentEntry_);
    entryBegun_ = false;
    return true;
}

bool Archive::fail(ArchiveError error) {
    if (error_ == ArchiveError::None) error_ = error;
    return false;
}

bool Archive::advance(std::int64_t bytes) {
    if (progress == nullptr || progress->advance(bytes)) return true;
    return fail(ArchiveError::Cancelled);
}

bool Archive::keepGoing() {
    if (progress == nullptr || progress->keepGoing()) return true;
    return fail(ArchiveError::Cancelled);
}

void Archive::reportItem(const std::u16string& path, ItemProblem problem, int systemError) {
    if (progress != nullptr) progress->itemFailed(path, problem, systemError);
}

}  // namespace otf
