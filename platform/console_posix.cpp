#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/text.h"

namespace otf {
namespace {

int descriptor(StdStream stream) {
    switch (stream) {
        case StdStream::Input:
            return STDIN_FILENO;
        case StdStream::Output:
            return STDOUT_FILENO;
        case StdStream::Error:
            return STDERR_FILENO;
    }
    return STDERR_FILENO;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reads up to the first "\n" or the end; nothing on a read error or an
// interrupt before any byte.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) return std::nullopt;  // EINTR included: Ctrl-C ends the question
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Echo off for as long as it lives.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

bool isTerminal(StdStream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void writeText(StdStream stream, const std::u16string& text) {
    writeAll(descriptor(stream), toUtf8(text));
}

std::optional<std::u16string> readTerminalLine(const std::u16string& prompt, bool hidden) {
    if (!isTerminal(StdStream::Input)) return std::nullopt;
    writeText(StdStream::Error, prompt);
    std::optional<std::string> line;
    if (hidden) {
        const EchoOff echoOff(STDIN_FILENO);
        line = readLine(STDIN_FILENO);
    } else {
        line = readLine(STDIN_FILENO);
    }
    if (!line) {
        writeText(StdStream::Error, u"\n");
        return std::nullopt;
    }
    return fromUtf8(*line);
}

std::optional<std::u16string> readFirstLine(int fd) {
    std::optional<std::string> line = readLine(fd);
    if (!line) return std::nullopt;
    return fromUtf8(*line);
}

std::optional<std::u16string> environmentVariable(const std::u16string& name) {
    const char* value = std::getenv(toUtf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    return fromUtf8(value);
}

bool userPrefersJapanese() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

}  // namespace otf
