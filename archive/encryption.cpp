#include "archive/encryption.h"

#include <map>

#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "platform/staged_file.h"
#include "platform/system_error.h"

namespace otf {

namespace {

// For each item, the index of the earlier item of the same name, or its own.
std::vector<std::size_t> firstOfEachName(const std::vector<std::u16string>& paths) {
    std::vector<std::size_t> first(paths.size());
    std::map<std::u16string, std::size_t> byName;
    for (std::size_t i = 0; i < paths.size(); ++i)
        first[i] = byName.emplace(FilePath(paths[i]).name(), i).first->second;
    return first;
}

}  // namespace

std::vector<NameClash> topLevelNameClashes(const std::vector<std::u16string>& paths) {
    std::vector<NameClash> clashes;
    const std::vector<std::size_t> first = firstOfEachName(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (first[i] != i) clashes.push_back({first[i], i});
    }
    return clashes;
}

namespace {

// Adds the items in turn: one named like an earlier one is reported and left
// out, one that fails marks the result and the rest go on, a cancel or a
// failed write ends the walk.
void addItems(Archive& archive, const std::vector<std::u16string>& paths, ArchiveProgress* progress,
              EncryptionResult& result) {
    const std::vector<std::size_t> first = firstOfEachName(paths);
    for (std::size_t i = 0; i < paths.size() && result.error == ArchiveError::None; ++i) {
        const std::u16string& path = paths[i];
        if (first[i] != i) {
            if (progress != nullptr) progress->itemFailed(path, ItemProblem::DuplicateName, 0);
            result.itemsFailed = true;
            continue;
        }
        clearSystemError();
        if (archive.addItem(path)) continue;
        if (archive.error() == ArchiveError::Cancelled ||
            archive.error() == ArchiveError::WriteFailed) {
            result.error = archive.error();
            result.systemError = lastSystemError();
            break;
        }
        result.itemsFailed = true;
    }
}

// The archive written into `staged`; false when it could not be written whole.
bool writeArchive(StagedFile& staged, const std::u16string& password,
                  const std::vector<std::u16string>& paths, ArchiveProgress* progress,
                  bool followAllLinks, EncryptionResult& result) {
    Archive archive(password, ArchiveMode::Write);
    archive.setOutput(staged.stream());
    archive.setProgress(progress);
    archive.setFollowAllLinks(followAllLinks);
    if (progress != nullptr) progress->beginJob(result.sourceBytes);
    // Dropping a folder together with a file inside it must not pack the
    // archive being written into itself.
    archive.excludeFromInput(staged.tempPath());
    archive.excludeFromInput(staged.target());
    addItems(archive, paths, progress, result);
    clearSystemError();
    bool written = true;
    if (result.error == ArchiveError::None && !archive.close()) {
        written = false;
        result.systemError = lastSystemError();
    }
    result.skippedNames = archive.skippedInvalidNames();
    // Nothing stored at all (every item refused) is no archive either.
    result.nothingStored = written && staged.stream().tellp() == 0;
    return written && !result.nothingStored;
}

}  // namespace

EncryptionResult encryptItems(const std::u16string& target, const std::u16string& password,
                              const std::vector<std::u16string>& paths, ArchiveProgress* progress,
                              bool followAllLinks) {
    EncryptionResult result;
    // The sizes first: a job that cannot fit ends before it writes a byte.
    result.sourceBytes = sourceBytes(paths, progress, followAllLinks);
    if (result.sourceBytes < 0) {
        result.error = ArchiveError::Cancelled;
        return result;
    }
    if (result.sourceBytes > format::kMaxFileOffset) {
        result.error = ArchiveError::TooLarge;
        return result;
    }
    const bool existed = FilePath(target).exists();
    clearSystemError();
    StagedFile staged(target);
    bool broken = !staged.isOpen();
    if (broken) {
        result.systemError = lastSystemError();
    } else {
        broken = !writeArchive(staged, password, paths, progress, followAllLinks, result);
    }
    if (broken && result.error == ArchiveError::None && !result.nothingStored) {
        result.error = ArchiveError::WriteFailed;
    }
    // The last look before the archive takes the target's place: a cancel
    // until now leaves nothing, one after it finds the job done.
    if (result.error == ArchiveError::None && progress != nullptr && !progress->keepGoing()) {
        result.error = ArchiveError::Cancelled;
    }
    if (result.error != ArchiveError::None || result.nothingStored ||
        (result.itemsFailed && existed)) {
        staged.discard();
        return result;
    }
    clearSystemError();
    if (staged.commit()) {
        result.written = true;
    } else {
        result.error = ArchiveError::WriteFailed;
        result.systemError = lastSystemError();
    }
    return result;
}

}  // namespace otf
