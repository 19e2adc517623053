#include "desktop/wx_text.h"

#include <cstdint>
#include <type_traits>

#include "platform/text.h"

namespace otf {

// A string that keeps its characters in a std::wstring of its own hands it
// out by reference; only then can its buffer be wiped.
static_assert(std::is_reference_v<decltype(std::declval<const wxString&>().ToStdWstring())>,
              "wxString must keep a std::wstring");

// wchar_t is UTF-16 on Windows (copied unit for unit, lone surrogates
// included) and UTF-32 elsewhere (through UTF-8).
std::u16string fromWx(const wxString& text) {
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        const std::wstring wide = text.ToStdWstring();
        return std::u16string(wide.begin(), wide.end());
    } else {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        return fromUtf8(std::string_view(utf8.data(), utf8.length()));
    }
}

wxString toWx(const std::u16string& text) {
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return wxString(std::wstring(text.begin(), text.end()));
    } else {
        const std::string utf8 = toUtf8(text);
        return wxString::FromUTF8(utf8.data(), utf8.size());
    }
}

}  // namespace otf

namespace otf {

// Unit by unit, so that no intermediate buffer (UTF-8, a second wstring)
// is left to free unwiped.
SecretText takeSecret(wxString& text) {
    const std::wstring& wide = text.ToStdWstring();
    SecretText out;
    out.reserve(2 * wide.size());
    for (const wchar_t unit : wide) {
        const auto c = static_cast<std::uint32_t>(unit);
        if (sizeof(wchar_t) == sizeof(char16_t) || c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(u'\uFFFD');
        }
    }
    wipe(text);
    return out;
}

void secretToWx(const std::u16string& text, wxString& out) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (sizeof(wchar_t) != sizeof(char16_t) && c >= 0xD800 && c < 0xDC00 &&
            i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    wipe(out);
    out = wide;
    wipe(wide);
}

void wipe(wxString& text) {
    wipe(const_cast<std::wstring&>(text.ToStdWstring()));
    text.clear();
}

}  // namespace otf
