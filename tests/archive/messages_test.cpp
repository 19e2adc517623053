// The English side of the programs' texts and the choice between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/messages.h"
#include "platform/console.h"
#include "platform/text.h"

namespace otf {
namespace {

// The names of the programs' Japanese texts, read from the header itself, so
// that a text added without its English is caught (the browser page's too).
std::set<std::string> japaneseTextNames() {
    std::ifstream in(VALLIX_SOURCE_DIR "/archive/messages.h");
    EXPECT_TRUE(in.is_open());
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::string table = text.substr(0, text.find("kEnglishTexts[]"));
    const std::regex declared(R"(constexpr\s+char16_t\s+(k\w+)\[\])");
    std::set<std::string> names;
    for (std::sregex_iterator it(table.begin(), table.end(), declared), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

bool hasJapaneseScript(const std::u16string& text) {
    for (const char16_t c : text) {
        if ((c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef)) return true;
    }
    return false;
}

std::size_t lineBreaks(const std::u16string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
}

TEST(EnglishTexts, EveryJapaneseTextHasOne) {
    const std::set<std::string> names = japaneseTextNames();
    ASSERT_FALSE(names.empty());
    // One row per text, each text once: together, every text has a row.
    std::set<const char16_t*> covered;
    for (const EnglishText& row : kEnglishTexts) {
        EXPECT_TRUE(covered.insert(row.japanese).second) << toUtf8(row.japanese);
        const std::u16string english = row.english;
        EXPECT_FALSE(hasJapaneseScript(english)) << toUtf8(english);
        // The dialogs are laid out for the Japanese lines.
        EXPECT_EQ(lineBreaks(english), lineBreaks(row.japanese)) << toUtf8(english);
    }
    EXPECT_EQ(covered.size(), names.size()) << "a text in messages.h has no English row";
}

#ifndef _WIN32
// Sets the three variables for one case and puts them back afterwards.
class LocaleEnvironment {
  public:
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
        chooseUiLanguage(true);
    }

  private:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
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
