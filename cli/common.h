// What every command shares: its lines on standard error, the paths as given
// made absolute, and the items that must exist before anything is written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/texts.h"

namespace otf::cli {

// Every message goes to standard error, one line each.
void say(const std::u16string& line);
// "vallix: " and the line.
void complain(const std::u16string& line);
// The line, then ": " and the system's words for `systemError` when not 0
// ("bin/gzip: cannot be written: Permission denied").
std::u16string withReason(const std::u16string& line, int systemError);
// "vallix: hint: " and the text: what the user can do about the line before.
void hint(Text id, std::initializer_list<std::u16string> args = {});
// The same for a text already made; nothing for an empty one.
void hint(const std::u16string& line);

std::u16string u16(const std::string& utf8);
// A count with thousands separators: 733,993,600.
std::u16string groupedDecimal(std::int64_t number);

// The absolute form of a path as given, without a trailing separator, so
// that its parent and name are those of the item itself.
std::u16string absolutePath(const std::string& given);

// A progress bar only for a person at the terminal.
bool showBar(const Options& options);

// False after saying so when "-" stands for a standard stream where none can
// be: items are read by name, and a self-extracting file is staged beside its
// target. The archive may be "-" (standard input), and so may the output
// when `outputMayBeStream` (encrypt's archive on standard output).
bool namesFiles(const Options& options, bool outputMayBeStream);

// The items as absolute paths; nothing after naming each one that is missing.
std::optional<std::vector<std::u16string>> existingItems(const std::vector<std::string>& given);

}  // namespace otf::cli
