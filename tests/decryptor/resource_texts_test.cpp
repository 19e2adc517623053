// vallix_win.rc holds its own copy of the dialog texts, in Japanese and in
// English, since the resource compiler cannot read texts/ui_texts.def: here
// the two are held together.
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

// Every control of every dialog with a text: (language, dialog, control id) -> text.
Controls dialogTexts(const std::string& script) {
    std::ifstream in(script);
    EXPECT_TRUE(in.is_open()) << script;
    const std::regex language(R"(^LANGUAGE\s+(\w+))");
    const std::regex dialog(R"(^(\w+)\s+DIALOGEX\b)");
    const std::regex control(R"re(^\s+\w+\s+"((?:[^"\\]|\\.)*)"\s*,\s*(-?\w+))re");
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
            std::string text = m[1];
            for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
                text.replace(at, 2, "\n");
            texts[{currentLanguage, current, m[2]}] = fromUtf8(text);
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
    EXPECT_EQ(dialogTexts(VALLIX_SOURCE_DIR "/decryptor/vallix_win.rc"), expected);
}

}  // namespace
}  // namespace otf
