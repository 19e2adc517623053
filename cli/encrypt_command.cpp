// vallix encrypt: the desktop's encrypt run, with the target named by -o or
// beside the first item.
#include "archive/encryption.h"
#include "archive/file_path.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/terminal_overwrite.h"

namespace otf::cli {
namespace {

// What the run's result means for the user, whenever Ctrl-C came: an archive
// in place is done.
ExitStatus reportEncryption(const EncryptionResult& result, const std::u16string& target,
                            const Options& options) {
    if (result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error != ArchiveError::None) {
        complain(text(Text::Unwritable, {target}));
        hint(Text::HintUnwritable);
    }
    if (!result.written || result.itemsFailed) {
        complain(text(Text::EncryptFailed));
        return ExitStatus::Incomplete;
    }
    if (result.skippedNames) {
        complain(text(Text::EncryptedExceptNames));
        return ExitStatus::Incomplete;
    }
    if (!options.quiet) say(text(Text::Encrypted));
    return ExitStatus::Ok;
}

}  // namespace

ExitStatus encryptCommand(const Options& options) {
    const auto items = existingItems(options.items);
    if (!items) return ExitStatus::Usage;
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    // The job counts its total itself and announces it to the meter; Ctrl-C
    // stops that count too.
    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    const std::u16string proposed =
        options.output.empty() ? makeArchivePath(items->front()) : absolutePath(options.output);
    const std::u16string target = resolver.resolveOutputPath(proposed, false);
    if (target.empty()) return reportResolver(resolver, options);

    // The meter names each item left out.
    const EncryptionResult result = encryptItems(target, *password, *items, &meter);
    meter.clearLine();
    return reportEncryption(result, target, options);
}

}  // namespace otf::cli
