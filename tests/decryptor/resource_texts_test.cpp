// vallix_win.rc names its dialog texts, in Japanese and in English, by the
// macros scripts/dialog_texts.py writes from texts/ui_texts.def (the resource
// compiler cannot read C++): here the script, the generated macros and the
// programs' table are held together.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <utility>

#include "platform/text.h"
#include "texts/ui_texts.h"

namespace otf {
namespace {

using Control = std::tuple<std::string, std::string, std::string>;
using Controls = std::map<Control, std::u16string>;

// A resource-script string's text: "" for a quote, \n for a line break.
std::string resourceString(std::string text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
            out += '"';
            ++at;
        } else if (text[at] == '\\' && at + 1 < text.size()) {
            const char next = text[++at];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The generated macros: VALLIX_JA_kCancel -> キャンセル.
std::map<std::string, std::u16string> textMacros(const std::string& header) {
    std::ifstream in(header);
    EXPECT_TRUE(in.is_open()) << header;
    const std::regex define(R"re(^#define\s+(VALLIX_\w+)\s+"((?:[^"]|"")*)"\s*$)re");
    std::map<std::string, std::u16string> macros;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, define)) macros[m[1]] = fromUtf8(resourceString(m[2]));
    }
    return macros;
}

// Every control of every dialog with a text: (language, dialog, control id) ->
// text, a macro read through `macros`.
Controls dialogTexts(const std::string& script,
                     const std::map<std::string, std::u16string>& macros) {
    std::ifstream in(script);
    EXPECT_TRUE(in.is_open()) << script;
    const std::regex language(R"(^LANGUAGE\s+(\w+))");
    const std::regex dialog(R"(^(\w+)\s+DIALOGEX\b)");
    const std::regex control(R"re(^\s+\w+\s+("(?:[^"\\]|\\.)*"|VALLIX_\w+)\s*,\s*(-?\w+))re");
    Controls texts;
    std::string currentLanguage, current, line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, language)) {
            currentLanguage = m[1];
            current.clear();
        } else if (std::regex_search(line, m, dialog)) {
            current = m[1];
        } else if (!current.empty() && std::regex_search(line, m, control)) {
            const std::string text = m[1];
            if (text[0] == '"') {
                texts[{currentLanguage, current, m[2]}] =
                    fromUtf8(resourceString(text.substr(1, text.size() - 2)));
            } else {
                const auto macro = macros.find(text);
                EXPECT_NE(macro, macros.end()) << text << " is not generated";
                texts[{currentLanguage, current, m[2]}] =
                    macro == macros.end() ? u"" : macro->second;
            }
        }
    }
    return texts;
}

const char16_t* english(const char16_t* japanese) {
    if (const UiText* text = findUiText(japanese)) return text->english;
    ADD_FAILURE() << "no English text for " << toUtf8(japanese);
    return u"";
}

TEST(DialogResources, TextsAreTheProgramTexts) {
    struct Row {
        const char* dialog;
        const char* control;
        const char16_t* japanese;
    };
    const Row kRows[] = {
        {"IDD_PASSWORD", "IDOK", kOk},
        {"IDD_PASSWORD", "IDCANCEL", kCancel},
        {"IDD_PASSWORD", "-1", kEnterDecryptPassword},
        {"IDD_OVERWRITE", "IDC_REPLACE", kReplace},
        {"IDD_OVERWRITE", "IDC_CANCEL_ENTRY", kCancel},
        {"IDD_OVERWRITE", "IDC_SAVE_AS", kSaveAs},
        {"IDD_OVERWRITE", "IDC_APPLY_TO_ALL", kApplyToAll},
        {"IDD_OVERWRITE", "IDC_TARGET", nullptr},
        {"IDD_OVERWRITE", "-1", kOverwriteQuestion},
        {"IDD_PROGRESS", "-1", kDecrypting},
        {"IDD_PROGRESS", "IDC_PROGRESS_ITEM", nullptr},
        {"IDD_PROGRESS", "IDC_PROGRESS_BAR", nullptr},
        {"IDD_PROGRESS", "IDC_PROGRESS_FIGURES", nullptr},
        {"IDD_PROGRESS", "IDCANCEL", kCancel},
    };
    // The same controls in both languages; nullptr: filled in at run time.
    Controls expected;
    for (const Row& row : kRows) {
        expected[{"LANG_JAPANESE", row.dialog, row.control}] = row.japanese ? row.japanese : u"";
        expected[{"LANG_ENGLISH", row.dialog, row.control}] =
            row.japanese ? english(row.japanese) : u"";
    }
    EXPECT_EQ(
        dialogTexts(VALLIX_SOURCE_DIR "/decryptor/vallix_win.rc", textMacros(VALLIX_DIALOG_TEXTS)),
        expected);
}

}  // namespace
}  // namespace otf
