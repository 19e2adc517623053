#include "archive/staged_file.h"

#include <utility>

#include "archive/file_path.h"
#include "platform/filesystem.h"

namespace otf {
namespace {

// Short, so that a long target name still leaves room in the folder.
constexpr char16_t kTempPrefix[] = u"~vx";

}  // namespace

StagedFile::StagedFile(const std::u16string& target) : folder_(&ownFolder_) {
    const FilePath path(target);
    // "a.txt" has no folder part: the temporary file goes into the current folder.
    const bool hasFolder = path.text().find(u'/') != std::u16string::npos;
    std::u16string folder = hasFolder ? path.parent() : std::u16string();
    // "/a" and "C:\a" live in a root, which keeps its separator.
    if (hasFolder && (folder.empty() || folder.back() == u':')) folder += nativeSeparator();
    ownFolder_ = Folder::open(folder);
    name_ = path.name();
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

bool StagedFile::commit() {
    if (!open_ || committed_) return committed_;
    bool timeSet = false;
    if (file_.isOpen()) {
        stream_->flush();
        if (!*stream_ || !buffer_->healthy()) writesOk_ = false;
        std::uint32_t mode = 0;
        if (folder_->modeOf(name_, mode)) file_.setMode(mode);
        if (modifiedTime_ != -1) timeSet = file_.setModifiedTime(modifiedTime_);
    }
    if (!closeStream() || !folder_->replace(tempName_, name_)) {
        discard();
        return false;
    }
    if (modifiedTime_ != -1 && !timeSet) {
        // Closed early by the caller: only the name is left to set it by.
        FilePath(target()).setModifiedTime(modifiedTime_);
    }
    committed_ = true;
    return true;
}

void StagedFile::discard() {
    if (!open_) return;
    file_.close();
    folder_->remove(tempName_);
    open_ = false;
}

}  // namespace otf
