// UTF-16 text handed to and taken from the wide Win32 API. wchar_t is 16 bits
// on Windows, so both directions are the same code units. Win32 files only.
#pragma once

#include <cstddef>
#include <string>

namespace otf {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide Win32 API takes UTF-16");

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
// Valid as long as `text` is; never pass a temporary that outlives the call.
inline const wchar_t* wide(const std::u16string& text) { return wide(text.c_str()); }
inline std::u16string fromWide(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}
inline std::u16string fromWide(const wchar_t* text, std::size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace otf
