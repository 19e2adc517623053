// Prints the page's texts as JSON, {"kName": {"ja": ..., "en": ...}}, taken
// from the programs' own table (archive/messages.h): the page carries no
// copy of its own. build_page.py puts the output into vallix.html; the web
// tests compare the page with a native build of this program.
#include <cstdio>
#include <string>

#include "archive/messages.h"

namespace {

using namespace otf;

struct PageText {
    const char* name;
    const char16_t* japanese;
};

// Every text the page shows or names (page.js, page.html, the binding's
// outcomes).
#define VALLIX_PAGE_TEXT(name) \
    { #name, name }
constexpr PageText kPageTexts[] = {
    VALLIX_PAGE_TEXT(kPasswordCaption),
    VALLIX_PAGE_TEXT(kDropHere),
    VALLIX_PAGE_TEXT(kEnterDecryptPassword),
    VALLIX_PAGE_TEXT(kAskNewPassword),
    VALLIX_PAGE_TEXT(kConfirmPassword),
    VALLIX_PAGE_TEXT(kPasswordMismatch),
    VALLIX_PAGE_TEXT(kPasswordTooLongBefore),
    VALLIX_PAGE_TEXT(kPasswordTooLongAfter),
    VALLIX_PAGE_TEXT(kDecrypted),
    VALLIX_PAGE_TEXT(kDecryptFailed),
    VALLIX_PAGE_TEXT(kDecryptWrongPassword),
    VALLIX_PAGE_TEXT(kDecryptDamaged),
    VALLIX_PAGE_TEXT(kDecryptPartlySkipped),
    VALLIX_PAGE_TEXT(kEncrypted),
    VALLIX_PAGE_TEXT(kEncryptFailed),
    VALLIX_PAGE_TEXT(kEncryptedExceptInvalidNames),
    VALLIX_PAGE_TEXT(kEncrypting),
    VALLIX_PAGE_TEXT(kDecrypting),
    VALLIX_PAGE_TEXT(kBytesOf),
    VALLIX_PAGE_TEXT(kTimeLeft),
    VALLIX_PAGE_TEXT(kCancel),
    VALLIX_PAGE_TEXT(kWebOpenHeading),
    VALLIX_PAGE_TEXT(kWebMakeHeading),
    VALLIX_PAGE_TEXT(kWebDropArchive),
    VALLIX_PAGE_TEXT(kWebPickArchive),
    VALLIX_PAGE_TEXT(kWebPickFile),
    VALLIX_PAGE_TEXT(kWebPickFolder),
    VALLIX_PAGE_TEXT(kWebOpen),
    VALLIX_PAGE_TEXT(kWebEncrypt),
    VALLIX_PAGE_TEXT(kWebSaveToFolder),
    VALLIX_PAGE_TEXT(kWebSaveZip),
    VALLIX_PAGE_TEXT(kWebClickToSave),
    VALLIX_PAGE_TEXT(kWebColumnName),
    VALLIX_PAGE_TEXT(kWebColumnSize),
    VALLIX_PAGE_TEXT(kWebColumnModified),
    VALLIX_PAGE_TEXT(kWebChosenItems),
    VALLIX_PAGE_TEXT(kWebClear),
    VALLIX_PAGE_TEXT(kWebItemsLeftOut),
    VALLIX_PAGE_TEXT(kWebErrorDetails),
    VALLIX_PAGE_TEXT(kWebFolderDropRefused),
    VALLIX_PAGE_TEXT(kWebSaveSelfOpening),
    VALLIX_PAGE_TEXT(kWebPageTooLargeBefore),
    VALLIX_PAGE_TEXT(kWebPageTooLargeAfter),
    VALLIX_PAGE_TEXT(kWebGenerate),
    VALLIX_PAGE_TEXT(kWebGenerated),
    VALLIX_PAGE_TEXT(kPasswordAdvice),
    VALLIX_PAGE_TEXT(kWebOffline),
};
#undef VALLIX_PAGE_TEXT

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
    for (const PageText& text : kPageTexts) {
        // The programs' own lookup; a text without English is an error
        // here, not a Japanese word on an English page.
        chooseUiLanguage(false);
        const char16_t* english = ui(text.japanese);
        chooseUiLanguage(true);
        if (english == text.japanese) {
            bool listed = false;
            for (const EnglishText& entry : kEnglishTexts)
                listed |= entry.japanese == text.japanese;
            if (!listed) {
                std::fprintf(stderr, "page_texts: %s has no English in archive/messages.h\n",
                             text.name);
                return 1;
            }
        }
        if (out.size() > 1) out += ",\n";
        out += std::string("\"") + text.name + "\": {\"ja\": " + json(text.japanese) +
               ", \"en\": " + json(english) + "}";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
