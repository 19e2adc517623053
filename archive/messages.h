// Every text a user reads in either program, in one place. The programs,
// their dialogs and the tests take them from here; vallix_win.rc repeats the
// dialog texts (the resource compiler cannot read this file) and a test
// compares the two. Some texts carry the programs' own spellings: those are
// marked "(sic)" and stay as they are.
#pragma once

#include <vallix/version.h>

#include "archive/extraction.h"

namespace otf {

// Both programs' overwrite question (dialog UpdateDlg and dialog 103). It
// speaks of the decrypted file also when an archive is about to be written.
inline constexpr char16_t kOverwriteQuestion[] =
    u"この場所には同じ名前のファイルが既にあります。\n復号化したファイルで置き換えますか？";
inline constexpr char16_t kApplyToAll[] = u"以降全ての処理に適用する。";
inline constexpr char16_t kReplace[] = u"置換";
inline constexpr char16_t kCancel[] = u"キャンセル";
inline constexpr char16_t kSaveAs[] = u"別名保存";
inline constexpr char16_t kOk[] = u"OK";

// Outcomes of a decryption: the desktop program's log and vallix_win's box.
inline constexpr char16_t kDecrypted[] = u"復号化が完了しました。";
inline constexpr char16_t kDecryptFailed[] = u"復号化に失敗しました。";
inline constexpr char16_t kDecryptWrongPassword[] =
    u"復号化に失敗しました。\nパスワードが違います。";
inline constexpr char16_t kDecryptDamaged[] =
    u"復号化に失敗しました。\nファイルが壊れているか、暗号化ファイルではありません。";
// Not enough memory for a unit, a buffer or the run itself.
inline constexpr char16_t kDecryptOutOfMemory[] =
    u"復号化に失敗しました。\nメモリが不足しています。";
// vallix_win: its payload could not be copied to the temporary folder (a full disk).
inline constexpr char16_t kDecryptTempUnwritable[] =
    u"復号化に失敗しました。\n一時フォルダに書き込めませんでした。";
inline constexpr char16_t kDecryptPartlySkipped[] =
    u"復号化が完了しましたが、\n一部復号化がキャンセルされました。";

// The message that ends a decryption run, or nullptr: None and AllSkipped end
// silently; a failure says why when the reader knows. vallix_win passes its
// own text for entries the user skipped.
constexpr const char16_t* decryptionMessage(const ExtractionResult& result,
                                            const char16_t* partlySkipped = kDecryptPartlySkipped) {
    switch (result.outcome) {
        case Outcome::Extracted:
            return kDecrypted;
        case Outcome::PartlySkipped:
            // A cancel ends with the same words in both programs.
            return result.error == ArchiveError::Cancelled ? kDecryptPartlySkipped : partlySkipped;
        case Outcome::Failed:
            switch (result.error) {
                case ArchiveError::WrongPassword:
                    return kDecryptWrongPassword;
                case ArchiveError::Damaged:
                case ArchiveError::NotArchive:
                    return kDecryptDamaged;
                case ArchiveError::OutOfMemory:
                    return kDecryptOutOfMemory;
                default:
                    return kDecryptFailed;
            }
        case Outcome::None:
        case Outcome::AllSkipped:
            break;
    }
    return nullptr;
}

// vallix_desktop: main window.
inline constexpr char16_t kDesktopTitle[] = u"VALLIX DT";  // also the overwrite dialog's title
// The title of the box that tells how a drop ended.
inline constexpr char16_t kResultCaption[] = u"Vallix_desktop 情報";
inline constexpr char16_t kDropHere[] = u"ここにファイルをドロップ";
// The product version, set once in CMake.
inline constexpr char16_t kVersionLabel[] = u"Ver." VALLIX_VERSION_TEXT;
inline constexpr char16_t kSelfExtractToggle[] = u"自己解凍形式で出力";
inline constexpr char16_t kStayOnTopToggle[] = u"常に最前面に表示";
// The keyboard's way to a drop: the pickers hand their choice to the same flow.
inline constexpr char16_t kPickFilesTitle[] = u"暗号化または復号化するファイルを選択";
inline constexpr char16_t kPickFolderTitle[] = u"暗号化するフォルダを選択";
inline constexpr char16_t kDropTip[] =
    u"ファイルやフォルダをここにドロップします。\n"
    u"Ctrl+O または Enter: ファイルを選択\n"
    u"Ctrl+Shift+O: フォルダを選択";

// vallix_desktop: the password question.
inline constexpr char16_t kPasswordCaption[] = u"VALLIX";
inline constexpr char16_t kAskNewPassword[] = u"暗号/復号に使用するパスワードを入力してください。";
inline constexpr char16_t kAskPasswordAgain[] =
    u"暗号/復号に使用するパスワードを入力してください。\n"
    u"前回と同じパスワードを使用する場合はそのままOKボタン又はEnterを押してください。";
inline constexpr char16_t kConfirmPassword[] = u"確認の為もう一度パスワードを入力してください。";
// The password rule (archive/password.h: kAdvisedPasswordLength), added to
// the question for a new archive's password.
inline constexpr char16_t kPasswordAdvice[] =
    u"鍵になるのはパスワードの前半の文字だけです。24 文字以上を使ってください。";
// A new password shorter than that: said after it was confirmed, and taken.
inline constexpr char16_t kWeakPasswordWarning[] =
    u"このパスワードは短いため、推測される恐れがあります。\n"
    u"鍵になるのはパスワードの前半の文字だけです。24 文字以上を使ってください。";
inline constexpr char16_t kPasswordMismatch[] = u"確認用パスワードが一致しません。";
inline constexpr char16_t kPasswordMismatchCaption[] = u"パスワード不一致";
// "パスワードが長すぎます。\n" + the limit in decimal + "文字以内の…".
inline constexpr char16_t kPasswordTooLongBefore[] = u"パスワードが長すぎます。\n";
inline constexpr char16_t kPasswordTooLongAfter[] = u"文字以内のパスワードを設定してください。";
inline constexpr char16_t kPasswordTooLongCaption[] = u"パスワード";

// vallix_desktop: the encrypt job.
inline constexpr char16_t kEncrypted[] = u"暗号化が完了しました。";
inline constexpr char16_t kEncryptFailed[] = u"暗号化に失敗しました。";
// The archive was written, but items were left out of it.
inline constexpr char16_t kEncryptedExceptFailedItems[] =
    u"暗号化が完了しましたが、一部のファイルを暗号化できませんでした。";
inline constexpr char16_t kEncryptedExceptInvalidNames[] =
    u"不正なファイル名が使用されている一部のファイルを除き、暗号化が完了しました。";
// The line under an encrypt outcome that names the archive written.
inline constexpr char16_t kArchiveSavedAs[] = u"保存先: ";

// vallix_desktop: the self-extracting builder.
inline constexpr char16_t kSelfExtractDone[] = u"自己解凍ファイルの作成が完了しました。";
inline constexpr char16_t kSelfExtractFailed[] = u"自己解凍ファイルの作成に失敗しました。";
// Complete, but items whose names no entry can carry were left out.
inline constexpr char16_t kSelfExtractDoneExceptInvalidNames[] =
    u"不正なファイル名が使用されている一部のファイルを除き、自己解凍ファイルの作成が完了しました。";
inline constexpr char16_t kSelfExtractCaption[] = u"自己解凍ファイル作成";
inline constexpr char16_t kSizeLimitMessage[] =
    u"ファイルサイズの上限を超えた為処理を停止しました。";
// A payload that cannot fit the stub's chunks (ChunkLimits::payloadBytes).
inline constexpr char16_t kSelfExtractTooLarge[] =
    u"自己解凍ファイルに入るのは 733,993,600 バイト (700 MiB) "
    u"までのため、作成しませんでした。何も書き込んでいません。\n"
    u"大きなファイルは通常の暗号化ファイル (.vxar) "
    u"で送り、受け取る人にはブラウザー用のページ (vallix.html) を案内してください。";
// The self-extracting file's target exists and is no regular file: a device,
// a pipe, a link or a folder is never replaced.
inline constexpr char16_t kOutputNotAFile[] =
    u"出力先は通常のファイルではないため、書き込みませんでした（デバイス、パイプ、リンク、フォルダ"
    u"ー）。";
inline constexpr char16_t kOutOfMemoryMessage[] =
    u"自己解凍ファイル作成時に必要なメモリが不足した為終了します。";
// "処理に失敗しました(エラーコード:" + the system's error code + ")".
inline constexpr char16_t kBuildErrorBefore[] = u"処理に失敗しました(エラーコード:";
inline constexpr char16_t kBuildErrorAfter[] = u")";

// vallix_win. Its caption and its partly-skipped message are spelt as the
// program has always spelt them (sic: "Decripter", "しましが").
inline constexpr char16_t kDecryptorCaption[] = u"VALLIX Decripter";

// The progress window of a long job (both programs; captions as above: the
// desktop program's is its password question's).
inline constexpr const char16_t* kProgressCaption = kPasswordCaption;
inline constexpr char16_t kEncrypting[] = u"暗号化しています…";
inline constexpr char16_t kDecrypting[] = u"復号化しています…";
inline constexpr char16_t kBuildingSelfExtractor[] = u"自己解凍形式ファイルを作成しています…";
// Between the bytes done and the time left: "1.2 GiB / 2.0 GiB　残り 0:41".
inline constexpr char16_t kBytesOf[] = u" / ";
inline constexpr char16_t kTimeLeft[] = u"　残り ";
// Every entry was skipped at the overwrite question.
inline constexpr char16_t kDecryptNothingWritten[] =
    u"すべての項目がスキップされ、何も書き込まれませんでした。";
inline constexpr char16_t kDecryptorPartlySkipped[] =
    u"復号化が完了しましが、\n一部復号化がキャンセルされました。";
// When it cannot learn where its own file is (a path too long for the system).
inline constexpr char16_t kNoOwnPath[] =
    u"このファイルの場所を取得できませんでした。\n短いパスの場所に移してから実行してください。";
inline constexpr char16_t kEnterDecryptPassword[] = u"復号化パスワードを入力してください。";
inline constexpr char16_t kChooseFolder[] = u"フォルダを選択してください";
inline constexpr char16_t kSaveFileTitle[] = u"ファイルを保存";
inline constexpr char16_t kAllFilesFilter[] = u"すべて(*.*)";
inline constexpr char16_t kSave[] = u"保存";  // the GTK save chooser's accept button
// vallix_win on a terminal, without a display: dialog 103 and the choosers as
// questions on a line.
inline constexpr char16_t kTerminalOverwriteChoices[] = u" [y]置換 [n]キャンセル [r]別名保存: ";
inline constexpr char16_t kTerminalOverwriteChoicesAll[] =
    u" [y]置換 [n]キャンセル [r]別名保存 (Y, N: 以降全ての処理に適用する): ";
inline constexpr char16_t kTerminalSaveAs[] = u"保存するファイルの名前 (空欄でスキップ) ";
inline constexpr char16_t kTerminalFolder[] = u"保存するフォルダ (空欄でスキップ) ";
// After the program's own name: neither a display for its windows nor a
// terminal to ask on.
inline constexpr char16_t kNoDisplayNorTerminal[] =
    u"パスワードを尋ねる画面も端末もありません。デスクトップか端末から実行するか、"
    u"vallix decrypt またはブラウザー用のページ (vallix.html) で開いてください。";

// The browser page (web/): its own labels beside the texts above. The page
// takes its texts in both languages from here (web/page_texts.cpp).
inline constexpr char16_t kWebOpenHeading[] = u"暗号化ファイルを開く";
inline constexpr char16_t kWebMakeHeading[] = u"暗号化ファイルを作成";
inline constexpr char16_t kWebDropArchive[] =
    u"ここに暗号化ファイル (.vxar または自己解凍ファイル) をドロップ";
inline constexpr char16_t kWebPickArchive[] = u"ファイルを選択";  // one archive
inline constexpr char16_t kWebPickFile[] = u"ファイルを選択";     // items to encrypt
inline constexpr char16_t kWebPickFolder[] = u"フォルダを選択";
inline constexpr char16_t kWebOpen[] = u"開く";
inline constexpr char16_t kWebEncrypt[] = u"暗号化";
inline constexpr char16_t kWebSaveToFolder[] = u"フォルダに保存";
inline constexpr char16_t kWebSaveZip[] = u"ZIP でダウンロード";
inline constexpr char16_t kWebClickToSave[] = u"ファイル名をクリックすると一つずつ保存できます。";
inline constexpr char16_t kWebColumnName[] = u"名前";
inline constexpr char16_t kWebColumnSize[] = u"サイズ";
inline constexpr char16_t kWebColumnModified[] = u"更新日時";
inline constexpr char16_t kWebChosenItems[] = u"選択した項目";
inline constexpr char16_t kWebClear[] = u"クリア";
inline constexpr char16_t kWebItemsLeftOut[] = u"暗号化されなかった項目:";
// Above what went wrong inside the page: the error's name and message.
inline constexpr char16_t kWebErrorDetails[] = u"エラーの詳細:";
// A dropped folder the browser does not let the page read; the folder
// picker follows it.
inline constexpr char16_t kWebFolderDropRefused[] =
    u"このブラウザではドロップしたフォルダを読み込めません。「フォルダを選択」で選んでください。";
inline constexpr char16_t kWebSaveSelfOpening[] = u"自己展開ページとして保存";
inline constexpr char16_t kWebPageTooLargeBefore[] = u"このアーカイブは自己展開ページに入る上限 (";
inline constexpr char16_t kWebPageTooLargeAfter[] =
    u") を超えています。.vxar ファイルを vallix.html と一緒に送ってください。";
inline constexpr char16_t kWebGenerate[] = u"パスワードを生成";
// Above the password it made, shown once.
inline constexpr char16_t kWebGenerated[] =
    u"生成したパスワード (表示はこの一度だけです。控えて、ファイルとは別の方法で伝えてください):";
inline constexpr char16_t kWebOffline[] =
    u"このページはネットワークを使いません。ファイルはこのコンピュータから送信されません。";

// The English side: every text above with its English, for users whose
// language is not Japanese; the page's too. Each program chooses once at start-up
// (chooseUiLanguage) and shows ui(kText); until then ui() gives the Japanese.
struct EnglishText {
    const char16_t* japanese;
    const char16_t* english;
};

inline constexpr EnglishText kEnglishTexts[] = {
    {kOverwriteQuestion,
     u"A file with this name is already here.\nReplace it with the decrypted file?"},
    {kApplyToAll, u"Apply to all the rest."},
    {kReplace, u"Replace"},
    {kCancel, u"Cancel"},
    {kSaveAs, u"Save as"},
    {kOk, u"OK"},
    {kDecrypted, u"Decryption finished."},
    {kDecryptFailed, u"Decryption failed."},
    {kDecryptWrongPassword, u"Decryption failed.\nThe password is wrong."},
    {kDecryptDamaged, u"Decryption failed.\nThe file is damaged or is not an encrypted file."},
    {kDecryptOutOfMemory, u"Decryption failed.\nThere is not enough memory."},
    {kDecryptTempUnwritable, u"Decryption failed.\nThe temporary folder could not be written."},
    {kDecryptPartlySkipped, u"Decryption finished,\nbut some items were skipped."},
    {kDesktopTitle, u"VALLIX DT"},
    {kResultCaption, u"Vallix_desktop Information"},
    {kDropHere, u"Drop files here"},
    {kVersionLabel, kVersionLabel},
    {kSelfExtractToggle, u"Self-extracting"},
    {kStayOnTopToggle, u"Always on top"},
    {kPasswordCaption, u"VALLIX"},
    {kAskNewPassword, u"Enter the password to encrypt or decrypt with."},
    {kAskPasswordAgain,
     u"Enter the password to encrypt or decrypt with.\n"
     u"To use the same password as last time, just press OK or Enter."},
    {kConfirmPassword, u"Enter the password once more to confirm it."},
    {kPasswordAdvice,
     u"Only the first half of a password's characters make the key: use at least 24 "
     u"characters."},
    {kWeakPasswordWarning,
     u"This password is short and may be guessed.\n"
     u"Only the first half of a password's characters make the key: use at least 24 "
     u"characters."},
    {kPasswordMismatch, u"The passwords do not match."},
    {kPasswordMismatchCaption, u"Passwords differ"},
    {kPasswordTooLongBefore, u"The password is too long.\nPlease choose a password of at most "},
    {kPasswordTooLongAfter, u" characters."},
    {kPasswordTooLongCaption, u"Password"},
    {kPickFilesTitle, u"Choose files to encrypt or an archive to decrypt"},
    {kPickFolderTitle, u"Choose a folder to encrypt"},
    {kDropTip,
     u"Drop files or folders here.\n"
     u"Ctrl+O or Enter: choose files\n"
     u"Ctrl+Shift+O: choose a folder"},
    {kEncrypted, u"Encryption finished."},
    {kArchiveSavedAs, u"Saved as: "},
    {kDecryptNothingWritten, u"Every item was skipped; nothing was written."},
    {kEncryptFailed, u"Encryption failed."},
    {kEncryptedExceptFailedItems, u"Encryption finished, but some files could not be encrypted."},
    {kEncryptedExceptInvalidNames,
     u"Encryption finished, except for some files whose names are not allowed."},
    {kSelfExtractDone, u"The self-extracting file is ready."},
    {kSelfExtractFailed, u"The self-extracting file could not be made."},
    {kSelfExtractDoneExceptInvalidNames,
     u"The self-extracting file is ready, except for some files whose names are not allowed."},
    {kSelfExtractCaption, u"Self-extracting file"},
    {kSizeLimitMessage, u"Stopped: the file size limit was exceeded."},
    {kSelfExtractTooLarge,
     u"A self-extracting file holds at most 733,993,600 bytes (700 MiB), so none was made; "
     u"nothing was written.\nSend large files as an ordinary archive (.vxar) and point the "
     u"recipient to the browser page (vallix.html)."},
    {kOutOfMemoryMessage, u"Not enough memory to make the self-extracting file; stopping."},
    {kOutputNotAFile,
     u"The output is not a regular file (a device, a pipe, a link or a folder): nothing was "
     u"written."},
    {kBuildErrorBefore, u"Processing failed (error code: "},
    {kBuildErrorAfter, u")"},
    {kDecryptorCaption, u"VALLIX Decrypter"},
    {kEncrypting, u"Encrypting…"},
    {kDecrypting, u"Decrypting…"},
    {kBuildingSelfExtractor, u"Making the self-extracting file…"},
    {kBytesOf, u" / "},
    {kTimeLeft, u", remaining "},
    {kDecryptorPartlySkipped, u"Decryption finished,\nbut some items were skipped."},
    {kNoOwnPath,
     u"The location of this file could not be found.\n"
     u"Move it to a place with a shorter path and run it again."},
    {kEnterDecryptPassword, u"Enter the password to decrypt."},
    {kChooseFolder, u"Choose a folder"},
    {kSaveFileTitle, u"Save the file"},
    {kAllFilesFilter, u"All files (*.*)"},
    {kSave, u"Save"},
    {kWebOpenHeading, u"Open an encrypted file"},
    {kWebMakeHeading, u"Make an encrypted file"},
    {kWebDropArchive, u"Drop an encrypted file here (.vxar or self-extracting file)"},
    {kWebPickArchive, u"Choose a file"},
    {kWebPickFile, u"Choose files"},
    {kWebPickFolder, u"Choose a folder"},
    {kWebOpen, u"Open"},
    {kWebEncrypt, u"Encrypt"},
    {kWebSaveToFolder, u"Save to a folder"},
    {kWebSaveZip, u"Download as ZIP"},
    {kWebClickToSave, u"Click a file name to save that file alone."},
    {kWebColumnName, u"Name"},
    {kWebColumnSize, u"Size"},
    {kWebColumnModified, u"Modified"},
    {kWebChosenItems, u"Chosen items"},
    {kWebClear, u"Clear"},
    {kWebItemsLeftOut, u"Items left out:"},
    {kWebErrorDetails, u"Error details:"},
    {kWebSaveSelfOpening, u"save as a self-opening page"},
    {kWebPageTooLargeBefore, u"This archive is larger than a self-opening page holds ("},
    {kWebPageTooLargeAfter, u"). Send the .vxar file with vallix.html instead."},
    {kWebFolderDropRefused,
     u"This browser cannot read a dropped folder. Choose it with \u201cChoose a folder\u201d "
     u"instead."},
    {kWebGenerate, u"Generate a password"},
    {kWebGenerated,
     u"The generated password (shown only this once; write it down and send it another way "
     u"than the file):"},
    {kWebOffline, u"This page uses no network. Your files never leave this computer."},
    {kTerminalOverwriteChoices, u" [y]es replace, [n]o, [r]ename: "},
    {kTerminalOverwriteChoicesAll, u" [y]es replace, [n]o, [r]ename; Y or N for all the rest: "},
    {kTerminalSaveAs, u"Save it as (empty to skip) "},
    {kTerminalFolder, u"Save it into the folder (empty to skip) "},
    {kNoDisplayNorTerminal,
     u"there is neither a display nor a terminal to ask for the password on. Run it on the "
     u"desktop or from a terminal, or open it with vallix decrypt or the browser page "
     u"(vallix.html)."},
};

inline bool& uiEnglishChosen() {
    static bool english = false;
    return english;
}

// At start-up, from the user's language (platform/console.h).
inline void chooseUiLanguage(bool japanese) { uiEnglishChosen() = !japanese; }

// `japanese` (one of the texts above) in the chosen language.
inline const char16_t* ui(const char16_t* japanese) {
    if (!uiEnglishChosen()) return japanese;
    for (const EnglishText& text : kEnglishTexts) {
        if (text.japanese == japanese) return text.english;
    }
    return japanese;
}

}  // namespace otf
