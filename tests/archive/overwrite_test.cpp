// The overwrite rule every program follows, over resolveOutputPath alone: when
// to ask, what a ticked box carries to later items, and that the box counts
// only when it was offered (more than one entry).
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "archive/overwrite.h"
#include "platform/text.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"

using namespace otf::test;
using otf::OverwriteAnswer;
using otf::OverwriteChoice;

namespace {

// Answers from a script and records what was asked.
struct ScriptedDialogs : otf::OverwriteDialogs {
    std::deque<OverwriteAnswer> answers;
    std::deque<std::u16string> chosen;  // save-as results, "" cancels
    std::vector<std::u16string> asked;  // "?target" for the question, "folder:"/"file:" choosers
    std::vector<bool> offered;
    OverwriteAnswer askOverwrite(const std::u16string& target, bool offerApplyToAll) override {
        asked.push_back(u"?" + target);
        offered.push_back(offerApplyToAll);
        return take(answers);
    }
    std::u16string chooseFolder(const std::u16string& target) override {
        asked.push_back(u"folder:" + target);
        return take(chosen);
    }
    std::u16string chooseFile(const std::u16string& target) override {
        asked.push_back(u"file:" + target);
        return take(chosen);
    }
    template <typename T>
    static T take(std::deque<T>& queue) {
        EXPECT_FALSE(queue.empty()) << "asked more than the script answers";
        if (queue.empty()) return T{};
        T front = queue.front();
        queue.pop_front();
        return front;
    }
};

// One item to write within a job.
struct Step {
    const char* target;  // relative to the folder; a.txt, b.txt and dir exist, new.txt does not
    bool offer;          // more than one entry
    std::optional<OverwriteAnswer> answer;  // the question's answer when it must be asked
    const char* expected;                   // relative, "" to skip, "=" for the target itself
    bool replaceAgreed = false;             // what the state says about the path returned
    const char* chosen = nullptr;           // save-as: the chooser's result, relative; "" cancels
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const Case kCases[] = {
    {"missing target, no question", {{"new.txt", true, std::nullopt, "="}}},
    {"replace, unticked: the next existing asks again",
     {{"a.txt", true, kReplaceAnswer, "=", true}, {"b.txt", true, kReplaceAnswer, "=", true}}},
    {"replace ticked: later items without questions, existing or not",
     {{"a.txt", true, kReplaceAllAnswer, "=", true},
      {"b.txt", true, std::nullopt, "=", true},
      {"new.txt", true, std::nullopt, "=", true}}},
    {"cancel: skipped, the next existing asks",
     {{"a.txt", true, kCancelAnswer, ""}, {"b.txt", true, kReplaceAnswer, "=", true}}},
    // Escape and the close box leave Cancel with the box as it was.
    {"cancel ticked: every later item skipped, also missing ones",
     {{"a.txt", true, kCancelAllAnswer, ""},
      {"b.txt", true, std::nullopt, ""},
      {"new.txt", true, std::nullopt, ""}}},
    {"a missing target between questions is written",
     {{"a.txt", true, kCancelAnswer, ""}, {"new.txt", true, std::nullopt, "="}}},
    {"one entry: the box is not offered and a tick does not count",
     {{"a.txt", false, kCancelAllAnswer, ""}, {"b.txt", false, kReplaceAnswer, "=", true}}},
    {"save-as on a file: the chooser's path",
     {{"a.txt", true, kSaveAsAnswer, "other.txt", false, "other.txt"}}},
    {"save-as cancelled: skipped", {{"a.txt", true, kSaveAsAnswer, "", false, ""}}},
    {"save-as is never applied to later items, even ticked",
     {{"a.txt", true, kSaveAsTickedAnswer, "other.txt", false, "other.txt"},
      {"b.txt", true, kReplaceAnswer, "=", true}}},
    {"save-as on a folder: the folder chooser",
     {{"dir", true, kSaveAsAnswer, "renamed", false, "renamed"}}},
};

TEST(Overwrite, Rule) {
    TempDir dir;
    writeBytes(dir / u"a.txt", {'a'});
    writeBytes(dir / u"b.txt", {'b'});
    makeFolder(dir / u"dir");
    const auto at = [&](const char* relative) { return dir / otf::fromUtf8(relative); };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        otf::OverwriteState state;
        ScriptedDialogs dialogs;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.target);
            const std::u16string target = at(step.target);
            std::vector<std::u16string> expectAsked;
            if (step.answer) {
                dialogs.answers.push_back(*step.answer);
                expectAsked.push_back(u"?" + target);
            }
            if (step.chosen) {
                dialogs.chosen.push_back(*step.chosen ? at(step.chosen) : u"");
                expectAsked.push_back((std::string(step.target) == "dir" ? u"folder:" : u"file:") +
                                      target);
            }
            dialogs.asked.clear();
            dialogs.offered.clear();
            const std::u16string expected = std::string(step.expected) == "="
                                                ? target
                                                : (*step.expected ? at(step.expected) : u"");
            EXPECT_EQ(otf::resolveOutputPath(state, dialogs, target, step.offer), expected);
            EXPECT_EQ(dialogs.asked, expectAsked);
            EXPECT_EQ(dialogs.offered, std::vector<bool>(step.answer ? 1 : 0, step.offer));
            EXPECT_EQ(state.replaceAgreed, step.replaceAgreed);
            EXPECT_TRUE(dialogs.answers.empty() && dialogs.chosen.empty());
        }
    }
}

}  // namespace
