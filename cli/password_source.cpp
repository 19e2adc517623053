#include "cli/password_source.h"

#include <string>

#include "archive/password.h"
#include "cli/common.h"
#include "cli/environment_hint.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// Longest first line read from --password-file or --password-fd: far more
// than any password, and a bound on what a file without line ends costs.
constexpr std::size_t kPasswordLineBytes = 1024;

std::u16string decimal(std::int64_t number) { return fromUtf8(std::to_string(number)); }

bool tooLong(const SecretText& password) {
    return password.size() > static_cast<std::size_t>(maxPasswordLength());
}

std::optional<SecretText> cancelled(ExitStatus& failure) {
    say(text(Text::Cancelled));
    failure = ExitStatus::Cancelled;
    return std::nullopt;
}

// The line a source gave, or nothing after saying why.
std::optional<SecretText> takeLine(LineStatus status, SecretText& line,
                                   const std::u16string& source) {
    if (status == LineStatus::Read) {
        // Editors on Windows start a UTF-8 file with a byte order mark.
        if (!line.empty() && line.front() == u'\uFEFF') line.erase(0, 1);
        return std::move(line);
    }
    if (status == LineStatus::TooLong) {
        complain(text(Text::PasswordLineTooLong, {source, decimal(kPasswordLineBytes)}));
    } else if (status == LineStatus::NotText) {
        complain(text(Text::PasswordNotText, {source}));
    } else {
        complain(text(Text::PasswordUnreadable, {source}));
    }
    return std::nullopt;
}

}  // namespace

std::optional<SecretText> PasswordSource::obtain(bool confirm, ExitStatus& failure) {
    std::optional<SecretText> given = fromOptions(failure);
    if (given) {
        if (tooLong(*given)) {
            complain(text(Text::PasswordTooLong, {decimal(maxPasswordLength())}));
            return std::nullopt;
        }
        failure = ExitStatus::Ok;
        return given;
    }
    if (failure != ExitStatus::Ok) return std::nullopt;
    if (!hasTerminal()) {
        complain(text(Text::NoPassword));
        failure = ExitStatus::Usage;
        return std::nullopt;
    }
    return fromTerminal(confirm, failure);
}

std::optional<SecretText> PasswordSource::fromTerminal(bool confirm, ExitStatus& failure) {
    // Typed bytes that are no text would be read lossily: refused, not asked again
    // (a terminal set to another encoding would give the same again).
    bool notText = false;
    const auto refused = [&] {
        complain(text(Text::PasswordNotText, {text(Text::Terminal)}));
        failure = ExitStatus::Usage;
        return std::nullopt;
    };
    for (;;) {
        std::optional<SecretText> first = readTerminalLine(text(Text::AskPassword), true, &notText);
        if (notText) return refused();
        if (!first) return cancelled(failure);
        if (tooLong(*first)) {
            say(text(Text::PasswordTooLong, {decimal(maxPasswordLength())}));
            continue;
        }
        failure = ExitStatus::Ok;
        if (!confirm) return first;
        std::optional<SecretText> second =
            readTerminalLine(text(Text::ConfirmPassword), true, &notText);
        if (notText) return refused();
        if (!second) return cancelled(failure);
        if (*second == *first) return first;
        failure = ExitStatus::Usage;
        complain(text(Text::PasswordMismatch));
        return std::nullopt;
    }
}

std::optional<SecretText> PasswordSource::obtainNew(ExitStatus& failure) {
    if (options_.generatePassword) return generated(failure);
    std::optional<SecretText> password = obtain(true, failure);
    if (!password) return password;
    if (password->empty()) {
        if (options_.allowEmptyPassword) return password;
        complain(text(Text::EmptyPassword));
        failure = ExitStatus::Usage;
        return std::nullopt;
    }
    if (weakPassword(password->size())) {
        complain(text(Text::WeakPassword, {decimal(static_cast<std::int64_t>(password->size()))}));
    }
    return password;
}

std::optional<SecretText> PasswordSource::generated(ExitStatus& failure) {
    failure = ExitStatus::Usage;
    // Shown on the terminal alone: a log of the standard streams never holds it.
    if (!hasTerminal()) {
        complain(text(Text::NoTerminalForGenerated));
        return std::nullopt;
    }
    std::optional<SecretText> password = generatePassword();
    if (!password) {
        complain(text(Text::NoRandom));
        return std::nullopt;
    }
    // Built in one wiped buffer: no growth leaves a copy behind.
    const std::u16string intro = text(Text::GeneratedPassword);
    SecretText shown;
    shown.reserve(intro.size() + password->size() + 16);
    shown.append(intro).append(u"\n\n    ").append(*password).append(u"\n\n");
    const bool written = writeTerminal(shown);
    if (!written) {
        complain(text(Text::NoTerminalForGenerated));
        return std::nullopt;
    }
    failure = ExitStatus::Ok;
    return password;
}

std::optional<SecretText> PasswordSource::fromOptions(ExitStatus& failure) {
    failure = ExitStatus::Usage;
    if (!options_.passwordFile.empty()) return fromFile();
    if (options_.passwordFd >= 0) {
        SecretText line;
        const LineStatus status = readFirstLine(options_.passwordFd, kPasswordLineBytes, line);
        return takeLine(status, line, fromUtf8("fd " + std::to_string(options_.passwordFd)));
    }
    if (!options_.passwordEnv.empty()) return fromEnvironment();
    failure = ExitStatus::Ok;
    return std::nullopt;
}

std::optional<SecretText> PasswordSource::fromFile() {
    const std::u16string path = u16(options_.passwordFile);
    SecretText line;
    bool othersMayRead = false;
    const LineStatus status = readFirstLineOfFile(path, kPasswordLineBytes, line, othersMayRead);
    // As ssh does for a key: used, but not without a word.
    if (othersMayRead) complain(text(Text::PasswordFileExposed, {path}));
    return takeLine(status, line, path);
}

std::optional<SecretText> PasswordSource::fromEnvironment() {
    bool notText = false;
    std::optional<std::u16string> value = environmentVariable(u16(options_.passwordEnv), &notText);
    if (value && notText) {
        wipe(*value);
        complain(text(Text::PasswordNotText, {u16(options_.passwordEnv)}));
        return std::nullopt;
    }
    if (!value) {
        complain(text(Text::NoSuchVariable, {u16(options_.passwordEnv)}));
        hint(environmentVariableHint(), {u16(options_.passwordEnv)});
        return std::nullopt;
    }
    return SecretText(std::move(*value));
}

}  // namespace otf::cli
