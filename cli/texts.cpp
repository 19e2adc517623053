#include "cli/texts.h"

#include <array>
#include <cstdio>

#include "archive/messages.h"
#include "platform/text.h"
#include "selfextract/self_extract_builder.h"

namespace otf::cli {
namespace {

struct Pair {
    Text id;
    const char16_t* english;
    const char16_t* japanese;
};

// The Japanese texts are the programs' own (archive/messages.h) where they
// have one for the same thing in one line; the others are one-line forms of
// theirs, since every message here is a line of the terminal.
constexpr Pair kTexts[] = {
    {Text::AppDescription, u"Vallix: encrypted .vxar archives on the command line",
     u"Vallix: 暗号化アーカイブ (.vxar) をコマンドラインで扱います"},
    {Text::EncryptCommand, u"Encrypt files and folders into one archive",
     u"ファイルとフォルダーを一つのアーカイブに暗号化します"},
    {Text::DecryptCommand, u"Restore the contents of an archive",
     u"アーカイブの内容を復号化します"},
    {Text::ListCommand, u"List the entries of an archive without writing anything",
     u"何も書き込まずにアーカイブの項目を一覧表示します"},
    {Text::TestCommand, u"Decrypt and inflate every entry of an archive, writing nothing",
     u"何も書き込まずにアーカイブの全項目を復号化して検査します"},
    {Text::SfxCommand,
     u"Make a self-extracting file for Windows or Linux (it holds at most 733,993,600 bytes: "
     u"700 MiB)",
     u"Windows 用または Linux 用の自己解凍ファイルを作成します (入るのは 733,993,600 バイト、"
     u"700 MiB まで)"},
    {Text::HtmlCommand,
     u"Make a self-opening page: the archive (at most {1}) inside a copy of the browser page "
     u"(vallix.html)",
     u"自己展開ページを作成します: ブラウザー用ページ (vallix.html) の写しにアーカイブ ({1} まで) "
     u"を入れます"},
    {Text::PageOption,
     u"The browser page to copy (default: $VALLIX_PAGE, else the vallix.html installed with "
     u"vallix)",
     u"写すブラウザー用ページ (既定: $VALLIX_PAGE、なければ vallix と一緒に入った vallix.html)"},
    {Text::ItemsOption, u"Files and folders to encrypt", u"暗号化するファイルとフォルダー"},
    {Text::ArchiveOption, u"The archive (.vxar)", u"アーカイブ (.vxar)"},
    {Text::SfxItemsOption, u"Files and folders, or one archive (.vxar)",
     u"ファイルとフォルダー、または一つのアーカイブ (.vxar)"},
    {Text::OutputOption, u"The archive to write (default: beside the first item)",
     u"作成するアーカイブ (既定: 最初の項目と同じ場所)"},
    {Text::FollowLinksOption,
     u"Follow links that lead outside the items given, too (default: leave them out)",
     u"指定した項目の外を指すリンクもたどります (既定: 除外します)"},
    {Text::NoZoneMarkOption,
     u"Windows: do not give restored files the archive's Zone.Identifier (its mark of the web)",
     u"Windows: 復元したファイルにアーカイブの Zone.Identifier (Web のマーク) を付けません"},
    {Text::SfxOutputOption,
     u"The file to write: NAME.exe for Windows, NAME.run for Linux (default: beside the first "
     u"item)",
     u"作成するファイル: Windows 用は NAME.exe、Linux 用は NAME.run (既定: 最初の項目と同じ場所)"},
    {Text::SfxTargetOption, u"The system the file runs on: windows or linux (default: this system)",
     u"ファイルを実行する OS: windows または linux (既定: この OS)"},
    {Text::HtmlOutputOption, u"The page to write (default: NAME.html beside the first item)",
     u"作成するページ (既定: 最初の項目と同じ場所の NAME.html)"},
    {Text::DirectoryOption, u"Restore into this folder (default: beside the archive)",
     u"復号先のフォルダー (既定: アーカイブと同じ場所)"},
    {Text::OverwriteOption,
     u"When a file exists: ask, replace, skip or rename (default: ask on a terminal, else skip)",
     u"同じ名前のファイルがある場合: ask, replace, skip, rename (既定: 端末では ask、それ以外は "
     u"skip)"},
    {Text::JsonOption, u"Print the entries as JSON", u"項目を JSON で出力します"},
    {Text::PasswordFileOption, u"Read the password from the first line of this file",
     u"このファイルの一行目をパスワードとして読みます"},
    {Text::PasswordFdOption, u"Read the password from the first line of this descriptor",
     u"このファイル記述子の一行目をパスワードとして読みます"},
    {Text::PasswordEnvOption, u"Take the password from this environment variable",
     u"この環境変数の値をパスワードとして使います"},
    {Text::QuietOption, u"No progress and no result line", u"進行状況と結果を表示しません"},
    {Text::VerboseOption, u"List each item", u"項目ごとに表示します"},
    {Text::HelpOption, u"Print this help and exit", u"このヘルプを表示して終了します"},
    {Text::VersionOption, u"Print the version and exit", u"バージョンを表示して終了します"},
    {Text::UsageHint, u"run with --help for more information",
     u"詳しくは --help を付けて実行してください"},
    {Text::AskPassword, u"Password: ", kAskNewPassword},
    {Text::ConfirmPassword, u"Password again: ", kConfirmPassword},
    {Text::PasswordMismatch, u"The passwords do not match.", kPasswordMismatch},
    {Text::PasswordTooLong, u"The password is too long: at most {1} characters.",
     u"パスワードが長すぎます。{1}文字以内のパスワードを設定してください。"},
    {Text::NoPassword,
     u"no password: run on a terminal or give --password-file, --password-fd or --password-env",
     u"パスワードがありません: 端末で実行するか --password-file, --password-fd, --password-env "
     u"を指定してください"},
    {Text::PasswordUnreadable, u"{1}: the password cannot be read",
     u"{1}: パスワードを読み込めません"},
    {Text::PasswordLineTooLong,
     u"{1}: no line end within the first {2} bytes; a password is one line",
     u"{1}: 最初の {2} バイトに改行がありません。パスワードは一行で指定してください"},
    {Text::PasswordFileExposed,
     u"warning: {1} can be read by other users; make it readable by its owner only (chmod 600)",
     u"警告: {1} は他のユーザーも読めます。所有者だけが読めるようにしてください (chmod 600)"},
    {Text::EmptyPassword,
     u"the password is empty: anyone could open the archive; give --allow-empty-password if "
     u"that is meant",
     u"パスワードが空です。誰でもアーカイブを開けます。意図したものであれば "
     u"--allow-empty-password を指定してください"},
    {Text::WeakPassword,
     u"warning: this password has {1} characters. Only the first half of a password's "
     u"characters make the key: use at least 24 characters. --generate-password makes one.",
     u"警告: このパスワードは {1} 文字です。鍵になるのはパスワードの前半の文字だけです。24 "
     u"文字以上を使ってください。--generate-password で作成できます。"},
    {Text::AllowEmptyPasswordOption, u"Accept an empty password (anyone can open the archive)",
     u"空のパスワードを受け付けます（誰でもアーカイブを開けます）"},
    {Text::GeneratePasswordOption,
     u"Make a random password of 32 characters, show it once on the terminal and use it",
     u"32 文字のランダムなパスワードを作成し、端末に一度だけ表示して使います"},
    {Text::GeneratedPassword,
     u"The password, shown only this once (the first 16 characters make the key; write it "
     u"down and send it another way than the file):",
     u"パスワード (表示はこの一度だけです。鍵になるのは先頭の 16 文字です。控えて、ファイルとは"
     u"別の方法で伝えてください):"},
    {Text::NoTerminalForGenerated,
     u"--generate-password shows the password on the terminal, and there is none; give "
     u"--password-file, --password-fd or --password-env",
     u"--generate-password はパスワードを端末に表示しますが、端末がありません。--password-file, "
     u"--password-fd, --password-env のいずれかを指定してください"},
    {Text::NoRandom, u"the system's random generator cannot be used",
     u"システムの乱数生成器を使えません"},
    {Text::NoSuchVariable, u"{1}: no such environment variable", u"{1}: 環境変数がありません"},
    {Text::EncryptFailed, u"Encryption failed.", kEncryptFailed},
    {Text::Decrypted, u"Decryption complete.", kDecrypted},
    {Text::DecryptFailed, u"Decryption failed.", kDecryptFailed},
    {Text::PartlySkipped, u"Decryption complete; some items were skipped.",
     u"復号化が完了しましたが、一部復号化がキャンセルされました。"},
    {Text::SelfExtractDone, u"The self-extracting file is complete.", kSelfExtractDone},
    {Text::SelfExtractFailed, u"The self-extracting file could not be made.", kSelfExtractFailed},
    {Text::SizeLimit, u"Stopped: the file size limit was exceeded.", kSizeLimitMessage},
    {Text::OutOfMemory, u"Not enough memory to make the self-extracting file.",
     kOutOfMemoryMessage},
    {Text::WrongPassword, u"{1}: wrong password", u"{1}: パスワードが違います。"},
    {Text::Damaged, u"{1}: damaged or truncated archive",
     u"{1}: ファイルが壊れているか、暗号化ファイルではありません。"},
    {Text::NotArchive, u"{1}: not a Vallix archive, or cut short",
     u"{1}: ファイルが壊れているか、暗号化ファイルではありません。"},
    {Text::Missing, u"{1}: no such file or folder", u"{1}: ファイルまたはフォルダーがありません"},
    {Text::Unreadable, u"{1}: cannot be read", u"{1}: 読み込めません"},
    {Text::Unwritable, u"{1}: cannot be written", u"{1}: 書き込めません"},
    {Text::NotListable, u"{1}: the folder cannot be listed, left out",
     u"{1}: フォルダーの内容を読み込めないため除外しました"},
    {Text::SpecialFile, u"{1}: not a regular file, left out",
     u"{1}: 通常のファイルではないため除外しました"},
    {Text::TooLarge, u"{1}: too large for an archive, left out",
     u"{1}: ファイルサイズの上限を超えたため除外しました"},
    {Text::InvalidName, u"{1}: a name an archive cannot hold, left out",
     u"{1}: 不正なファイル名のため除外しました"},
    {Text::RepeatedFolder, u"{1}: a link to a folder stored through another path, left out",
     u"{1}: 別のパスで格納済みのフォルダーへのリンクのため除外しました"},
    {Text::LinkOutside, u"{1}: a link that leads outside the item, left out (-L follows it)",
     u"{1}: 項目の外を指すリンクのため除外しました (-L でたどります)"},
    {Text::DuplicateName, u"{1}: an earlier item has the same name, left out",
     u"{1}: 同じ名前の項目が先にあるため除外しました"},
    {Text::TimeClamped,
     u"{1}: modification time outside 1901-12-13..2038-01-19, stored as the nearest one",
     u"{1}: 更新日時が保存できる範囲 (1901-12-13〜2038-01-19) の外にあるため、最も近い日時で"
     u"保存しました"},
    {Text::NameClash,
     u"{1} and {2} have the same name: an archive holds one top-level item of each name; "
     u"nothing was written",
     u"{1} と {2} は同じ名前です。アーカイブの最上位には同じ名前の項目を一つしか入れられません。"
     u"何も書き込んでいません"},
    {Text::ArchiveTooLarge,
     u"the items come to {1}, more than an archive holds (2 GiB); nothing was written",
     u"項目の合計が {1} で、アーカイブに入る上限 (2 GiB) を超えています。何も書き込んでいません"},
    {Text::SelfExtractTooLarge,
     u"a self-extracting file holds at most {1} bytes (700 MiB) and this one would hold more; "
     u"nothing was written",
     u"自己解凍ファイルに入るのは {1} バイト (700 MiB) までで、これを超えます。何も書き込んで"
     u"いません"},
    {Text::SfxNameNotExe,
     u"{1}: a self-extracting file for Linux is a Linux program, which Windows cannot run; "
     u"nothing was written",
     u"{1}: Linux 用の自己解凍ファイルは Linux のプログラムで、Windows では実行できません。"
     u"何も書き込んでいません"},
    {Text::HintSfxNameNotExe,
     u"name it without .exe (NAME.run); for a Windows recipient add --target windows, or send a "
     u".vxar with the browser page (vallix.html)",
     u".exe を付けずに (NAME.run) 指定してください。Windows の相手には --target windows "
     u"を付けるか、.vxar とブラウザー用のページ (vallix.html) を送ってください"},
    {Text::SfxNameNeedsExe,
     u"{1}: a self-extracting file for Windows is a Windows program and runs only with the .exe "
     u"suffix; nothing was written",
     u"{1}: Windows 用の自己解凍ファイルは Windows のプログラムで、.exe "
     u"が付いていないと実行できません。何も書き込んでいません"},
    {Text::HintSfxNameNeedsExe,
     u"name it NAME.exe; for a Linux recipient add --target linux, or send a .vxar with the "
     u"browser page (vallix.html)",
     u"NAME.exe と指定してください。Linux の相手には --target linux を付けるか、.vxar "
     u"とブラウザー用のページ (vallix.html) を送ってください"},
    {Text::NoStub, u"this build has no {1} stub ({2} was not found); nothing was written",
     u"このビルドには {1} 用のスタブがありません ({2} が見つかりません)。何も書き込んでいません"},
    {Text::HintNoStub,
     u"install the package that ships it (the .deb carries the Windows stub, the Windows zip and "
     u"installer the Linux one), or make a .vxar (vallix encrypt) and send it with the browser "
     u"page (vallix.html)",
     u"スタブを含むパッケージをインストールしてください (.deb には Windows 用、Windows の zip "
     u"とインストーラーには Linux 用が入っています)。または .vxar (vallix encrypt) "
     u"を作成し、ブラウザー用のページ (vallix.html) と送ってください"},
    {Text::StubNotUsable,
     u"{1}: not a {2} stub of this Vallix version and its build; nothing was written",
     u"{1}: この Vallix のバージョンとビルドの {2} 用スタブではありません。何も書き込んで"
     u"いません"},
    {Text::StubUnsafe,
     u"{1}: others than its owner may change it or a folder above it, so it is not used as the "
     u"stub; nothing was written",
     u"{1}: 所有者以外の利用者が、このファイルまたは上位のフォルダーを変更できるため、スタブ"
     u"として使いません。何も書き込んでいません"},
    {Text::StubUnreadable, u"{1}: the stub cannot be read; nothing was written",
     u"{1}: スタブを読み込めません。何も書き込んでいません"},
    {Text::HintStubFile,
     u"reinstall the package that ships it, or make a .vxar (vallix encrypt) and send it with "
     u"the browser page (vallix.html)",
     u"スタブを含むパッケージを再インストールしてください。または .vxar (vallix encrypt) "
     u"を作成し、ブラウザー用のページ (vallix.html) と送ってください"},
    {Text::HintSelfExtractTooLarge,
     u"make an archive instead (vallix encrypt, up to 2 GiB), or a self-opening page "
     u"(vallix html)",
     u"代わりにアーカイブ (vallix encrypt、2 GiB まで) か、自分で開くページ (vallix html) "
     u"を作成してください"},
    {Text::NothingStored,
     u"{1}: nothing could be stored, every item was left out (named above); no archive was "
     u"written",
     u"{1}: すべての項目が除外されたため (上に表示)、何も格納できません。アーカイブは作成して"
     u"いません"},
    {Text::NothingWrittenKept,
     u"{1}: items were left out, so the archive already there was kept; nothing was written",
     u"{1}: 除外された項目があるため、既にあるアーカイブをそのまま残しました。何も書き込んで"
     u"いません"},
    {Text::ArchiveWritten, u"Archive written: {1}", u"アーカイブを作成しました: {1}"},
    {Text::ArchiveWrittenPartly, u"Archive written: {1} ({2} items left out)",
     u"アーカイブを作成しました: {1} ({2} 個の項目を除外)"},
    {Text::ArchiveWrittenPartlyOne, u"Archive written: {1} (1 item left out)",
     u"アーカイブを作成しました: {1} (1 個の項目を除外)"},
    {Text::NoMemory, u"{1}: not enough memory", u"{1}: メモリが不足しています。"},
    {Text::NotFolder, u"{1}: not a folder", u"{1}: フォルダーではありません"},
    {Text::Exists, u"{1}: exists, skipped",
     u"{1}: 同じ名前のファイルが既にあるためスキップしました"},
    {Text::Skipped, u"{1}: skipped", u"{1}: スキップしました"},
    {Text::SavedAs, u"{1}: saved as {2}", u"{1}: {2} として保存しました"},
    {Text::SkippedMany, u"{1} items skipped, the first {2}; -v names each",
     u"{1} 個の項目をスキップしました (最初: {2})。-v で一つずつ表示します"},
    {Text::ExistsMany, u"{1} items exist, skipped, the first {2}; -v names each",
     u"同じ名前のファイルが既にある {1} 個の項目をスキップしました (最初: {2})。-v "
     u"で一つずつ表示します"},
    {Text::SavedAsMany, u"{1} items saved under new names, the first {2} as {3}; -v names each",
     u"{1} 個の項目を別名で保存しました (最初: {2} を {3} として)。-v で一つずつ表示します"},
    {Text::Cancelled, u"Cancelled.", u"キャンセルしました。"},
    {Text::DamagedEntry, u"{1}: damaged entry", u"{1}: 壊れている項目です"},
    {Text::Intact, u"{1}: {2} entries, all intact", u"{1}: {2} 項目、すべて正常です"},
    {Text::IntactOne, u"{1}: 1 entry, intact", u"{1}: 1 項目、正常です"},
    {Text::OverwriteQuestion, u"{1} exists. Replace it? [y]es, [n]o, [r]ename: ",
     u"{1}: この場所には同じ名前のファイルが既にあります。置き換えますか？ "
     u"[y]置換 [n]キャンセル [r]別名保存: "},
    {Text::OverwriteQuestionAll,
     u"{1} exists. Replace it? [y]es, [n]o, [r]ename; Y or N for all the rest: ",
     u"{1}: この場所には同じ名前のファイルが既にあります。置き換えますか？ "
     u"[y]置換 [n]キャンセル [r]別名保存 (Y, N: 以降全ての処理に適用する): "},
    {Text::TimeLeft, u"{1} left", u"残り {1}"},
    {Text::NoPageTemplate, u"the browser page vallix.html was not found (looked for: {1})",
     u"ブラウザー用ページ vallix.html が見つかりません (探した場所: {1})"},
    {Text::NotPageTemplate, u"{1}: not the Vallix browser page (or already a self-opening page)",
     u"{1}: Vallix のブラウザー用ページではありません (または既に自己展開ページです)"},
    {Text::PageTooLarge,
     u"the archive comes to {1}, more than a self-opening page holds ({2}); nothing was written",
     u"アーカイブが {1} で、自己展開ページに入る上限 ({2}) を超えています。何も書き込んでいません"},
    {Text::PageFailed, u"The self-opening page could not be made.",
     u"自己展開ページを作成できませんでした。"},
    {Text::PageWritten, u"Self-opening page written: {1}", u"自己展開ページを作成しました: {1}"},
    {Text::PageWrittenPartly, u"Self-opening page written: {1} (some items left out)",
     u"自己展開ページを作成しました: {1} (一部の項目を除外)"},
    {Text::HintMissing, u"check the spelling; a name with spaces needs quotes",
     u"名前を確認してください。空白を含む名前は引用符で囲みます"},
    {Text::HintWrongPassword,
     u"passwords are case-sensitive: check Caps Lock and the keyboard layout",
     u"パスワードは大文字と小文字を区別します。Caps Lock とキーボード配列を確認してください"},
    {Text::HintNotArchive,
     u"vallix reads the .vxar archives and the self-extracting files that Vallix makes",
     u"vallix が読めるのは Vallix で作成した .vxar アーカイブと自己解凍ファイルです"},
    {Text::HintUnwritable,
     u"check that the folder exists, that you may write to it and that the disk has room",
     u"フォルダーがあること、書き込みが許可されていること、ディスクに空きがあることを確認してくださ"
     u"い"},
    {Text::HintNotFolder, u"-C names the folder to restore into",
     u"-C には復号先のフォルダーを指定します"},
    {Text::HintOverwrite, u"choose with --overwrite replace, rename or skip",
     u"--overwrite replace, rename, skip のいずれかで扱いを選べます"},
    {Text::HintSfxItems, u"give one archive alone, or files and folders without an archive",
     u"アーカイブを一つだけ指定するか、アーカイブを含めずにファイルとフォルダーを指定してください"},
    {Text::HelpCommand, u"Show the help of vallix or of one command",
     u"vallix またはコマンドのヘルプを表示します"},
    {Text::HelpTopicOption, u"The command to explain", u"説明するコマンド"},
    {Text::ForceOption, u"Replace existing files (the same as --overwrite replace)",
     u"既存のファイルを置き換えます (--overwrite replace と同じ)"},
    {Text::UnknownCommand, u"unknown command '{1}'", u"不明なコマンドです: '{1}'"},
    {Text::HintNearestCommand, u"did you mean '{1}'?", u"'{1}' ではありませんか？"},
    {Text::HintCommands, u"run 'vallix help' for the list of commands",
     u"コマンドの一覧は 'vallix help' で表示されます"},
    {Text::PasswordFdInvalid, u"{1} is no descriptor: give 0 or more (0 is standard input)",
     u"{1} はファイル記述子ではありません: 0 以上を指定してください (0 は標準入力)"},
    {Text::StandardInput, u"-: reading from standard input is not supported",
     u"-: 標準入力からの読み込みには対応していません"},
    {Text::StandardOutput,
     u"-o -: writing to standard output is not supported: the output is written beside its "
     u"target and put in its place only when complete",
     u"-o -: "
     u"標準出力への書き込みには対応していません。出力は保存先の隣に書き込まれ、完成してから置き換え"
     u"ます"},
    {Text::StandardInputTerminal, u"-: standard input is a terminal, not an archive",
     u"-: 標準入力が端末です。アーカイブではありません"},
    {Text::StandardOutputTerminal,
     u"-o -: standard output is a terminal, which cannot take an archive",
     u"-o -: 標準出力が端末のため、アーカイブを書き出せません"},
    {Text::HintStandardInput, u"pipe the archive in or redirect it: vallix list - < docs.vxar",
     u"アーカイブをパイプかリダイレクトで渡してください: vallix list - < docs.vxar"},
    {Text::HintStandardOutput,
     u"redirect it to a file or a pipe: vallix encrypt -o - report.pdf > docs.vxar",
     u"ファイルかパイプにリダイレクトしてください: vallix encrypt -o - report.pdf > docs.vxar"},
    {Text::StandardOutputName, u"standard output", u"標準出力"},
    {Text::SpoolUnwritable, u"the temporary file for the stream cannot be written",
     u"ストリーム用の一時ファイルに書き込めません"},
    {Text::PasswordAndArchiveOnInput,
     u"--password-fd 0 and the archive '-' cannot both be standard input",
     u"--password-fd 0 とアーカイブ '-' の両方に標準入力は使えません"},
    {Text::PasswordNotText,
     u"{1}: the password is not valid UTF-8 text; save or type it as UTF-8 (nothing was read or "
     u"written)",
     u"{1}: パスワードが UTF-8 の文字列として正しくありません。UTF-8 "
     u"で保存または入力してください（何も読み書きしていません）"},
    {Text::Terminal, u"terminal", u"端末"},
    {Text::NotRestorableOnWindows,
     u"{1}: a name that cannot be restored on Windows (a device name, a trailing dot or space, or "
     u"a character Windows refuses); not restored",
     u"{1}: Windows では復元できない名前です（デバイス名、末尾のピリオドや空白、Windows "
     u"が使えない文字）。復元しませんでした"},
    {Text::ChangedWhileRead, u"{1}: changed while it was read; stored as far as it was read",
     u"{1}: 読み込み中に変更されました。読み込めたところまでを格納しました"},
    {Text::OutputNotFile,
     u"{1}: exists and is not a regular file (a device, a pipe, a link or a folder); nothing was "
     u"written",
     u"{1}: "
     u"通常のファイルではないため、書き込みませんでした（デバイス、パイプ、リンク、フォルダー）"},
    {Text::OutputUnwritable, u"standard output cannot be written", u"標準出力に書き込めません"},
    {Text::HintFileName, u"give a file name; for a file named '-', write ./-",
     u"ファイル名を指定してください。'-' という名前のファイルは ./- と書きます"},
    {Text::Examples,
     u"Examples:\n"
     u"  vallix encrypt -o docs.vxar report.pdf photos/\n"
     u"  vallix decrypt -C restored docs.vxar\n"
     u"  vallix list --json --password-file ~/.vxpass docs.vxar\n"
     u"  vallix test docs.vxar\n"
     u"  vallix sfx docs.vxar\n"
     u"  vallix html -o docs.html docs.vxar",
     u"例:\n"
     u"  vallix encrypt -o docs.vxar report.pdf photos/\n"
     u"  vallix decrypt -C restored docs.vxar\n"
     u"  vallix list --json --password-file ~/.vxpass docs.vxar\n"
     u"  vallix test docs.vxar\n"
     u"  vallix sfx docs.vxar\n"
     u"  vallix html -o docs.html docs.vxar"},
    {Text::ExitStatuses,
     u"Exit status:\n"
     u"  0  done\n"
     u"  1  nothing was written: a wrong option, a missing file, no password, a refusal\n"
     u"  2  wrong password\n"
     u"  3  damaged, truncated or not an archive\n"
     u"  4  some items failed or were skipped; the rest is complete\n"
     u"  5  cancelled (Ctrl-C, a closed terminal, a signal)",
     u"終了ステータス:\n"
     u"  0  完了\n"
     u"  1  何も書き込んでいない: 不正なオプション、ファイルがない、パスワードがない、拒否\n"
     u"  2  パスワードが違う\n"
     u"  3  壊れている、途中で切れている、またはアーカイブではない\n"
     u"  4  一部の項目が失敗またはスキップされた (他は完了)\n"
     u"  5  キャンセル (Ctrl-C、端末が閉じられた、シグナル)"},
    {Text::HintPageTemplate,
     u"give the page with --page FILE or VALLIX_PAGE=FILE (vallix.html of the same version)",
     u"--page FILE または VALLIX_PAGE=FILE でページを指定してください (同じバージョンの "
     u"vallix.html)"},
    {Text::HintPageTooLarge,
     u"send the archive (.vxar) with vallix.html instead, or a self-extracting file (vallix sfx) "
     u"for Windows",
     u"代わりにアーカイブ (.vxar) を vallix.html と一緒に送るか、Windows 向けには自己解凍ファイル "
     u"(vallix sfx) を送ってください"},
    {Text::HintExportVariable, u"set it in vallix's environment: export {1}=...",
     u"vallix の環境に設定してください: export {1}=..."},
    {Text::HintSetVariable,
     u"set it in vallix's environment: set {1}=... (Command Prompt) or $env:{1} = '...' "
     u"(PowerShell)",
     u"vallix の環境に設定してください: set {1}=... (コマンド プロンプト) または "
     u"$env:{1} = '...' (PowerShell)"},
};

bool japanese = false;

const Pair& find(Text id) {
    for (const Pair& pair : kTexts) {
        if (pair.id == id) return pair;
    }
    return kTexts[0];
}

}  // namespace

void useJapanese(bool value) { japanese = value; }

std::u16string shownName(const std::u16string& name) {
    std::u16string shown;
    shown.reserve(name.size());
    for (const char16_t c : name) {
        if (c >= 0x20 && c != 0x7f && (c < 0x80 || c > 0x9f)) {
            shown.push_back(c);
            continue;
        }
        switch (c) {
            case u'\t':
                shown += u"\\t";
                break;
            case u'\n':
                shown += u"\\n";
                break;
            case u'\r':
                shown += u"\\r";
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : "\\u%04x",
                              static_cast<unsigned>(c));
                for (const char* e = escape; *e != 0; ++e)
                    shown.push_back(static_cast<char16_t>(*e));
            }
        }
    }
    return shown;
}

std::u16string text(Text id, std::initializer_list<std::u16string> args) {
    const Pair& pair = find(id);
    std::u16string result = japanese ? pair.japanese : pair.english;
    int number = 1;
    for (const std::u16string& arg : args) {
        const std::string ascii = "{" + std::to_string(number++) + "}";
        const std::u16string marker(ascii.begin(), ascii.end());
        // Every place that names it; never inside an argument put in.
        const std::u16string shown = shownName(arg);
        for (std::size_t at = result.find(marker); at != std::u16string::npos;
             at = result.find(marker, at + shown.size())) {
            result.replace(at, marker.size(), shown);
        }
    }
    return result;
}

std::string textUtf8(Text id) { return toUtf8(text(id)); }

}  // namespace otf::cli
