// Prints the page's texts as JSON, {"kName": {"ja": ..., "en": ...}}: the
// rows of the programs' own table (texts/ui_texts.def) that the page shows
// (VALLIX_PAGE_TEXT), so the page carries no copy of its own. build_page.py
// puts the output into vallix.html; the web tests compare the page with a
// native build of this program.
#include <cstdio>
#include <string>

#include "texts/ui_texts.h"

namespace {

using namespace otf;

// The text as a JSON string, in UTF-8.
std::string json(const char16_t* text) {
    std::string out = "\"";
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xd800 && c < 0xdc00 && p[1] >= 0xdc00 && p[1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (p[1] - 0xdc00);
            ++p;
        }
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out + "\"";
}

}  // namespace

int main() {
    std::string out = "{";
    for (const UiText& text : kUiTexts) {
        if (!text.page) continue;
        if (out.size() > 1) out += ",\n";
        out += std::string("\"") + text.name + "\": {\"ja\": " + json(text.japanese) +
               ", \"en\": " + json(text.english) + "}";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
