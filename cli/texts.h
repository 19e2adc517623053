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
};

// Chooses the language of `text` (English unless told otherwise).
void useJapanese(bool japanese);

// The text, with "{1}", "{2}", ... replaced by `args` in order.
std::u16string text(Text id, std::initializer_list<std::u16string> args = {});
// The same as UTF-8, for the argument parser's help.
std::string textUtf8(Text id);

}  // namespace otf::cli
