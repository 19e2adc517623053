#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/line_reader.h"
#include "platform/system_error.h"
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

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            keepSystemError();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Longest line a terminal question reads: the kernel's own line limit.
constexpr std::size_t kTerminalLineBytes = 4096;

// Bytes of `fd` one at a time; an interrupted read is an error (Ctrl-C ends
// a question) unless `resumed` says the read may go on.
ByteSource bytesOf(int fd, const std::function<bool()>& resumed = {}) {
    return [fd, resumed](char& c) -> int {
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n > 0) return 1;
            if (n == 0) return 0;
            if (errno == EINTR && resumed && resumed()) continue;
            return -1;
        }
    };
}

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void onStopSignal(int signal) { stopSignal.store(signal); }

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Echo off for as long as it lives. A stop signal meanwhile (Ctrl-Z, or a
// terminal access from the background) turns the echo back on before the
// process stops, so that the shell the user returns to echoes; once
// continued, the echo goes off again and the prompt is shown again.
class EchoOff {
  public:
    EchoOff(int fd, const std::u16string& prompt) : fd_(fd), prompt_(prompt) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        catchStops();
        silence();
    }
    ~EchoOff() {
        restore();
        releaseStops();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // After an interrupted read: true when it was a stop, now over.
    bool resumeAfterStop() {
        const int signal = stopSignal.exchange(0);
        if (signal == 0) return false;
        restore();
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(signal, &standard, nullptr);
        ::raise(signal);  // stops here until continued
        catchStops();
        stopSignal.store(0);
        silence();
        writeAll(fd_, toUtf8(prompt_));
        return true;
    }

  private:
    void catchStops() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            struct sigaction previous {};
            sigaction(kStopSignals[i], nullptr, &previous);
            // A signal the parent chose to ignore stays ignored.
            if (previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = onStopSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: the read returns to see it
            if (sigaction(kStopSignals[i], &action, nullptr) == 0 && !caught_[i]) {
                previous_[i] = previous;
                caught_[i] = true;
            }
        }
    }
    void releaseStops() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            if (caught_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
            caught_[i] = false;
        }
        stopSignal.store(0);
    }
    void silence() {
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    void restore() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
        active_ = false;
    }

    int fd_;
    std::u16string prompt_;
    termios saved_{};
    bool active_ = false;
    struct sigaction previous_[std::size(kStopSignals)] = {};
    bool caught_[std::size(kStopSignals)] = {};
};

}  // namespace

bool isTerminal(StdStream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool writeText(StdStream stream, const std::u16string& text) {
    return writeAll(descriptor(stream), toUtf8(text));
}

long long readStandardInput(void* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, into, size);
        // A signal that asks to stop ends the read; any other is not a stop.
        if (n < 0 && errno == EINTR && !interruptRequested()) continue;
        if (n < 0) keepSystemError();
        return n;
    }
}

bool writeStandardOutput(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR && !interruptRequested()) continue;
        if (n <= 0) {
            keepSystemError();
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool hasTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool writeTerminal(const std::u16string& text) {
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    std::string bytes = toUtf8(text);
    writeAll(tty, bytes);
    wipe(bytes);
    ::close(tty);
    return true;
}

std::optional<SecretText> readTerminalLine(const std::u16string& prompt, bool hidden,
                                           bool* notText) {
    // The terminal itself, whatever standard input and error are: a
    // password piped into the program's input is not read as the answer,
    // and the question is seen when standard error goes to a file.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    SecretText line;
    LineStatus status = LineStatus::Unreadable;
    if (hidden) {
        // Echo off before the prompt: what is typed as soon as it shows
        // must not be echoed.
        EchoOff echoOff(tty, prompt);
        writeAll(tty, toUtf8(prompt));
        status = readBoundedLine(bytesOf(tty, [&echoOff] { return echoOff.resumeAfterStop(); }),
                                 kTerminalLineBytes, line);
    } else {
        writeAll(tty, toUtf8(prompt));
        status = readBoundedLine(bytesOf(tty), kTerminalLineBytes, line);
    }
    if (status == LineStatus::Unreadable) writeAll(tty, "\n");
    ::close(tty);
    if (notText != nullptr) *notText = status == LineStatus::NotText;
    if (status == LineStatus::Unreadable || status == LineStatus::NotText) return std::nullopt;
    return line;
}

LineStatus readFirstLine(int fd, std::size_t limit, SecretText& line) {
    return readBoundedLine(bytesOf(fd), limit, line);
}

LineStatus readFirstLineOfFile(const std::u16string& path, std::size_t limit, SecretText& line,
                               bool& othersMayRead) {
    othersMayRead = false;
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LineStatus::Unreadable;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        othersMayRead = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
    }
    const LineStatus result = readFirstLine(fd, limit, line);
    ::close(fd);
    return result;
}

std::optional<std::u16string> environmentVariable(const std::u16string& name, bool* notText) {
    const char* value = std::getenv(toUtf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    if (notText != nullptr) *notText = !isUtf8(value);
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
