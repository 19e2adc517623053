// Adding a file or a folder tree: the walk, its loop guard and what it
// leaves out.
#include <istream>
#include <memory>
#include <utility>

#include "archive/archive_internal.h"
#include "archive/file_path.h"
#include "archive/walk_rules.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"
#include "platform/system_error.h"

namespace otf {

void Archive::excludeFromInput(const std::u16string& nativePath) {
    FileStatus status;
    if (readFileStatus(nativePath, status) == StatusResult::Ok)
        excluded_.push_back(status.identity);
}

bool Archive::addItem(const std::u16string& path) {
    if (mode_ != ArchiveMode::Write || closed_ || outputBroken_) return false;
    // Small files overlap when there are workers for the units; one thread
    // keeps the plain chain, which also serves the other types.
    Workers* pool =
        compressionType_ == format::kZlib && cipherType_ == format::kCamellia ? workers() : nullptr;
    std::unique_ptr<EntriesAhead> ahead;
    if (pool != nullptr) ahead = std::make_unique<EntriesAhead>(*pool);
    struct Reset {
        EntriesAhead*& held;
        ~Reset() { held = nullptr; }
    } reset{ahead_};
    ahead_ = ahead.get();
    bool complete = true;
    return walk(path, complete) && writeAhead(0, complete) && complete;
}

bool Archive::walk(const std::u16string& path, bool& complete) {
    // Links are followed once everything reached without one is stored, so
    // that a folder of the tree is stored where it is and the links to it
    // are the repeats left out; links found there wait for the next round.
    std::vector<WalkItem> stack{{path, 0, false}};
    std::vector<WalkItem> links;
    LinkScope scope(path);
    while (!stack.empty() || !links.empty()) {
        if (stack.empty()) {
            stack.assign(links.rbegin(), links.rend());
            links.clear();
            for (WalkItem& item : stack) item.link = false;
        }
        // Folders and empty files report no bytes: each item asks first.
        if (!keepGoing()) return false;
        const WalkItem item = std::move(stack.back());
        stack.pop_back();
        if (item.link) {
            if (followsLink(scope, item.path, followAllLinks)) {
                links.push_back(item);
                continue;
            }
            if (!writeAhead(0, complete)) return false;
            reportItem(item.path, ItemProblem::LinkOutside);
            complete = false;
            continue;
        }
        if (!addWalkItem(item, stack, complete)) return false;
    }
    return true;
}

bool Archive::addWalkItem(const WalkItem& item, std::vector<WalkItem>& stack, bool& complete) {
    const std::u16string native = FilePath(item.path).nativeName();
    FileStatus status;
    clearSystemError();
    const bool known = readFileStatus(native, status) == StatusResult::Ok;
    const int statusError = known ? 0 : lastSystemError();
    for (const FileIdentity& identity : excluded_) {
        if (known && identity.sameAs(status.identity)) return true;  // the archive being written
    }
    if (known && status.kind == FileKind::Regular && ahead_ != nullptr) {
        const AheadStep step = readAhead(item, status, complete);
        if (step != AheadStep::Pass) return step == AheadStep::Queued;
    }
    // Anything else is done in its turn: what was read ahead goes out first.
    if (!writeAhead(0, complete)) return false;
    if (!known) {
        reportItem(item.path, ItemProblem::Unreadable, statusError);
        complete = false;
        return true;
    }
    if (status.kind == FileKind::Other) {
        reportItem(item.path, ItemProblem::SpecialFile);
        complete = false;
        return true;
    }
    if (status.kind == FileKind::Regular)
        return addFile(item.path, item.parentId, status, complete);

    if (walkedFolders_.walked(status.identity)) {
        reportItem(item.path, ItemProblem::RepeatedFolder);
        return true;
    }
    std::vector<FolderItem> children;
    clearSystemError();
    if (!listFolder(native, children)) {
        reportItem(item.path, ItemProblem::NotListable, lastSystemError());
        complete = false;
        return true;
    }
    const std::int32_t id = beginEntryWith(item.path, item.parentId, status);
    if (id == -1) return !outputBroken_;
    walkedFolders_.add(status.identity);
    for (const FolderItem& child : children) {
        if (walksInto(child)) stack.push_back({childPath(item.path, child), id, child.link});
    }
    return true;
}

bool Archive::addFile(const std::u16string& path, std::int32_t parentId, const FileStatus& status,
                      bool& complete) {
    // Too big for 32-bit offsets: refused, and no record for it.
    if (status.size > format::kMaxFileOffset) {
        reportItem(path, ItemProblem::TooLarge);
        complete = false;
        return true;
    }
    clearSystemError();
    NativeFile file = NativeFile::openRegular(FilePath(path).nativeName());
    if (!file.isOpen()) {
        reportItem(path, ItemProblem::Unreadable, lastSystemError());
        complete = false;
        return true;
    }
    if (beginEntryWith(path, parentId, status) == -1) return !outputBroken_;
    if (progress != nullptr) progress->beginItem(path);
    NativeFileBuf buffer(file);
    std::istream in(&buffer);
    if (!writeEntryData(in) || !buffer.healthy())
        return leaveOutFile(path, lastSystemError(), complete);
    // As tar does: a file written to while it was read is stored as far as
    // it was read, which may be neither its old content nor its new one.
    if (changedSince(path, status)) {
        reportItem(path, ItemProblem::ChangedWhileRead);
        complete = false;
    }
    return true;
}

bool Archive::leaveOutFile(const std::u16string& path, int systemError, bool& complete) {
    entryBegun_ = false;
    if (outputBroken_ || error_ == ArchiveError::Cancelled) return false;
    const std::int64_t position = outputPosition();
    const bool full = position < 0 || position + format::kLengthPrefix + format::kReadBuffer >
                                          format::kMaxFileOffset;
    if (full) {
        reportItem(path, ItemProblem::TooLarge);
    } else {
        reportItem(path, ItemProblem::Unreadable, systemError);
    }
    complete = false;
    return true;
}

}  // namespace otf
