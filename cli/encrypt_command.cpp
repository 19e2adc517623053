// vallix encrypt: the desktop's encrypt run, with the target named by -o or
// beside the first item.
#include <string>
#include <vector>

#include "archive/encryption.h"
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "cli/terminal_overwrite.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// Two items of one name would make an archive whose second entry never
// restores: named, both, before anything is asked or written.
bool refuseNameClashes(const std::vector<std::u16string>& items, const Options& options) {
    const std::vector<NameClash> clashes = topLevelNameClashes(items);
    for (const NameClash& clash : clashes) {
        complain(text(Text::NameClash,
                      {u16(options.items[clash.first]), u16(options.items[clash.second])}));
    }
    return !clashes.empty();
}

// What the run's result means for the user, whenever Ctrl-C came: an archive
// in place is done, and its path is always said.
ExitStatus reportEncryption(const EncryptionResult& result, const std::u16string& target,
                            int itemsLeftOut, const Options& options) {
    if (result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error == ArchiveError::TooLarge) {
        complain(
            text(Text::ArchiveTooLarge, {formatBytes(static_cast<double>(result.sourceBytes))}));
        return ExitStatus::Usage;
    }
    // Nothing written is never "the rest is complete".
    if (result.nothingStored) {
        complain(text(Text::NothingStored, {target}));
        return ExitStatus::Usage;
    }
    if (result.error != ArchiveError::None) {
        complain(withReason(text(Text::Unwritable, {target}), result.systemError));
        hint(Text::HintUnwritable);
    }
    if (!result.written) {
        if (result.error == ArchiveError::None) complain(text(Text::NothingWrittenKept, {target}));
        complain(text(Text::EncryptFailed));
        return ExitStatus::Usage;
    }
    if (result.itemsFailed || result.skippedNames) {
        // Said even with -q: the archive is not all that was asked for.
        say(itemsLeftOut == 1 ? text(Text::ArchiveWrittenPartlyOne, {target})
                              : text(Text::ArchiveWrittenPartly,
                                     {target, fromUtf8(std::to_string(itemsLeftOut))}));
        return ExitStatus::Incomplete;
    }
    if (!options.quiet) say(text(Text::ArchiveWritten, {target}));
    return ExitStatus::Ok;
}

}  // namespace

ExitStatus encryptCommand(const Options& options) {
    const auto items = existingItems(options.items);
    if (!items) return ExitStatus::Usage;
    if (refuseNameClashes(*items, options)) return ExitStatus::Usage;
    ExitStatus status = ExitStatus::Ok;
    // The archive for standard output is written whole before a byte goes out.
    const bool toStream = isStandardStream(options.output);
    SpooledOutput spooled;
    if (toStream && !spooled.make(status)) return status;
    const std::optional<SecretText> password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    // The job counts its total itself and announces it to the meter; Ctrl-C
    // stops that count too.
    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    const std::u16string proposed =
        options.output.empty() ? makeArchivePath(items->front()) : absolutePath(options.output);
    const std::u16string target =
        toStream ? spooled.path() : resolver.resolveOutputPath(proposed, false);
    if (target.empty()) return nothingWritten(reportResolver(resolver, options));
    // Staged and renamed into place, the archive would replace a device, a
    // pipe or a link (not what it points to) with a regular file.
    if (FilePath(target).isOtherThanFile()) {
        complain(text(Text::OutputNotFile, {target}));
        return ExitStatus::Usage;
    }

    // The meter names each item left out.
    const EncryptionResult result =
        encryptItems(target, *password, *items, &meter, options.followLinks);
    meter.clearLine();
    if (!toStream) return reportEncryption(result, target, meter.failedItems(), options);
    if (result.written && result.error == ArchiveError::None) {
        const ExitStatus sent = spooled.send();
        if (sent != ExitStatus::Ok) return sent;
    }
    return reportEncryption(result, text(Text::StandardOutputName), meter.failedItems(), options);
}

}  // namespace otf::cli
