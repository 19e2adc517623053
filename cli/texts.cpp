#include "cli/texts.h"

#include <cstdio>

#include "platform/text.h"

namespace otf::cli {
namespace {

bool japanese = false;

// Every id has its row: both come from the same list.
const CliText& find(Text id) {
    for (const CliText& row : kCliTexts) {
        if (row.id == id) return row;
    }
    return kCliTexts[0];
}

}  // namespace

void useJapanese(bool value) { japanese = value; }

std::u16string shownName(const std::u16string& name) {
    std::u16string shown;
    shown.reserve(name.size());
    for (const char16_t c : name) {
        if (c >= 0x20 && c != 0x7f && (c < 0x80 || c > 0x9f)) {
            shown.push_back(c);
            continue;
        }
        switch (c) {
            case u'\t':
                shown += u"\\t";
                break;
            case u'\n':
                shown += u"\\n";
                break;
            case u'\r':
                shown += u"\\r";
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : "\\u%04x",
                              static_cast<unsigned>(c));
                for (const char* e = escape; *e != 0; ++e)
                    shown.push_back(static_cast<char16_t>(*e));
            }
        }
    }
    return shown;
}

std::u16string text(Text id, std::initializer_list<std::u16string> args) {
    const CliText& row = find(id);
    std::u16string result = japanese ? row.japanese : row.english;
    int number = 1;
    for (const std::u16string& arg : args) {
        const std::string ascii = "{" + std::to_string(number++) + "}";
        const std::u16string marker(ascii.begin(), ascii.end());
        // Every place that names it; never inside an argument put in.
        const std::u16string shown = shownName(arg);
        for (std::size_t at = result.find(marker); at != std::u16string::npos;
             at = result.find(marker, at + shown.size())) {
            result.replace(at, marker.size(), shown);
        }
    }
    return result;
}

std::string textUtf8(Text id) { return toUtf8(text(id)); }

}  // namespace otf::cli
