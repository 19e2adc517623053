// Adding a file or a folder tree: the walk, its loop guard and what it
// leaves out.
#include <istream>
#include <memory>
#include <utility>

#include "archive/archive_writer.h"
#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"
#include "platform/system_error.h"

namespace otf {

void ArchiveWriter::excludeFromInput(const std::u16string& nativePath) {
    FileStatus status;
    if (readFileStatus(nativePath, status) == StatusResult::Ok)
        excluded_.push_back(status.identity);
}

bool ArchiveWriter::addItem(const std::u16string& path) {
    if (closed_ || outputBroken_) return false;
    // Small files overlap when there are workers for the units; one thread
    // keeps the plain chain, which also serves the other types.
    ahead_.reset();
    ArchiveWorkers* pool =
        compressionType_ == format::kZlib && cipherType_ == format::kCamellia ? workers() : nullptr;
    if (pool != nullptr) ahead_ = startFilesAhead(*pool);
    WalkStep step = walk(path);
    if (step != WalkStep::Stop) step = worse(step, writeAhead(0));
    ahead_.reset();
    return step == WalkStep::Next;
}

WalkStep ArchiveWriter::walk(const std::u16string& path) {
    // Links are followed once everything reached without one is stored, so
    // that a folder of the tree is stored where it is and the links to it
    // are the repeats left out; links found there wait for the next round.
    std::vector<PendingItem> stack{{{nullptr, path}, 0, false}};
    std::vector<WalkItem> links;
    LinkScope scope(path);
    WalkStep walked = WalkStep::Next;
    while (!stack.empty() || !links.empty()) {
        if (stack.empty()) {
            for (auto link = links.rbegin(); link != links.rend(); ++link) {
                stack.push_back({{nullptr, std::move(link->path)}, link->parentId, false});
            }
            links.clear();
        }
        // Folders and empty files report no bytes: each item asks first.
        if (!keepGoing()) return WalkStep::Stop;
        const WalkItem item{stack.back().where.path(), stack.back().parentId, stack.back().link};
        stack.pop_back();
        if (item.link && followsLink(scope, item.path, followAllLinks_)) {
            links.push_back(item);
            continue;
        }
        const WalkStep step = item.link ? leaveOutLink(item) : addWalkItem(item, stack);
        if (step == WalkStep::Stop) return step;
        walked = worse(walked, step);
    }
    return walked;
}

WalkStep ArchiveWriter::leaveOutLink(const WalkItem& item) {
    const WalkStep before = writeAhead(0);
    if (before == WalkStep::Stop) return before;
    reportItem(item.path, ItemProblem::LinkOutside);
    return WalkStep::LeftOut;
}

WalkStep ArchiveWriter::addWalkItem(const WalkItem& item, std::vector<PendingItem>& stack) {
    FileStatus status;
    clearSystemError();
    const bool known = readFileStatus(FilePath(item.path).nativeName(), status) == StatusResult::Ok;
    const int statusError = known ? 0 : lastSystemError();
    for (const FileIdentity& identity : excluded_) {
        // The archive being written.
        if (known && identity.sameAs(status.identity)) return WalkStep::Next;
    }
    if (known && status.kind == FileKind::Regular && ahead_ != nullptr) {
        if (const std::optional<WalkStep> queued = readAhead(item, status)) return *queued;
    }
    // Anything else is done in its turn: what was read ahead goes out first.
    const WalkStep before = writeAhead(0);
    if (before == WalkStep::Stop) return before;
    return worse(before, storeItem(item, known ? &status : nullptr, statusError, stack));
}

WalkStep ArchiveWriter::storeItem(const WalkItem& item, const FileStatus* status, int statusError,
                                  std::vector<PendingItem>& stack) {
    if (status == nullptr) {
        reportItem(item.path, ItemProblem::Unreadable, statusError);
        return WalkStep::LeftOut;
    }
    if (status->kind == FileKind::Other) {
        reportItem(item.path, ItemProblem::SpecialFile);
        return WalkStep::LeftOut;
    }
    if (status->kind == FileKind::Regular) return addFile(item.path, item.parentId, *status);
    return addFolder(item, *status, stack);
}

WalkStep ArchiveWriter::addFolder(const WalkItem& item, const FileStatus& status,
                                  std::vector<PendingItem>& stack) {
    if (walkedFolders_.walked(status.identity)) {
        reportItem(item.path, ItemProblem::RepeatedFolder);
        return WalkStep::Next;
    }
    std::vector<FolderItem> children;
    clearSystemError();
    if (!listFolder(FilePath(item.path).nativeName(), children)) {
        reportItem(item.path, ItemProblem::NotListable, lastSystemError());
        return WalkStep::LeftOut;
    }
    const std::int32_t id = beginEntryWith(item.path, item.parentId, status);
    if (id == -1) return outputBroken_ ? WalkStep::Stop : WalkStep::Next;
    walkedFolders_.add(status.identity);
    pushChildren(item.path, children, stack, [&](PendingPath where, const FolderItem& child) {
        return PendingItem{std::move(where), id, child.link};
    });
    return WalkStep::Next;
}

WalkStep ArchiveWriter::addFile(const std::u16string& path, std::int32_t parentId,
                                const FileStatus& status) {
    // Too big for 32-bit offsets: refused, and no record for it.
    if (status.size > format::kMaxFileOffset) {
        reportItem(path, ItemProblem::TooLarge);
        return WalkStep::LeftOut;
    }
    clearSystemError();
    NativeFile file = NativeFile::openRegular(FilePath(path).nativeName());
    if (!file.isOpen()) {
        reportItem(path, ItemProblem::Unreadable, lastSystemError());
        return WalkStep::LeftOut;
    }
    if (beginEntryWith(path, parentId, status) == -1) {
        return outputBroken_ ? WalkStep::Stop : WalkStep::Next;
    }
    if (progress_ != nullptr) progress_->beginItem(path);
    NativeFileBuf buffer(file);
    std::istream in(&buffer);
    const Written written = writeEntryData(in);
    if (written != Written::Ok || !buffer.healthy()) {
        return leaveOutFile(path, written == Written::Ok ? Written::Failed : written,
                            lastSystemError());
    }
    // As tar does: a file written to while it was read is stored as far as
    // it was read, which may be neither its old content nor its new one.
    if (changedSince(path, status)) {
        reportItem(path, ItemProblem::ChangedWhileRead);
        return WalkStep::LeftOut;
    }
    return WalkStep::Next;
}

WalkStep ArchiveWriter::leaveOutFile(const std::u16string& path, Written why, int systemError) {
    entryBegun_ = false;
    if (outputBroken_ || error_ == ArchiveError::Cancelled) return WalkStep::Stop;
    if (why == Written::TooLarge) {
        reportItem(path, ItemProblem::TooLarge);
    } else {
        reportItem(path, ItemProblem::Unreadable, systemError);
    }
    return WalkStep::LeftOut;
}

}  // namespace otf
