// Conversions at the OS boundary. Inside the library every path, name and
// password is UTF-16 code units (std::u16string).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace otf {

// UTF-8 <-> UTF-16. Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// True when `text` is well-formed UTF-8 (no stray, overlong or cut-off
// sequence, no surrogate, nothing past U+10FFFF): what fromUtf8 keeps as it is.
bool isUtf8(std::string_view text);
// True when `text` has no unpaired surrogate: what toUtf8 keeps as it is.
bool isWellFormed(std::u16string_view text);

// The path in the form the OS takes (wchar_t on Windows, UTF-8 on POSIX),
// for std::fstream and std::filesystem.
std::filesystem::path toNativePath(std::u16string_view path);
std::u16string fromNativePath(const std::filesystem::path& path);

}  // namespace otf
