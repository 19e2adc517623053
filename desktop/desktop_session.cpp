#include "desktop/desktop_session.h"

#include <fstream>

#include "archive/archive.h"
#include "archive/decryption_message.h"
#include "archive/encryption.h"
#include "archive/file_path.h"
#include "archive/zone_mark.h"
#include "desktop/self_extract.h"
#include "platform/text.h"

namespace otf {
namespace {

std::u16string decimal(int value) {
    const std::string ascii = std::to_string(value);
    return std::u16string(ascii.begin(), ascii.end());
}

// The main window's dialogs for the overwrite rule: the question names the
// item by its file name only; a cancelled folder chooser keeps the folder.
class PrompterDialogs : public OverwriteDialogs {
  public:
    explicit PrompterDialogs(Prompter& prompter) : prompter_(prompter) {}
    OverwriteAnswer askOverwrite(const std::u16string& target, bool offerApplyToAll) override {
        return prompter_.askOverwrite(FilePath(target).name(), offerApplyToAll);
    }
    std::u16string chooseFolder(const std::u16string& target) override {
        return prompter_.chooseFolder(target);
    }
    std::u16string chooseFile(const std::u16string& target) override {
        const FilePath path(target);
        return prompter_.chooseSaveFile(path.parent(), path.name());
    }

  private:
    Prompter& prompter_;
};

}  // namespace

DesktopSession::DesktopSession(Prompter& prompter, Reporter& reporter)
    : DesktopSession(prompter, reporter, directRunner_) {}

DesktopSession::DesktopSession(Prompter& prompter, Reporter& reporter, JobRunner& runner)
    : selfExtractor(runSelfExtractor), prompter_(prompter), reporter_(reporter), runner_(runner) {}

void DesktopSession::handleDrop(const std::vector<std::u16string>& paths, bool selfExtract) {
    if (paths.empty() || busy_) return;
    struct BusyFlag {
        bool& flag;
        explicit BusyFlag(bool& f) : flag(f) { flag = true; }
        ~BusyFlag() { flag = false; }
    } busy(busy_);
    clearOverwriteState();
    if (selfExtract) {
        createSelfExtractor(paths);
        return;
    }
    // The first path's name decides, never its content; but only a file can
    // be an archive ("photos.vxar" may be a folder to encrypt).
    const bool restoring = isArchivePath(paths.front()) && !FilePath(paths.front()).isFolder();
    if (!askPassword(restoring)) return;
    if (restoring) {
        decryptArchive(paths.front());
    } else {
        encryptDropped(paths);
    }
}

bool DesktopSession::askPassword(bool restoring) {
    // A new archive's question carries the rule, in the question's own text.
    const auto question = [restoring](const char16_t* text) {
        std::u16string shown = ui(text);
        if (!restoring) shown += std::u16string(u"\n") + ui(kPasswordAdvice);
        return shown;
    };
    SecretText entered;
    if (rememberedPassword.empty()) {
        if (!promptPassword(entered, question(kAskNewPassword), ui(kPasswordCaption), u""))
            return false;
    } else {
        if (!promptPassword(entered, question(kAskPasswordAgain), ui(kPasswordCaption),
                            rememberedPassword)) {
            return false;
        }
        // The remembered password offered again needs no confirmation.
        if (entered == rememberedPassword) {
            lastWorking_ = rememberedPassword;
            pending_ = true;
            return true;
        }
    }
    if (!restoring) {
        SecretText confirmation;
        if (!promptPassword(confirmation, ui(kConfirmPassword), ui(kPasswordCaption), u""))
            return false;
        if (confirmation != entered) {
            prompter_.showMessage(ui(kPasswordMismatch), ui(kPasswordMismatchCaption));
            return false;
        }
        // Said as vallix says it, and taken all the same.
        if (weakPassword(entered.size())) {
            prompter_.showMessage(ui(kWeakPasswordWarning), ui(kPasswordCaption));
        }
    }
    lastWorking_ = rememberedPassword;
    pending_ = true;
    rememberedPassword = entered;
    return true;
}

void DesktopSession::keepPassword(bool worked) {
    if (pending_ && !worked) rememberedPassword = lastWorking_;
    pending_ = false;
    wipe(lastWorking_);
}

bool DesktopSession::promptPassword(SecretText& out, const std::u16string& message,
                                    const std::u16string& caption,
                                    const std::u16string& initialValue) {
    const int limit = maxPasswordLength();
    for (;;) {
        std::optional<SecretText> text = prompter_.enterPassword(message, caption, initialValue);
        if (!text) return false;
        if (text->size() <= static_cast<std::size_t>(limit)) {
            out = std::move(*text);
            return true;
        }
        prompter_.showMessage(
            ui(kPasswordTooLongBefore) + decimal(limit) + ui(kPasswordTooLongAfter),
            ui(kPasswordTooLongCaption));
    }
}

void DesktopSession::clearOverwriteState() { overwrite = OverwriteState{}; }

std::u16string DesktopSession::resolveOutputPath(const std::u16string& path, bool offerApplyToAll) {
    PrompterDialogs dialogs(prompter_);
    return otf::resolveOutputPath(overwrite, dialogs, path, offerApplyToAll);
}

std::u16string DesktopSession::resolveRestorePath(const std::u16string& path, bool offerApplyToAll,
                                                  TargetFound found) {
    PrompterDialogs dialogs(prompter_);
    return otf::resolveOutputPath(overwrite, dialogs, path, offerApplyToAll, found);
}

void DesktopSession::encryptDropped(const std::vector<std::u16string>& paths) {
    if (paths.empty()) return;
    const std::u16string target = resolveOutputPath(makeArchivePath(paths.front()), false);
    if (target.empty()) {
        keepPassword(false);
        return;
    }
    // Staged and renamed into place, the archive would replace a device, a
    // pipe or a link with a regular file.
    if (FilePath(target).isOtherThanFile()) {
        keepPassword(false);
        reporter_.report(ui(kOutputNotAFile));
        return;
    }

    const SecretText password = rememberedPassword;
    EncryptionResult result;
    runJob(ui(kEncrypting), [&](ArchiveProgress& progress) {
        result = encryptItems(target, password, paths, &progress);
    });
    keepPassword(result.written);
    // A cancel leaves nothing behind and says nothing.
    if (result.error == ArchiveError::Cancelled) return;
    if (result.error == ArchiveError::TooLarge) {
        reporter_.report(ui(kSizeLimitMessage));
        return;
    }
    if (!result.written) {
        // Nothing new: every item refused, a failed output, or items left
        // out with an earlier archive at the target, which stays.
        reporter_.report(ui(kEncryptFailed));
        return;
    }
    const char16_t* outcome = result.itemsFailed    ? kEncryptedExceptFailedItems
                              : result.skippedNames ? kEncryptedExceptInvalidNames
                                                    : kEncrypted;
    // Where it went: after a rename the name is not the one a user expects.
    reporter_.report(ui(outcome) + (u"\n" + (ui(kArchiveSavedAs) + FilePath(target).name())));
}

void DesktopSession::decryptArchive(const std::u16string& path) {
    const FilePath archivePath(path);
    std::ifstream input(toNativePath(archivePath.nativeName()), std::ios::binary);
    ExtractionResult result{Outcome::Failed, ArchiveError::None};
    if (input.is_open()) {
        const SecretText password = rememberedPassword;
        // The overwrite questions come from the job, through resolveOutputPath.
        // Files from an archive off the internet keep its zone (Windows).
        ZoneMarkingResolver resolver(*this, ZoneMark::of(path));
        runJob(ui(kDecrypting), [&](ArchiveProgress& progress) {
            result = extractArchive(input, password, archivePath.parent(), resolver, &progress);
        });
    }
    // A password the archive refused, or that met no archive, is not offered again.
    const bool opened =
        result.outcome != Outcome::Failed ||
        (result.error != ArchiveError::WrongPassword && result.error != ArchiveError::NotArchive &&
         result.error != ArchiveError::Damaged && result.error != ArchiveError::None);
    keepPassword(opened);
    if (const char16_t* message = decryptionMessage(result)) {
        reporter_.report(ui(message));
    } else if (result.outcome == Outcome::AllSkipped) {
        // Said, or skipping everything looks like a restore that did nothing wrong.
        reporter_.report(ui(kDecryptNothingWritten));
    }
}

void DesktopSession::createSelfExtractor(const std::vector<std::u16string>& paths) {
    if (paths.empty() || !selfExtractor) return;
    selfExtractor(*this, paths);
}

}  // namespace otf
