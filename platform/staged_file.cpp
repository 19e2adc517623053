#include "platform/staged_file.h"

#include <utility>

#include "platform/filesystem.h"

namespace otf {
namespace {

// Short, so that a long target name still leaves room in the folder.
constexpr char16_t kTempPrefix[] = u"~vx";

}  // namespace

StagedFile::StagedFile(const std::u16string& target) : folder_(&ownFolder_) {
    // The target is a path in the OS's own form: "/" and, on Windows, "\\".
    const std::u16string separators = nativeSeparator() == u'/' ? u"/" : u"/\\";
    const std::size_t cut = target.find_last_of(separators);
    // "a.txt" has no folder part: the temporary file goes into the current folder.
    std::u16string folder;
    if (cut != std::u16string::npos) {
        folder = target.substr(0, cut);
        // "/a" and "C:\a" live in a root, which keeps its separator.
        if (folder.empty() || folder.back() == u':') folder += nativeSeparator();
    }
    ownFolder_ = Folder::open(folder);
    name_ = cut == std::u16string::npos ? target : target.substr(cut + 1);
    create(false);
}

StagedFile::StagedFile(const Folder& folder, std::u16string name)
    : folder_(&folder), name_(std::move(name)) {
    create(true);
}

void StagedFile::create(bool nameless) {
    if (!folder_->isOpen() || name_.empty()) return;
    if (nameless) file_ = folder_->createAnonymous();
    nameless_ = file_.isOpen();
    if (!nameless_) file_ = folder_->createUnique(kTempPrefix, tempName_);
    if (!file_.isOpen()) return;
    buffer_ = std::make_unique<NativeFileBuf>(file_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    open_ = true;
}

StagedFile::~StagedFile() {
    if (!committed_) discard();
}

bool StagedFile::closeStream() {
    if (!open_) return false;
    if (file_.isOpen()) {
        stream_->flush();
        if (!*stream_ || !buffer_->healthy()) writesOk_ = false;
        // Closing a nameless file would end it: it stays open until its commit.
        if (!nameless_ && !file_.close()) writesOk_ = false;
    }
    return writesOk_;
}

bool StagedFile::commit() { return finish(true) == RenameResult::Done; }

RenameResult StagedFile::commitNew() { return finish(false); }

RenameResult StagedFile::commitFirstFree(const std::function<std::u16string(unsigned)>& candidate,
                                         unsigned tries, std::u16string& chosen) {
    if (committed_) return RenameResult::Done;
    if (!open_) return RenameResult::Failed;
    if (!prepare(false)) return settle(RenameResult::Failed);
    RenameResult placed = RenameResult::Failed;
    for (unsigned n = 0; n < tries; ++n) {
        chosen = candidate(n);
        placed = place(chosen, false);
        if (placed != RenameResult::Taken) break;
    }
    // target() names the file where it now is.
    if (placed == RenameResult::Done) name_ = chosen;
    return settle(placed);
}

RenameResult StagedFile::finish(bool replace) {
    if (committed_) return RenameResult::Done;
    if (!open_) return RenameResult::Failed;
    if (!prepare(replace)) return settle(RenameResult::Failed);
    return settle(place(name_, replace));
}

bool StagedFile::prepare(bool replace) {
    const bool closedEarly = !file_.isOpen();
    if (!closedEarly) {
        stream_->flush();
        if (!*stream_ || !buffer_->healthy()) writesOk_ = false;
    } else if (writesOk_) {
        // Closed early and written by path: reopened here, never through a
        // link, for its time and its flush.
        file_ = folder_->openExisting(tempName_);
        if (!file_.isOpen()) writesOk_ = false;
    }
    if (writesOk_) {
        std::uint32_t mode = 0;
        // A file finished by path has the mode its writer gave it. A kept
        // mode never hands new content the old file's set-user-ID,
        // set-group-ID or sticky bit.
        if (replace && !closedEarly && folder_->modeOf(name_, mode)) file_.setMode(mode & 0777);
        if (modifiedTime_ != -1) file_.setModifiedTime(modifiedTime_);
        if (!syncDeferred_ && !file_.sync(tempPath())) writesOk_ = false;
    }
    // A nameless file is given its name through its handle, so it stays open.
    if (!nameless_ && !file_.close()) writesOk_ = false;
    return writesOk_;
}

RenameResult StagedFile::place(const std::u16string& name, bool replace) {
    if (nameless_) {
        if (!replace) return folder_->linkNew(file_, name);
        return folder_->linkOver(file_, name, tempName_) ? RenameResult::Done
                                                         : RenameResult::Failed;
    }
    if (replace)
        return folder_->replace(tempName_, name) ? RenameResult::Done : RenameResult::Failed;
    return folder_->renameNew(tempName_, name);
}

RenameResult StagedFile::settle(RenameResult placed) {
    if (placed != RenameResult::Done) {
        discard();
        return placed;
    }
    committed_ = true;
    const bool closed = file_.close();
    if (!syncDeferred_ && !folder_->sync()) return RenameResult::Failed;
    return closed ? RenameResult::Done : RenameResult::Failed;
}

void StagedFile::discard() {
    if (!open_) return;
    file_.close();
    if (!tempName_.empty()) folder_->remove(tempName_);
    open_ = false;
}

}  // namespace otf
