// vallix_win.rc holds its own copy of the dialog texts, since the resource
// compiler cannot read archive/messages.h: here the two are held together.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "archive/messages.h"
#include "platform/text.h"

namespace otf {
namespace {

using Controls = std::map<std::pair<std::string, std::string>, std::u16string>;

// Every control of every dialog with a text: (dialog, control id) -> text.
Controls dialogTexts(const std::string& script) {
    std::ifstream in(script);
    EXPECT_TRUE(in.is_open()) << script;
    const std::regex dialog(R"(^(\w+)\s+DIALOGEX\b)");
    const std::regex control(R"re(^\s+\w+\s+"((?:[^"\\]|\\.)*)"\s*,\s*(-?\w+))re");
    Controls texts;
    std::string current, line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, dialog)) {
            current = m[1];
        } else if (!current.empty() && std::regex_search(line, m, control)) {
            std::string text = m[1];
            for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
                text.replace(at, 2, "\n");
            texts[{current, m[2]}] = fromUtf8(text);
        }
    }
    return texts;
}

TEST(DialogResources, TextsAreTheProgramTexts) {
    const Controls expected = {
        {{"IDD_PASSWORD", "IDOK"}, kOk},
        {{"IDD_PASSWORD", "IDCANCEL"}, kCancel},
        {{"IDD_PASSWORD", "-1"}, kEnterDecryptPassword},
        {{"IDD_OVERWRITE", "IDC_REPLACE"}, kReplace},
        {{"IDD_OVERWRITE", "IDC_CANCEL_ENTRY"}, kCancel},
        {{"IDD_OVERWRITE", "IDC_SAVE_AS"}, kSaveAs},
        {{"IDD_OVERWRITE", "IDC_APPLY_TO_ALL"}, kApplyToAll},
        {{"IDD_OVERWRITE", "IDC_TARGET"}, u""},
        {{"IDD_OVERWRITE", "-1"}, kOverwriteQuestion},
        {{"IDD_PROGRESS", "-1"}, kDecrypting},
        {{"IDD_PROGRESS", "IDC_PROGRESS_ITEM"}, u""},
        {{"IDD_PROGRESS", "IDC_PROGRESS_BAR"}, u""},
        {{"IDD_PROGRESS", "IDC_PROGRESS_FIGURES"}, u""},
        {{"IDD_PROGRESS", "IDCANCEL"}, kCancel},
    };
    EXPECT_EQ(dialogTexts(VALLIX_SOURCE_DIR "/decryptor/vallix_win.rc"), expected);
}

}  // namespace
}  // namespace otf
