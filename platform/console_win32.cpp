#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/line_reader.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

HANDLE handleOf(StdStream stream) {
    switch (stream) {
        case StdStream::Input:
            return GetStdHandle(STD_INPUT_HANDLE);
        case StdStream::Output:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case StdStream::Error:
            return GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool isTerminal(StdStream stream) { return isConsole(handleOf(stream)); }

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(handleOf(StdStream::Error), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width;
    }
    return 80;
}

bool writeText(StdStream stream, const std::u16string& text) {
    const HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return true;
    DWORD written = 0;
    bool ok = false;
    if (isConsole(handle)) {
        ok =
            WriteConsoleW(handle, wide(text), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
    } else {
        const std::string bytes = toUtf8(text);
        ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
    }
    if (!ok) keepSystemError();
    return ok;
}

long long readStandardInput(void* into, std::size_t size) {
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle, into, want, &read, nullptr)) return read;
    // The writer closed its end of the pipe: the input ended.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    keepSystemError();
    return -1;
}

bool writeStandardOutput(const void* data, std::size_t size) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle, bytes, want, &written, nullptr) || written == 0) {
            keepSystemError();
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

namespace {

// The console's own input or output, whatever the standard handles are.
class ConsoleHandle {
  public:
    explicit ConsoleHandle(const wchar_t* name)
        : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~ConsoleHandle() {
        if (valid()) CloseHandle(handle_);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

void writeConsole(HANDLE output, const std::u16string& text) {
    DWORD written = 0;
    WriteConsoleW(output, wide(text), static_cast<DWORD>(text.size()), &written, nullptr);
}

// One line typed on the console; false at Ctrl-C or the end of input.
bool readConsoleLine(HANDLE input, SecretText& line) {
    bool ended = false;
    wchar_t buffer[256];
    for (;;) {
        DWORD read = 0;
        if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) break;
        for (DWORD i = 0; i < read; ++i) {
            if (buffer[i] == L'\n') ended = true;
            if (ended || buffer[i] == L'\r') continue;
            // Grows only through the wiped type: a reallocation of a plain
            // string would leave the old buffer behind.
            if (line.size() == line.capacity()) {
                SecretText larger;
                larger.reserve(line.capacity() * 2 + 16);
                larger.append(line);
                line = std::move(larger);
            }
            line.push_back(static_cast<char16_t>(buffer[i]));
        }
        if (ended) break;
    }
    wipeMemory(buffer, sizeof buffer);
    return ended;
}

}  // namespace

bool hasTerminal() {
    const ConsoleHandle input(L"CONIN$");
    DWORD mode = 0;
    return input.valid() && GetConsoleMode(input.get(), &mode);
}

bool writeTerminal(const std::u16string& text) {
    const ConsoleHandle output(L"CONOUT$");
    DWORD mode = 0;
    if (!output.valid() || !GetConsoleMode(output.get(), &mode)) return false;
    writeConsole(output.get(), text);
    return true;
}

std::optional<SecretText> readTerminalLine(const std::u16string& prompt, bool hidden,
                                           bool* notText) {
    // The console itself, whatever the standard handles are.
    const ConsoleHandle input(L"CONIN$");
    const ConsoleHandle output(L"CONOUT$");
    DWORD saved = 0;
    if (!input.valid() || !output.valid() || !GetConsoleMode(input.get(), &saved)) {
        return std::nullopt;
    }
    // Echo off before the prompt shows.
    DWORD mode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    if (hidden) mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    SetConsoleMode(input.get(), mode);
    writeConsole(output.get(), prompt);
    SecretText line;
    const bool ended = readConsoleLine(input.get(), line);
    SetConsoleMode(input.get(), saved);
    if (hidden) writeConsole(output.get(), u"\n");
    if (!ended) return std::nullopt;  // Ctrl-C or the end of input
    // The console gives UTF-16; an unpaired surrogate has no UTF-8 form and
    // would become U+FFFD like any other.
    const bool broken = !isWellFormed(std::u16string_view(line.data(), line.size()));
    if (notText != nullptr) *notText = broken;
    if (broken) return std::nullopt;
    return line;
}

LineStatus readFirstLine(int fd, std::size_t limit, SecretText& line) {
    return readBoundedLine(
        [fd](char& c) {
            const int n = _read(fd, &c, 1);
            return n < 0 ? -1 : n;
        },
        limit, line);
}

LineStatus readFirstLineOfFile(const std::u16string& path, std::size_t limit, SecretText& line,
                               bool& othersMayRead) {
    othersMayRead = false;
    const int fd = _wopen(wide(path), _O_RDONLY | _O_BINARY);
    if (fd < 0) return LineStatus::Unreadable;
    const LineStatus result = readFirstLine(fd, limit, line);
    _close(fd);
    return result;
}

std::optional<std::u16string> environmentVariable(const std::u16string& name, bool* notText) {
    const wchar_t* value = _wgetenv(wide(name));
    if (value == nullptr) return std::nullopt;
    std::u16string text(reinterpret_cast<const char16_t*>(value));
    if (notText != nullptr) *notText = !isWellFormed(text);
    return text;
}

bool userPrefersJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

}  // namespace otf
