// The console of a command-line program: standard streams as UTF-16 text,
// whether a person is at them, and questions typed on the terminal.
#pragma once

#include <optional>
#include <string>

namespace otf {

enum class StdStream { Input, Output, Error };

// True when the stream is an interactive terminal (a console on Windows).
bool isTerminal(StdStream stream);
// Columns of the terminal behind standard error; 80 when unknown.
int terminalWidth();

// Writes text as it is (UTF-8 to files and pipes, wide text to a console).
void writeText(StdStream stream, const std::u16string& text);

// Shows `prompt` on standard error and reads one line from the terminal on
// standard input, without echo when `hidden`; the line has no line end.
// Nothing at the end of input, on Ctrl-C, or when standard input is no
// terminal.
std::optional<std::u16string> readTerminalLine(const std::u16string& prompt, bool hidden);

// The first line of the open descriptor `fd` (a C runtime descriptor on
// Windows) without its line end ("\n" or "\r\n"), as UTF-8. Nothing when it
// cannot be read.
std::optional<std::u16string> readFirstLine(int fd);

// The value of an environment variable; nothing when it is not set.
std::optional<std::u16string> environmentVariable(const std::u16string& name);

// True when the user's language for messages is Japanese (POSIX: the first of
// LC_ALL, LC_MESSAGES, LANG that is set starts with "ja"; Windows: the user's
// interface language).
bool userPrefersJapanese();

}  // namespace otf
