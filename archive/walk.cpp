// Adding a file or a folder tree: the walk, its loop guard and what it
// leaves out.
#include <istream>
#include <utility>

#include "archive/archive_internal.h"
#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"

namespace otf {

struct Archive::WalkItem {
    std::u16string path;
    std::int32_t parentId;
    int parentFolder;  // index into the walked folders, -1 at the top
};

struct Archive::WalkedFolder {
    FileIdentity identity;
    int parent;
};

void Archive::excludeFromInput(const std::u16string& nativePath) {
    FileStatus status;
    if (readFileStatus(nativePath, status) == StatusResult::Ok)
        excluded_.push_back(status.identity);
}

bool Archive::addItem(const std::u16string& path) {
    if (mode_ != ArchiveMode::Write || closed_ || outputBroken_) return false;
    std::vector<WalkItem> stack{{path, 0, -1}};
    std::vector<WalkedFolder> folders;
    bool complete = true;
    while (!stack.empty()) {
        const WalkItem item = std::move(stack.back());
        stack.pop_back();
        if (!addWalkItem(item, stack, folders, complete)) return false;
    }
    return complete;
}

bool Archive::addWalkItem(const WalkItem& item, std::vector<WalkItem>& stack,
                          std::vector<WalkedFolder>& folders, bool& complete) {
    const std::u16string native = FilePath(item.path).nativeName();
    FileStatus status;
    if (readFileStatus(native, status) != StatusResult::Ok) {
        reportItem(item.path, ItemProblem::Unreadable);
        complete = false;
        return true;
    }
    for (const FileIdentity& identity : excluded_) {
        if (identity.sameAs(status.identity)) return true;  // the archive being written
    }
    if (status.kind == FileKind::Other) {
        reportItem(item.path, ItemProblem::SpecialFile);
        complete = false;
        return true;
    }
    if (status.kind == FileKind::Regular)
        return addFile(item.path, item.parentId, status, complete);

    // A link back to a folder being walked would never end; its contents
    // are in the archive already.
    for (int at = item.parentFolder; at != -1; at = folders[static_cast<std::size_t>(at)].parent) {
        if (folders[static_cast<std::size_t>(at)].identity.sameAs(status.identity)) return true;
    }
    std::vector<FolderItem> children;
    if (!listFolder(native, children)) {
        reportItem(item.path, ItemProblem::NotListable);
        complete = false;
        return true;
    }
    const std::int32_t id = beginEntryWith(item.path, item.parentId, status);
    if (id == -1) return !outputBroken_;
    folders.push_back({status.identity, item.parentFolder});
    const int self = static_cast<int>(folders.size()) - 1;
    for (const FolderItem& child : children) {
        if (child.hidden || child.system) continue;
        stack.push_back({item.path + u"/" + child.name, id, self});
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
    NativeFile file = NativeFile::openRegular(FilePath(path).nativeName());
    if (!file.isOpen()) {
        reportItem(path, ItemProblem::Unreadable);
        complete = false;
        return true;
    }
    if (beginEntryWith(path, parentId, status) == -1) return !outputBroken_;
    if (progress != nullptr) progress->beginItem(path);
    NativeFileBuf buffer(file);
    std::istream in(&buffer);
    if (writeEntryData(in) && buffer.healthy()) return true;
    entryBegun_ = false;
    if (outputBroken_ || error_ == ArchiveError::Cancelled) return false;
    const std::int64_t position = outputPosition();
    const bool full = position < 0 || position + format::kLengthPrefix + format::kReadBuffer >
                                          format::kMaxFileOffset;
    reportItem(path, full ? ItemProblem::TooLarge : ItemProblem::Unreadable);
    complete = false;
    return true;
}

}  // namespace otf
