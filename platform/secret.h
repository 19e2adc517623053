// Keeping a password out of memory that others may see: its copies are
// wiped when dropped, and the process leaves no core dump while it runs.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace otf {

// Zeroes `size` bytes in a way the compiler cannot drop as a dead store.
void wipeMemory(void* data, std::size_t size);

// Zeroes the whole buffer of `text`, the spare capacity included (a moved-
// from short string keeps its bytes there), and leaves it empty.
template <typename Char>
void wipe(std::basic_string<Char>& text) {
    text.resize(text.capacity());
    wipeMemory(text.data(), text.size() * sizeof(Char));
    text.clear();
}

template <typename T>
void wipe(std::vector<T>& bytes) {
    bytes.resize(bytes.capacity());
    wipeMemory(bytes.data(), bytes.size() * sizeof(T));
    bytes.clear();
}

// A password: a std::u16string that is wiped when it is dropped, replaced
// or moved from. Hand it on as `const std::u16string&`; a copy made as a
// plain string is a copy nobody wipes.
class SecretText : public std::u16string {
  public:
    SecretText() = default;
    explicit SecretText(std::u16string&& text) : std::u16string(std::move(text)) { wipe(text); }
    explicit SecretText(const std::u16string& text) : std::u16string(text) {}
    SecretText(const SecretText& other) : std::u16string(other) {}
    SecretText(SecretText&& other) noexcept : std::u16string(std::move(other)) { wipe(other); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) {
            wipe(*this);
            std::u16string::operator=(other);
        }
        return *this;
    }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe(*this);
            std::u16string::operator=(std::move(other));
            wipe(other);
        }
        return *this;
    }
    ~SecretText() { wipe(*this); }
};

// Turns core dumps off for the rest of the process (POSIX: the core size
// limit to 0 and, on Linux, not dumpable); nothing on Windows. Called at the
// start of every program that may hold a password.
void forbidCoreDumps();

}  // namespace otf
