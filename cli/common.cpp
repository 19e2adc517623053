#include "cli/common.h"

#include <filesystem>

#include "archive/file_path.h"
#include "platform/console.h"
#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace otf::cli {

void say(const std::u16string& line) { writeText(StdStream::Error, line + u"\n"); }

void complain(const std::u16string& line) { say(u"vallix: " + line); }

std::u16string withReason(const std::u16string& line, int systemError) {
    return systemError == 0 ? line : line + u": " + systemErrorText(systemError);
}

void hint(Text id, std::initializer_list<std::u16string> args) { hint(text(id, args)); }

void hint(const std::u16string& line) {
    if (!line.empty()) say(u"vallix: hint: " + line);
}

std::u16string u16(const std::string& utf8) { return fromUtf8(utf8); }

std::u16string groupedDecimal(std::int64_t number) {
    std::string digits = std::to_string(number);
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
    return fromUtf8(digits);
}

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

bool showBar(const Options& options) { return !options.quiet && isTerminal(StdStream::Error); }

bool namesFiles(const Options& options, bool outputMayBeStream) {
    if (options.archive == "-" && options.passwordFd == 0) {
        complain(text(Text::PasswordAndArchiveOnInput));
        return false;
    }
    bool input = false;
    for (const std::string& item : options.items) input = input || item == "-";
    const bool output = options.output == "-" && !outputMayBeStream;
    if (input) complain(text(Text::StandardInput));
    if (output) complain(text(Text::StandardOutput));
    if (!input && !output) return true;
    hint(Text::HintFileName);
    return false;
}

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
    if (!ok) hint(Text::HintMissing);
    if (!ok) return std::nullopt;
    return items;
}

}  // namespace otf::cli
