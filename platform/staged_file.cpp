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
    create();
}

StagedFile::StagedFile(const Folder& folder, std::u16string name)
    : folder_(&folder), name_(std::move(name)) {
    create();
}

void StagedFile::create() {
    if (!folder_->isOpen() || name_.empty()) return;
    file_ = folder_->createUnique(kTempPrefix, tempName_);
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
        if (!file_.close()) writesOk_ = false;
    }
    return writesOk_;
}

bool StagedFile::commit() { return finish(true) == RenameResult::Done; }

RenameResult StagedFile::commitNew() { return finish(false); }

RenameResult StagedFile::finish(bool replace) {
    if (committed_) return RenameResult::Done;
    if (!open_) return RenameResult::Failed;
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
        // A file finished by path has the mode its writer gave it.
        if (replace && !closedEarly && folder_->modeOf(name_, mode)) file_.setMode(mode);
        if (modifiedTime_ != -1) file_.setModifiedTime(modifiedTime_);
        if (!syncDeferred_ && !file_.sync(tempPath())) writesOk_ = false;
    }
    if (!file_.close()) writesOk_ = false;
    RenameResult result = RenameResult::Failed;
    if (writesOk_) {
        result = replace ? (folder_->replace(tempName_, name_) ? RenameResult::Done
                                                               : RenameResult::Failed)
                         : folder_->renameNew(tempName_, name_);
    }
    if (result != RenameResult::Done) {
        discard();
        return result;
    }
    committed_ = true;
    if (!syncDeferred_ && !folder_->sync()) return RenameResult::Failed;
    return RenameResult::Done;
}

void StagedFile::discard() {
    if (!open_) return;
    file_.close();
    folder_->remove(tempName_);
    open_ = false;
}

}  // namespace otf
