#include "cli/vallix_cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>

#include "archive/archive.h"
#include "archive/encryption.h"
#include "archive/file_path.h"
#include "archive/password.h"
#include "cli/archive_seam.h"
#include "cli/exit_status.h"
#include "cli/overwrite.h"
#include "cli/progress.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/resources.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "selfextract/self_extract_builder.h"

#ifndef VALLIX_VERSION
#define VALLIX_VERSION "0"
#endif

namespace otf::cli {
namespace {

struct Options {
    std::vector<std::string> items;
    std::string archive;
    std::string output;
    std::string directory;
    std::string overwrite;
    std::string passwordFile;
    int passwordFd = -1;
    std::string passwordEnv;
    bool json = false;
    bool allowEmptyPassword = false;
    bool quiet = false;
    bool verbose = false;
};

// Every message goes to standard error, one line each.
void say(const std::u16string& line) { writeText(StdStream::Error, line + u"\n"); }
void complain(const std::u16string& line) { say(u"vallix: " + line); }

std::u16string u16(const std::string& utf8) { return fromUtf8(utf8); }

// The absolute form of a path as given, without a trailing separator, so
// that its parent and name are those of the item itself.
std::u16string absolutePath(const std::string& given) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(toNativePath(u16(given)), error);
    if (error) path = toNativePath(u16(given));
    path = path.lexically_normal();
    std::u16string text = fromNativePath(path);
    const char16_t separator = nativeSeparator();
    while (text.size() > 1 && (text.back() == separator || text.back() == u'/') &&
           !(text.size() == 3 && text[1] == u':')) {
        text.pop_back();
    }
    return text;
}

// ---- password ----

// Longest first line read from --password-file or --password-fd: far more
// than any password, and a bound on what a file without line ends costs.
constexpr std::size_t kPasswordLineBytes = 1024;

class PasswordSource {
  public:
    explicit PasswordSource(const Options& options) : options_(options) {}

    // The password, asked twice on a terminal when `confirm`; nothing after a
    // message (status in `failure`).
    std::optional<SecretText> obtain(bool confirm, ExitStatus& failure) {
        failure = ExitStatus::Usage;
        const int limit = maxPasswordLength();
        std::optional<SecretText> given = fromOptions(failure);
        if (given) {
            if (given->size() > static_cast<std::size_t>(limit)) {
                complain(text(Text::PasswordTooLong, {fromUtf8(std::to_string(limit))}));
                failure = ExitStatus::Usage;
                return std::nullopt;
            }
            failure = ExitStatus::Ok;
            return given;
        }
        if (failure != ExitStatus::Ok) return std::nullopt;
        if (!isTerminal(StdStream::Input)) {
            complain(text(Text::NoPassword));
            failure = ExitStatus::Usage;
            return std::nullopt;
        }
        for (;;) {
            std::optional<SecretText> first = readTerminalLine(text(Text::AskPassword), true);
            if (!first) return cancelled(failure);
            if (first->size() > static_cast<std::size_t>(limit)) {
                say(text(Text::PasswordTooLong, {fromUtf8(std::to_string(limit))}));
                continue;
            }
            failure = ExitStatus::Ok;
            if (!confirm) return first;
            std::optional<SecretText> second = readTerminalLine(text(Text::ConfirmPassword), true);
            if (!second) return cancelled(failure);
            if (*second == *first) return first;
            failure = ExitStatus::Usage;
            complain(text(Text::PasswordMismatch));
            return std::nullopt;
        }
    }

    // A new archive's password: empty only when asked for, and a warning
    // when few of its characters make the key.
    std::optional<SecretText> obtainNew(ExitStatus& failure) {
        std::optional<SecretText> password = obtain(true, failure);
        if (!password) return password;
        if (password->empty()) {
            if (options_.allowEmptyPassword) return password;
            complain(text(Text::EmptyPassword));
            failure = ExitStatus::Usage;
            return std::nullopt;
        }
        const int counted = countedPasswordCharacters(static_cast<int>(password->size()));
        if (counted < kStrongCountedCharacters) {
            complain(text(Text::WeakPassword, {fromUtf8(std::to_string(counted))}));
        }
        return password;
    }

  private:
    std::optional<SecretText> cancelled(ExitStatus& failure) {
        say(text(Text::Cancelled));
        failure = ExitStatus::Cancelled;
        return std::nullopt;
    }

    // The line a source gave, or nothing after saying why.
    std::optional<SecretText> takeLine(LineStatus status, SecretText& line,
                                       const std::u16string& source) {
        if (status == LineStatus::Read) return std::move(line);
        if (status == LineStatus::TooLong) {
            complain(text(Text::PasswordLineTooLong,
                          {source, fromUtf8(std::to_string(kPasswordLineBytes))}));
        } else {
            complain(text(Text::PasswordUnreadable, {source}));
        }
        return std::nullopt;
    }

    // The password of --password-file, --password-fd or --password-env;
    // nothing with `failure` Ok when none of them was given.
    std::optional<SecretText> fromOptions(ExitStatus& failure) {
        failure = ExitStatus::Usage;
        SecretText line;
        if (!options_.passwordFile.empty()) {
            const std::u16string path = u16(options_.passwordFile);
            bool othersMayRead = false;
            const LineStatus status =
                readFirstLineOfFile(path, kPasswordLineBytes, line, othersMayRead);
            // As ssh does for a key: used, but not without a word.
            if (othersMayRead) complain(text(Text::PasswordFileExposed, {path}));
            return takeLine(status, line, path);
        }
        if (options_.passwordFd >= 0) {
            const LineStatus status = readFirstLine(options_.passwordFd, kPasswordLineBytes, line);
            return takeLine(status, line, fromUtf8("fd " + std::to_string(options_.passwordFd)));
        }
        if (!options_.passwordEnv.empty()) {
            std::optional<std::u16string> value = environmentVariable(u16(options_.passwordEnv));
            if (!value) {
                complain(text(Text::NoSuchVariable, {u16(options_.passwordEnv)}));
                return std::nullopt;
            }
            return SecretText(std::move(*value));
        }
        failure = ExitStatus::Ok;
        return std::nullopt;
    }

    const Options& options_;
};

// ---- overwrite ----

class TerminalAsker : public OverwriteAsker {
  public:
    explicit TerminalAsker(ProgressMeter* meter) : meter_(meter) {}
    std::optional<std::u16string> ask(const std::u16string& question) override {
        if (meter_ != nullptr) meter_->clearLine();
        return readTerminalLine(question, false);
    }
    ProgressMeter* meter_;
};

OverwriteMode overwriteMode(const std::string& given) {
    static const std::map<std::string, OverwriteMode> modes = {{"ask", OverwriteMode::Ask},
                                                               {"replace", OverwriteMode::Replace},
                                                               {"skip", OverwriteMode::Skip},
                                                               {"rename", OverwriteMode::Rename}};
    const auto found = modes.find(given);
    if (found != modes.end()) {
        // Nobody can answer a question without a terminal.
        if (found->second == OverwriteMode::Ask && !isTerminal(StdStream::Input)) {
            return OverwriteMode::Skip;
        }
        return found->second;
    }
    return isTerminal(StdStream::Input) ? OverwriteMode::Ask : OverwriteMode::Skip;
}

// Reports what the resolver did; Incomplete when something was skipped.
ExitStatus reportResolver(const OverwriteResolver& resolver, const Options& options) {
    if (options.verbose) {
        for (const auto& [target, other] : resolver.renamed) {
            say(text(Text::SavedAs, {target, other}));
        }
    }
    if (resolver.interrupted) return ExitStatus::Cancelled;
    // A "no to all" skips later items that are not there as well.
    for (const std::u16string& target : resolver.skipped) {
        complain(text(FilePath(target).exists() ? Text::Exists : Text::Skipped, {target}));
    }
    return resolver.skipped.empty() ? ExitStatus::Ok : ExitStatus::Incomplete;
}

// ---- sizes ----

bool showBar(const Options& options) { return !options.quiet && isTerminal(StdStream::Error); }

// Every item must be there before anything is written.
std::optional<std::vector<std::u16string>> existingItems(const std::vector<std::string>& given) {
    std::vector<std::u16string> items;
    bool ok = true;
    for (const std::string& item : given) {
        const std::u16string path = absolutePath(item);
        if (!FilePath(path).exists()) {
            complain(text(Text::Missing, {u16(item)}));
            ok = false;
        }
        items.push_back(path);
    }
    if (!ok) return std::nullopt;
    return items;
}

// ---- encrypt ----

ExitStatus encryptCommand(const Options& options) {
    const auto items = existingItems(options.items);
    if (!items) return ExitStatus::Usage;
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    // The job counts its total itself, and Ctrl-C stops that count too.
    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    const std::u16string proposed =
        options.output.empty() ? makeArchivePath(items->front()) : absolutePath(options.output);
    const std::u16string target = resolver.resolveOutputPath(proposed, false);
    if (target.empty()) return reportResolver(resolver, options);

    // The desktop's encrypt run; the meter names each item left out.
    const EncryptionResult result = encryptItems(target, *password, *items, &meter);
    meter.clearLine();
    // What happened, whenever Ctrl-C came: an archive in place is done.
    if (result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error != ArchiveError::None) complain(text(Text::Unwritable, {target}));
    if (!result.written) {
        complain(text(Text::EncryptFailed));
        return ExitStatus::Incomplete;
    }
    if (result.itemsFailed) {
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

// ---- reading archives ----

// An archive opened for reading, or the message and status why not.
struct OpenedArchive {
    std::ifstream file;
    std::unique_ptr<Archive> archive;
};

// `name` is the archive as the user gave it, for messages.
ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened) {
    opened.file.open(toNativePath(path), std::ios::binary);
    if (!opened.file) {
        const bool exists = FilePath(path).exists();
        complain(text(exists ? Text::Unreadable : Text::Missing, {name}));
        return exists ? ExitStatus::Damaged : ExitStatus::Usage;
    }
    opened.archive = std::make_unique<Archive>(password, ArchiveMode::Read);
    opened.archive->input = &opened.file;
    if (opened.archive->open()) return ExitStatus::Ok;
    const ArchiveError error = errorOf(*opened.archive);
    complain(messageFor(error, name));
    return exitStatusFor(error);
}

// ---- decrypt ----

ExitStatus decryptCommand(const Options& options) {
    const std::u16string archivePath = absolutePath(options.archive);
    if (!FilePath(archivePath).exists()) {
        complain(text(Text::Missing, {u16(options.archive)}));
        return ExitStatus::Usage;
    }
    std::u16string destination = FilePath(archivePath).parent();
    if (!options.directory.empty()) {
        destination = absolutePath(options.directory);
        const FilePath folder(destination);
        if (folder.exists() && !folder.isFolder()) {
            complain(text(Text::NotFolder, {u16(options.directory)}));
            return ExitStatus::Usage;
        }
    }
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;

    std::int64_t total = 0;
    {
        // Opened once beforehand: a wrong password or a damaged archive is
        // reported before any folder is made, and the bar learns the total.
        OpenedArchive opened;
        status = openArchive(archivePath, u16(options.archive), *password, opened);
        if (status != ExitStatus::Ok) return status;
        total = opened.archive->payloadBytes();
    }
    if (!options.directory.empty() && !FilePath(destination).makeFolders()) {
        complain(text(Text::Unwritable, {u16(options.directory)}));
        return ExitStatus::Incomplete;
    }

    std::ifstream input(toNativePath(archivePath), std::ios::binary);
    ProgressMeter meter(showBar(options), options.verbose, total);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    const ExtractionResult result = extract(input, *password, destination, resolver, &meter);
    meter.clearLine();

    status = reportResolver(resolver, options);
    // A Ctrl-C after the last entry finds the restore complete.
    if (status == ExitStatus::Cancelled || result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error != ArchiveError::None || result.outcome == Outcome::Failed) {
        const ArchiveError error =
            result.error == ArchiveError::None ? ArchiveError::WriteFailed : result.error;
        const std::u16string where =
            error == ArchiveError::WriteFailed && !meter.currentItem().empty()
                ? meter.currentItem()
                : u16(options.archive);
        complain(messageFor(error, where));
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

// ---- list ----

// "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970 (UTC, proleptic Gregorian).
std::string isoTime(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return buffer;
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

ExitStatus listCommand(const Options& options) {
    const std::u16string archivePath = absolutePath(options.archive);
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;
    OpenedArchive opened;
    status = openArchive(archivePath, u16(options.archive), *password, opened);
    if (status != ExitStatus::Ok) return status;

    std::string out = options.json ? "[" : "";
    bool first = true;
    Archive& archive = *opened.archive;
    while (archive.nextEntry()) {
        const ArchiveEntry& entry = archive.currentEntry();
        const std::string path = toUtf8(FilePath::toSlashes(archive.currentEntryPath()));
        const bool hasSize = !entry.isFolder && entry.sourceSize >= 0;
        const bool hasTime = entry.modifiedTime != -1;
        const char* kind = entry.isFolder ? "folder" : "file";
        if (options.json) {
            out += first ? "\n" : ",\n";
            out += "  {\"path\": " + jsonString(path) + ", \"kind\": \"" + kind +
                   "\", \"size\": " + (hasSize ? std::to_string(entry.sourceSize) : "null") +
                   ", \"modified\": " +
                   (hasTime ? "\"" + isoTime(entry.modifiedTime) + "\"" : "null") + "}";
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "%-6s %12s  %-20s  ", kind,
                          hasSize ? std::to_string(entry.sourceSize).c_str() : "-",
                          hasTime ? isoTime(entry.modifiedTime).c_str() : "-");
            out += line + path + "\n";
        }
        first = false;
    }
    if (options.json) out += first ? "]\n" : "\n]\n";
    writeText(StdStream::Output, fromUtf8(out));
    return ExitStatus::Ok;
}

// ---- test ----

// Swallows what it is given: the test command writes nothing.
class DiscardBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

ExitStatus testCommand(const Options& options) {
    const std::u16string archivePath = absolutePath(options.archive);
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;
    std::int64_t total = 0;
    {
        OpenedArchive opened;
        status = openArchive(archivePath, u16(options.archive), *password, opened);
        if (status != ExitStatus::Ok) return status;
        total = opened.archive->payloadBytes();
    }
    OpenedArchive opened;
    status = openArchive(archivePath, u16(options.archive), *password, opened);
    if (status != ExitStatus::Ok) return status;
    Archive& archive = *opened.archive;
    ProgressMeter meter(showBar(options), options.verbose, total);
    attachProgress(archive, &meter);
    DiscardBuffer discard;
    std::ostream sink(&discard);
    std::size_t count = 0;
    while (archive.nextEntry()) {
        // Folders and empty entries report no bytes: each entry asks.
        if (!meter.keepGoing()) {
            meter.clearLine();
            say(text(Text::Cancelled));
            return ExitStatus::Cancelled;
        }
        ++count;
        const std::u16string path = FilePath::toSlashes(archive.currentEntryPath());
        if (archive.currentEntry().isFolder) {
            meter.beginItem(path);
            continue;
        }
        meter.beginItem(path);
        if (archive.extractEntryData(sink)) continue;
        meter.clearLine();
        if (errorOf(archive) == ArchiveError::Cancelled) {
            say(text(Text::Cancelled));
            return ExitStatus::Cancelled;
        }
        complain(text(Text::DamagedEntry, {u16(options.archive) + u": " + path}));
        return ExitStatus::Damaged;
    }
    meter.clearLine();
    if (!options.quiet)
        say(text(Text::Intact, {u16(options.archive), fromUtf8(std::to_string(count))}));
    return ExitStatus::Ok;
}

// ---- sfx ----

class CommandLineHost : public SelfExtractHost {
  public:
    CommandLineHost(const std::u16string& password, OverwriteResolver& resolver)
        : password_(password), resolver_(resolver) {}
    bool askPassword() override { return true; }  // asked before the build
    SecretText rememberedPassword() const override { return password_; }
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override {
        return resolver_.resolveOutputPath(path, offerApplyToAll);
    }
    void report(const std::u16string&) override {}
    void showBuildError(const std::u16string& message) override {
        // The builder speaks Japanese; its known messages are shown in the
        // user's language.
        if (message == kSizeLimitMessage) {
            complain(text(Text::SizeLimit));
        } else if (message == kOutOfMemoryMessage) {
            complain(text(Text::OutOfMemory));
        } else {
            complain(message);
        }
    }

  private:
    SecretText password_;
    OverwriteResolver& resolver_;
};

ExitStatus sfxCommand(const Options& options) {
    const auto items = existingItems(options.items);
    if (!items) return ExitStatus::Usage;
    const bool fromArchive = isArchivePath(items->front());
    if (fromArchive && items->size() > 1) {
        complain(text(Text::SfxItemsOption));
        return ExitStatus::Usage;
    }
    ExitStatus status = ExitStatus::Ok;
    std::optional<SecretText> password = SecretText();
    // An archive is attached as it is: its own password stays.
    if (!fromArchive) password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    CommandLineHost host(*password, resolver);
    const ResourceModule self = ResourceModule::running();
    SelfExtractBuilder builder(host, self, *password);
    if (!options.output.empty()) builder.outputPath = absolutePath(options.output);
    const std::u16string target =
        resolver.resolveOutputPath(builder.proposeOutputPath(items->front()), false);
    if (target.empty()) return reportResolver(resolver, options);
    builder.outputPath = target;
    // The payload's writing reports to the meter; Ctrl-C stops it and the
    // builder leaves nothing behind.
    const bool built = builder.build(*items, &meter);
    meter.clearLine();
    if (builder.cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (!built) {
        complain(text(Text::SelfExtractFailed));
        return ExitStatus::Incomplete;
    }
    if (options.verbose) say(target);
    if (!options.quiet) say(text(Text::SelfExtractDone));
    return ExitStatus::Ok;
}

// ---- parsing ----

void addCommon(CLI::App& command, Options& options, bool password) {
    command.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    if (password) {
        auto* file = command.add_option("--password-file", options.passwordFile,
                                        textUtf8(Text::PasswordFileOption));
        auto* fd =
            command
                .add_option("--password-fd", options.passwordFd, textUtf8(Text::PasswordFdOption))
                ->check(CLI::NonNegativeNumber);
        auto* env = command.add_option("--password-env", options.passwordEnv,
                                       textUtf8(Text::PasswordEnvOption));
        file->excludes(fd)->excludes(env);
        fd->excludes(env);
    }
    command.add_flag("-q,--quiet", options.quiet, textUtf8(Text::QuietOption));
    command.add_flag("-v,--verbose", options.verbose, textUtf8(Text::VerboseOption));
}

// For the commands that make an archive.
void addAllowEmptyPassword(CLI::App& command, Options& options) {
    command.add_flag("--allow-empty-password", options.allowEmptyPassword,
                     textUtf8(Text::AllowEmptyPasswordOption));
}

void addOverwrite(CLI::App& command, Options& options) {
    command.add_option("--overwrite", options.overwrite, textUtf8(Text::OverwriteOption))
        ->check(CLI::IsMember({"ask", "replace", "skip", "rename"}));
}

}  // namespace

int runVallix(const std::vector<std::u16string>& args) {
    useJapanese(userPrefersJapanese());
    installInterruptHandler();

    Options options;
    CLI::App app(textUtf8(Text::AppDescription), "vallix");
    app.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    app.set_version_flag("--version", std::string("vallix ") + VALLIX_VERSION,
                         textUtf8(Text::VersionOption));
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "vallix: " + std::string(error.what()) + "\n" + textUtf8(Text::UsageHint) + "\n";
    });

    CLI::App* encrypt = app.add_subcommand("encrypt", textUtf8(Text::EncryptCommand));
    encrypt->add_option("-o,--output", options.output, textUtf8(Text::OutputOption));
    addOverwrite(*encrypt, options);
    addCommon(*encrypt, options, true);
    addAllowEmptyPassword(*encrypt, options);
    encrypt->add_option("items", options.items, textUtf8(Text::ItemsOption))->required();

    CLI::App* decrypt = app.add_subcommand("decrypt", textUtf8(Text::DecryptCommand));
    decrypt->add_option("-C,--directory", options.directory, textUtf8(Text::DirectoryOption));
    addOverwrite(*decrypt, options);
    addCommon(*decrypt, options, true);
    decrypt->add_option("archive", options.archive, textUtf8(Text::ArchiveOption))->required();

    CLI::App* list = app.add_subcommand("list", textUtf8(Text::ListCommand));
    list->add_flag("--json", options.json, textUtf8(Text::JsonOption));
    addCommon(*list, options, true);
    list->add_option("archive", options.archive, textUtf8(Text::ArchiveOption))->required();

    CLI::App* test = app.add_subcommand("test", textUtf8(Text::TestCommand));
    addCommon(*test, options, true);
    test->add_option("archive", options.archive, textUtf8(Text::ArchiveOption))->required();

    CLI::App* sfx = app.add_subcommand("sfx", textUtf8(Text::SfxCommand));
    sfx->add_option("-o,--output", options.output, textUtf8(Text::SfxOutputOption));
    addOverwrite(*sfx, options);
    addCommon(*sfx, options, true);
    addAllowEmptyPassword(*sfx, options);
    sfx->add_option("items", options.items, textUtf8(Text::SfxItemsOption))->required();

    std::vector<std::string> utf8{"vallix"};
    for (const std::u16string& arg : args) utf8.push_back(toUtf8(arg));
    std::vector<char*> argv;
    for (std::string& arg : utf8) argv.push_back(arg.data());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(error, out, err);
        if (!out.str().empty()) writeText(StdStream::Output, fromUtf8(out.str()));
        if (code == 0) return 0;
        if (!err.str().empty()) writeText(StdStream::Error, fromUtf8(err.str()));
        return static_cast<int>(ExitStatus::Usage);
    }

    ExitStatus status = ExitStatus::Usage;
    if (encrypt->parsed()) status = encryptCommand(options);
    if (decrypt->parsed()) status = decryptCommand(options);
    if (list->parsed()) status = listCommand(options);
    if (test->parsed()) status = testCommand(options);
    if (sfx->parsed()) status = sfxCommand(options);
    // Each command has removed its temporary files by now.
    interruptHandled();
    return static_cast<int>(status);
}

}  // namespace otf::cli
