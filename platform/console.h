// The console of a command-line program: standard streams as UTF-16 text,
// whether a person is at them, and questions typed on the terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/secret.h"

namespace otf {

enum class StdStream { Input, Output, Error };

// True when the stream is an interactive terminal (a console on Windows).
bool isTerminal(StdStream stream);
// Columns of the terminal behind standard error; 80 when unknown.
int terminalWidth();

// Writes text as it is (UTF-8 to files and pipes, wide text to a console).
// False when not all of it was written (a full disk, a closed pipe); the
// system's reason is then kept (platform/system_error.h).
bool writeText(StdStream stream, const std::u16string& text);

// Bytes as they are: standard input read (what was read, 0 at its end, -1
// on an error) and standard output written whole (false on an error, such
// as a reader gone from the pipe). Binary on Windows too.
long long readStandardInput(void* into, std::size_t size);
bool writeStandardOutput(const void* data, std::size_t size);

// True when the process has a terminal to ask on (POSIX: /dev/tty opens;
// Windows: a console), whatever its standard streams are.
bool hasTerminal();

// Writes `text` on the terminal itself (POSIX: /dev/tty; Windows: CONOUT$),
// never into the standard streams, which may be a log. False without one.
bool writeTerminal(const std::u16string& text);

// Shows `prompt` on the terminal and reads one line from it (POSIX: /dev/tty;
// Windows: CONOUT$ and CONIN$), even when the standard streams are pipes or
// files; without echo when `hidden`, the echo turned off before the prompt
// shows. The line has no line end. Nothing at the end of input, on Ctrl-C,
// or without a terminal. POSIX: a stop (Ctrl-Z) during a hidden read turns
// the echo back on while stopped; once continued, the prompt is shown again
// without echo.
// `notText`, when given, is set when the line typed was not valid text in the
// terminal's encoding (UTF-8 on POSIX); nothing is returned then.
std::optional<SecretText> readTerminalLine(const std::u16string& prompt, bool hidden,
                                           bool* notText = nullptr);

// How reading a first line ended.
enum class LineStatus {
    Read,
    Unreadable,  // a read error, or the end before any byte
    TooLong,     // no line end within the limit; nothing more is read
    NotText,     // not valid in its encoding (UTF-8): no line is given
};

// The first line of the open descriptor `fd` (a C runtime descriptor on
// Windows) without its line end ("\n" or "\r\n"), as UTF-8, into `line`;
// at most `limit` bytes are taken before the line end.
LineStatus readFirstLine(int fd, std::size_t limit, SecretText& line);

// The same for the file at `path`. `othersMayRead` tells whether it is a
// regular file whose permissions let its group or others read it (POSIX;
// always false on Windows, where access lists decide).
LineStatus readFirstLineOfFile(const std::u16string& path, std::size_t limit, SecretText& line,
                               bool& othersMayRead);

// The value of an environment variable; nothing when it is not set.
// `notText`, when given, tells whether the value is not valid text (UTF-8 on
// POSIX, UTF-16 on Windows); the value is then converted lossily.
std::optional<std::u16string> environmentVariable(const std::u16string& name,
                                                  bool* notText = nullptr);

// True when the user's language for messages is Japanese (POSIX: the first of
// LC_ALL, LC_MESSAGES, LANG that is set starts with "ja"; Windows: the user's
// interface language).
bool userPrefersJapanese();

}  // namespace otf
