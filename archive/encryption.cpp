#include "archive/encryption.h"

#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "platform/staged_file.h"

namespace otf {

EncryptionResult encryptItems(const std::u16string& target, const std::u16string& password,
                              const std::vector<std::u16string>& paths, ArchiveProgress* progress) {
    EncryptionResult result;
    const bool existed = FilePath(target).exists();
    StagedFile staged(target);
    bool broken = !staged.isOpen();
    if (!broken) {
        Archive archive(password, ArchiveMode::Write);
        archive.output = &staged.stream();
        archive.progress = progress;
        if (progress != nullptr) {
            const std::int64_t total = sourceBytes(paths, progress);
            if (total < 0) {
                result.error = ArchiveError::Cancelled;
            } else {
                progress->beginJob(total);
            }
        }
        // Dropping a folder together with a file inside it must not pack
        // the archive being written into itself.
        archive.excludeFromInput(staged.tempPath());
        archive.excludeFromInput(staged.target());
        for (const std::u16string& path : paths) {
            if (result.error != ArchiveError::None) break;
            if (archive.addItem(path)) continue;
            if (archive.error() == ArchiveError::Cancelled ||
                archive.error() == ArchiveError::WriteFailed) {
                result.error = archive.error();
                break;
            }
            result.itemsFailed = true;
        }
        if (result.error == ArchiveError::None && !archive.close()) broken = true;
        result.skippedNames = archive.skippedInvalidNames();
        // Nothing stored at all (every item refused) is no archive either.
        if (staged.stream().tellp() <= 0) broken = true;
    }
    if (broken && result.error == ArchiveError::None) result.error = ArchiveError::WriteFailed;
    // The last look before the archive takes the target's place: a cancel
    // until now leaves nothing, one after it finds the job done.
    if (result.error == ArchiveError::None && progress != nullptr && !progress->keepGoing()) {
        result.error = ArchiveError::Cancelled;
    }
    if (result.error != ArchiveError::None || (result.itemsFailed && existed)) {
        staged.discard();
    } else if (!staged.commit()) {
        result.error = ArchiveError::WriteFailed;
    } else {
        result.written = true;
    }
    return result;
}

}  // namespace otf
