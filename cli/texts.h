// Every text vallix shows, in English and Japanese. The language is chosen
// once at start from the user's locale.
#pragma once

#include <initializer_list>
#include <string>

namespace otf::cli {

enum class Text {
    AppDescription,
    EncryptCommand,
    DecryptCommand,
    ListCommand,
    TestCommand,
    SfxCommand,
    ItemsOption,
    ArchiveOption,
    SfxItemsOption,
    OutputOption,
    SfxOutputOption,
    DirectoryOption,
    OverwriteOption,
    JsonOption,
    PasswordFileOption,
    PasswordFdOption,
    PasswordEnvOption,
    QuietOption,
    VerboseOption,
    HelpOption,
    VersionOption,
    UsageHint,
    AskPassword,
    ConfirmPassword,
    PasswordMismatch,
    PasswordTooLong,
    NoPassword,
    PasswordUnreadable,
    PasswordLineTooLong,
    PasswordFileExposed,
    EmptyPassword,
    WeakPassword,
    AllowEmptyPasswordOption,
    NoSuchVariable,
    EncryptFailed,
    Decrypted,
    DecryptFailed,
    PartlySkipped,
    SelfExtractDone,
    SelfExtractFailed,
    SizeLimit,
    OutOfMemory,
    WrongPassword,
    Damaged,
    NotArchive,
    Missing,
    Unreadable,
    Unwritable,
    NotListable,
    SpecialFile,
    TooLarge,
    InvalidName,
    RepeatedFolder,
    DuplicateName,
    TimeClamped,
    NameClash,
    ArchiveTooLarge,
    ArchiveWritten,
    ArchiveWrittenPartly,
    ArchiveWrittenPartlyOne,
    NoMemory,
    NotFolder,
    Exists,
    Skipped,
    SavedAs,
    Cancelled,
    DamagedEntry,
    Intact,
    OverwriteQuestion,
    OverwriteQuestionAll,
    TimeLeft,
    // The "hint:" lines after an error.
    HintMissing,
    HintWrongPassword,
    HintNotArchive,
    HintUnwritable,
    HintNotFolder,
    HintOverwrite,
    HintSfxItems,
    HintExportVariable,
    HelpCommand,
    HelpTopicOption,
    ForceOption,
    UnknownCommand,
    HintNearestCommand,
    HintCommands,
    PasswordFdInvalid,
    StandardInput,
    StandardOutput,
    HintFileName,
    Examples,
    ExitStatuses,
    OutputUnwritable,
    PasswordNotText,
    Terminal,
    OutputNotFile,
    ChangedWhileRead,
    NotRestorableOnWindows,
};

// Chooses the language of `text` (English unless told otherwise).
void useJapanese(bool japanese);

// `name` with its control characters as escapes ("\t", "\n", "\r", "\x1b",
// "\u0085" ...), so that a crafted entry name shown on a terminal or in a
// log cannot move the cursor, recolour or rewrite what is there.
std::u16string shownName(const std::u16string& name);

// The text, with "{1}", "{2}", ... replaced by `args` in order, each shown
// as shownName does.
std::u16string text(Text id, std::initializer_list<std::u16string> args = {});
// The same as UTF-8, for the argument parser's help.
std::string textUtf8(Text id);

}  // namespace otf::cli
