// vallix decrypt: the programs' restore run into -C or beside the archive.
#include "archive/file_path.h"
#include "archive/zone_mark.h"
#include "cli/archive_seam.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/open_archive.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "cli/terminal_overwrite.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// The folder to restore into; empty after saying why it cannot be one.
std::u16string destinationFolder(const Options& options, const std::u16string& archivePath) {
    // An archive from standard input restores into the current folder.
    if (options.directory.empty() && isStandardStream(options.archive)) return absolutePath(".");
    if (options.directory.empty()) return FilePath(archivePath).parent();
    const std::u16string destination = absolutePath(options.directory);
    const FilePath folder(destination);
    if (folder.exists() && !folder.isFolder()) {
        complain(text(Text::NotFolder, {u16(options.directory)}));
        hint(Text::HintNotFolder);
        return std::u16string();
    }
    return destination;
}

// Opened once beforehand: a wrong password or a damaged archive is reported
// before any folder is made, and the bar learns the total (-1: not opened).
std::int64_t payloadTotal(const std::u16string& archivePath, const Options& options,
                          const SecretText& password, ExitStatus& status) {
    OpenedArchive opened;
    status = openArchive(archivePath, u16(options.archive), password, opened);
    return status == ExitStatus::Ok ? opened.archive->payloadBytes() : -1;
}

ExitStatus reportRestore(const ExtractionResult& result, ExitStatus status,
                         const ProgressMeter& meter, const Options& options) {
    // A Ctrl-C after the last entry finds the restore complete.
    if (status == ExitStatus::Cancelled || result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error != ArchiveError::None || result.outcome == Outcome::Failed) {
        const ArchiveError error =
            result.error == ArchiveError::None ? ArchiveError::WriteFailed : result.error;
        // The entry that failed, not the last one begun; with the system's
        // reason when it gave one.
        const std::u16string where =
            !result.failedPath.empty() ? result.failedPath
            : error == ArchiveError::WriteFailed && !meter.currentItem().empty()
                ? meter.currentItem()
                : u16(options.archive);
        complain(withReason(messageFor(error, where), result.systemError));
        hint(hintFor(error));
        complain(text(Text::DecryptFailed));
        return worse(status, exitStatusFor(error));
    }
    if (result.outcome == Outcome::PartlySkipped || result.outcome == Outcome::AllSkipped) {
        complain(text(Text::PartlySkipped));
        return worse(status, ExitStatus::Incomplete);
    }
    if (!options.quiet) say(text(Text::Decrypted));
    return status;
}

}  // namespace

ExitStatus decryptCommand(const Options& options) {
    ExitStatus status = ExitStatus::Ok;
    SpooledInput spooled;
    if (isStandardStream(options.archive) && !spooled.fill(status)) return status;
    const std::u16string archivePath =
        isStandardStream(options.archive) ? spooled.path() : absolutePath(options.archive);
    if (!FilePath(archivePath).exists()) {
        complain(text(Text::Missing, {u16(options.archive)}));
        hint(Text::HintMissing);
        return ExitStatus::Usage;
    }
    const std::u16string destination = destinationFolder(options, archivePath);
    if (destination.empty()) return ExitStatus::Usage;
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;
    const std::int64_t total = payloadTotal(archivePath, options, *password, status);
    if (total < 0) return status;
    if (!options.directory.empty() && !FilePath(destination).makeFolders()) {
        complain(text(Text::Unwritable, {u16(options.directory)}));
        hint(Text::HintUnwritable);
        return ExitStatus::Incomplete;
    }

    // A self-extracting file is read through its payload.
    ArchiveInput input;
    input.open(archivePath);
    ProgressMeter meter(showBar(options), options.verbose, total);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    // Files from an archive off the internet keep its zone (Windows); a
    // spooled standard input has none.
    ZoneMarkingResolver marking(resolver, options.noZoneMark || isStandardStream(options.archive)
                                              ? ZoneMark()
                                              : ZoneMark::of(archivePath));
    const ExtractionResult result =
        extract(input.stream(), *password, destination, marking, &meter);
    meter.clearLine();
    return reportRestore(result, reportResolver(resolver, options), meter, options);
}

}  // namespace otf::cli
