#include "desktop/desktop_session.h"

#include <fstream>

#include "archive/archive.h"
#include "archive/encryption.h"
#include "archive/file_path.h"
#include "desktop/self_extract.h"
#include "platform/text.h"

namespace otf {
namespace {

const std::u16string kPasswordCaption = u"VALLIX";
const std::u16string kAskNew = u"暗号/復号に使用するパスワードを入力してください。";
const std::u16string kAskAgain =
    u"暗号/復号に使用するパスワードを入力してください。\n"
    u"前回と同じパスワードを使用する場合はそのままOKボタン又はEnterを押してください。";
const std::u16string kConfirm = u"確認の為もう一度パスワードを入力してください。";

std::u16string decimal(int value) {
    const std::string ascii = std::to_string(value);
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

DesktopSession::DesktopSession(Prompter& prompter, Reporter& reporter)
    : selfExtractor(runSelfExtractor), prompter_(prompter), reporter_(reporter) {}

void DesktopSession::handleDrop(const std::vector<std::u16string>& paths, bool selfExtract) {
    if (paths.empty()) return;
    clearOverwriteState();
    if (selfExtract) {
        createSelfExtractor(paths);
        return;
    }
    if (!askPassword()) return;
    // The first path's name decides, never its content; but only a file can
    // be an archive ("photos.vxar" may be a folder to encrypt).
    if (isArchivePath(paths.front()) && !FilePath(paths.front()).isFolder()) {
        decryptArchive(paths.front());
    } else {
        encryptDropped(paths);
    }
}

bool DesktopSession::askPassword() {
    std::u16string entered;
    if (rememberedPassword.empty()) {
        if (!promptPassword(entered, kAskNew, kPasswordCaption, u"")) return false;
    } else {
        if (!promptPassword(entered, kAskAgain, kPasswordCaption, rememberedPassword)) {
            return false;
        }
        // The remembered password offered again needs no confirmation.
        if (entered == rememberedPassword) return true;
    }
    std::u16string confirmation;
    if (!promptPassword(confirmation, kConfirm, kPasswordCaption, u"")) return false;
    if (confirmation != entered) {
        prompter_.showMessage(u"確認用パスワードが一致しません。", u"パスワード不一致");
        return false;
    }
    rememberedPassword = entered;
    return true;
}

bool DesktopSession::promptPassword(std::u16string& out, const std::u16string& message,
                                    const std::u16string& caption,
                                    const std::u16string& initialValue) {
    const int limit = maxPasswordLength();
    for (;;) {
        std::optional<std::u16string> text =
            prompter_.enterPassword(message, caption, initialValue);
        if (!text) return false;
        if (text->size() <= static_cast<std::size_t>(limit)) {
            out = std::move(*text);
            return true;
        }
        prompter_.showMessage(u"パスワードが長すぎます。\n" + decimal(limit) +
                                  u"文字以内のパスワードを設定してください。",
                              u"パスワード");
    }
}

void DesktopSession::clearOverwriteState() {
    applyToAll = false;
    lastChoice = OverwriteChoice::Replace;
}

std::u16string DesktopSession::resolveOutputPath(const std::u16string& path, bool offerApplyToAll) {
    const FilePath target(path);
    if (!applyToAll) {
        if (target.exists()) {
            const Prompter::OverwriteAnswer answer =
                prompter_.askOverwrite(target.name(), offerApplyToAll);
            lastChoice = answer.choice;
            // Save-as is never applied to later items; a disabled box counts
            // as unticked.
            if (answer.choice != OverwriteChoice::SaveAs) {
                applyToAll = offerApplyToAll && answer.applyToAll;
            }
        } else {
            lastChoice = OverwriteChoice::Replace;
        }
    }
    switch (lastChoice) {
        case OverwriteChoice::Replace:
            return path;
        case OverwriteChoice::Cancel:
            return std::u16string();
        case OverwriteChoice::SaveAs:
            // A folder chooser cancelled still holds the folder itself.
            if (target.isFolder()) return prompter_.chooseFolder(path);
            return prompter_.chooseSaveFile(target.parent(), target.name());
    }
    return std::u16string();
}

void DesktopSession::encryptDropped(const std::vector<std::u16string>& paths) {
    if (paths.empty()) return;
    const std::u16string target = resolveOutputPath(makeArchivePath(paths.front()), false);
    if (target.empty()) return;

    const EncryptionResult result = encryptItems(target, rememberedPassword, paths);
    const bool failed = result.itemsFailed || result.error != ArchiveError::None;
    const bool skippedNames = result.skippedNames;

    if (failed) {
        reporter_.report(u"暗号化に失敗しました。");
    } else if (skippedNames) {
        reporter_.report(
            u"不正なファイル名が使用されている一部のファイルを除き、暗号化が完了しました。");
    } else {
        reporter_.report(u"暗号化が完了しました。");
    }
}

void DesktopSession::decryptArchive(const std::u16string& path) {
    const FilePath archivePath(path);
    std::ifstream input(toNativePath(archivePath.nativeName()), std::ios::binary);
    const ExtractionResult result =
        input.is_open() ? extractArchive(input, rememberedPassword, archivePath.parent(), *this)
                        : ExtractionResult{Outcome::Failed, ArchiveError::None};
    switch (result.outcome) {
        case Outcome::Extracted:
            reporter_.report(u"復号化が完了しました。");
            break;
        case Outcome::PartlySkipped:
            reporter_.report(u"復号化が完了しましたが、\n一部復号化がキャンセルされました。");
            break;
        case Outcome::Failed:
            reporter_.report(restoreFailureMessage(result.error));
            break;
        case Outcome::None:
        case Outcome::AllSkipped:
            break;
    }
}

void DesktopSession::createSelfExtractor(const std::vector<std::u16string>& paths) {
    if (paths.empty() || !selfExtractor) return;
    selfExtractor(*this, paths);
}

}  // namespace otf
