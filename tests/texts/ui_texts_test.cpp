// The texts' two languages, row by row, and the choice between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/text.h"
#include "texts/cli_texts.h"
#include "texts/ui_texts.h"

namespace otf {
namespace {

// Looks at single UTF-16 code units. The first range runs from the ideographic space and
// punctuation through kana to the common ideographs, the second holds the full-width and
// half-width forms. One such unit is enough, so a full-width "！" left in an English text counts,
// while characters stored as surrogate pairs match neither range.
bool hasJapaneseScript(const std::u16string& text) {
    for (const char16_t c : text) {
        if ((c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef)) return true;
    }
    return false;
}

std::size_t lineBreaks(const std::u16string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
}

// Each row names its own text once; the English is English and breaks its
// lines where the Japanese does (the dialogs are laid out for the Japanese).
TEST(EnglishTexts, EveryRowIsOneTextInBothLanguages) {
    // Holds addresses, not wording: two rows may read alike in Japanese, but each needs its own
    // array, because ui() finds the English by the pointer it is given.
    std::set<const char16_t*> texts;
    std::set<std::string> names;
    for (const UiText& row : kUiTexts) {
        EXPECT_TRUE(texts.insert(row.japanese).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        const std::u16string english = row.english;
        EXPECT_FALSE(english.empty()) << row.name;
        EXPECT_FALSE(hasJapaneseScript(english)) << row.name << ": " << toUtf8(english);
        EXPECT_EQ(lineBreaks(english), lineBreaks(row.japanese)) << row.name;
        // Both overloads return the first match, the name compared by strcmp and the Japanese by
        // address, so getting this very row back shows that no earlier row hides it.
        EXPECT_EQ(findUiText(row.name), &row);
        EXPECT_EQ(findUiText(row.japanese), &row);
    }
}

// Unlike the table above, line breaks may differ between the languages here, and the ids must be
// unique as well as the names.
TEST(CliTexts, EveryRowIsOneTextInBothLanguages) {
    std::set<int> ids;
    std::set<std::string> names;
    for (const cli::CliText& row : cli::kCliTexts) {
        EXPECT_TRUE(ids.insert(static_cast<int>(row.id)).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_FALSE(std::u16string(row.english).empty()) << row.name;
        EXPECT_FALSE(std::u16string(row.japanese).empty()) << row.name;
        EXPECT_FALSE(hasJapaneseScript(row.english)) << row.name << ": " << toUtf8(row.english);
    }
}

#ifndef _WIN32
// Sets the three variables for one case and puts them back afterwards.
class LocaleEnvironment {
  public:
    // A null argument unsets its variable, while "" sets it to an empty value; the cases need
    // both.
    LocaleEnvironment(const char* all, const char* messages, const char* lang) {
        set("LC_ALL", all);
        set("LC_MESSAGES", messages);
        set("LANG", lang);
    }
    ~LocaleEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // The language flag is shared by the whole process, so it goes back to its Japanese
        // default for the tests that follow.
        chooseUiLanguage(true);
    }

  private:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv or unsetenv can invalidate getenv's pointer;
        // nullopt keeps "was unset" apart from "was empty".
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(EnglishTexts, TheChoiceFollowsTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        bool japanese;
    };
    // The first non-empty variable, in the order of the columns, decides alone: German messages
    // with a Japanese LANG give English, not the next variable's language.
    const Case kCases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, false},
        {"", "", "ja_JP.eucJP", true},  // an empty variable counts as unset
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},
        {nullptr, "de_DE.UTF-8", "ja_JP.UTF-8", false},
        {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
        {"ja_JP.UTF-8", "C", "C", true},
    };
    for (const Case& c : kCases) {
        // Has to be a named object: a temporary would restore the variables before the language is
        // chosen.
        LocaleEnvironment environment(c.all, c.messages, c.lang);
        chooseUiLanguage(userPrefersJapanese());
        const std::u16string shown = ui(kDecryptWrongPassword);
        EXPECT_EQ(shown, c.japanese ? std::u16string(kDecryptWrongPassword)
                                    : u"Decryption failed.\nThe password is wrong.")
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    // Composed and looked-up texts alike; the outcome's message too.
    chooseUiLanguage(false);
    EXPECT_EQ(ui(kPasswordTooLongBefore) + std::u16string(u"64") + ui(kPasswordTooLongAfter),
              u"The password is too long.\nPlease choose a password of at most 64 characters.");
    chooseUiLanguage(true);
    EXPECT_EQ(std::u16string(ui(kEncrypted)), kEncrypted);
}
#endif

}  // namespace
}  // namespace otf
