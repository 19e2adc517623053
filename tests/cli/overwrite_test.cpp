// The overwrite question of vallix: answers for one target and for all the
// rest, and the fixed modes, against real files.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "cli/overwrite.h"
#include "platform/text.h"
#include "tests/support/scratch.h"

namespace otf::cli {
namespace {

namespace fs = std::filesystem;
using test::Scratch;
using test::u16;

class ScriptedAsker : public OverwriteAsker {
  public:
    std::deque<std::u16string> answers;
    std::vector<std::u16string> questions;
    std::optional<std::u16string> ask(const std::u16string& question) override {
        questions.push_back(question);
        if (answers.empty()) return std::nullopt;
        std::u16string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class OverwriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            std::ofstream(root() / name) << "old";
        }
        fs::create_directories(root() / "folder.d");
    }
    const fs::path& root() const { return scratch_.root(); }
    std::u16string path(const char* name) const { return u16(root() / name); }

    Scratch scratch_;
    ScriptedAsker asker_;
};

TEST_F(OverwriteTest, AnswersForOneTargetAskAgainForTheNext) {
    OverwriteResolver resolver(OverwriteMode::Ask, &asker_);
    asker_.answers = {u"?", u"y", u"n", u"r"};
    EXPECT_EQ(resolver.resolveOutputPath(path("one.txt"), true), path("one.txt"));
    EXPECT_EQ(resolver.resolveOutputPath(path("two.txt"), true), u"");
    EXPECT_EQ(resolver.resolveOutputPath(path("three.txt"), true), path("three (1).txt"));
    // An unknown answer asks again: four questions for three targets.
    EXPECT_EQ(asker_.questions.size(), 4u);
    EXPECT_EQ(resolver.skipped, std::vector<std::u16string>{path("two.txt")});
    ASSERT_EQ(resolver.renamed.size(), 1u);
    EXPECT_FALSE(resolver.interrupted);
}

// The desktop's rule: an answer applied to all holds for every later item,
// whether anything is there or not; save-as is never applied to all.
TEST_F(OverwriteTest, AnswerForAllHoldsForEveryLaterItem) {
    OverwriteResolver resolver(OverwriteMode::Ask, &asker_);
    asker_.answers = {u"N"};
    EXPECT_EQ(resolver.resolveOutputPath(path("one.txt"), true), u"");
    EXPECT_EQ(resolver.resolveOutputPath(path("new.txt"), true), u"");
    EXPECT_EQ(resolver.resolveOutputPath(path("two.txt"), true), u"");
    EXPECT_EQ(asker_.questions.size(), 1u);
    EXPECT_EQ(resolver.skipped.size(), 3u);
}

TEST_F(OverwriteTest, RenameAndSingleTargetAnswersAreNeverForAll) {
    OverwriteResolver resolver(OverwriteMode::Ask, &asker_);
    asker_.answers = {u"R", u"r", u"Y", u"y"};
    // "R" means nothing: asked again, answered "r".
    EXPECT_EQ(resolver.resolveOutputPath(path("one.txt"), true), path("one (1).txt"));
    EXPECT_EQ(resolver.resolveOutputPath(path("new.txt"), true), path("new.txt"));
    // With a single target "Y" is a plain yes.
    EXPECT_EQ(resolver.resolveOutputPath(path("two.txt"), false), path("two.txt"));
    EXPECT_EQ(resolver.resolveOutputPath(path("three.txt"), true), path("three.txt"));
    EXPECT_EQ(asker_.questions.size(), 4u);
}

TEST_F(OverwriteTest, FixedModesNeverAsk) {
    std::ofstream(root() / "one (1).txt") << "taken";
    OverwriteResolver rename(OverwriteMode::Rename, nullptr);
    EXPECT_EQ(rename.resolveOutputPath(path("one.txt"), true), path("one (2).txt"));
    // A folder keeps its dots: "folder.d (1)", not "folder (1).d".
    EXPECT_EQ(rename.resolveOutputPath(path("folder.d"), true), path("folder.d (1)"));
    OverwriteResolver replace(OverwriteMode::Replace, nullptr);
    EXPECT_EQ(replace.resolveOutputPath(path("one.txt"), true), path("one.txt"));
    OverwriteResolver skip(OverwriteMode::Skip, nullptr);
    EXPECT_EQ(skip.resolveOutputPath(path("one.txt"), true), u"");
    EXPECT_EQ(skip.resolveOutputPath(path("new.txt"), true), path("new.txt"));
}

// Only an answer of replace lets the restore replace what it finds at the
// path; a name that was free, or a save-as, is written only while it is.
TEST_F(OverwriteTest, OnlyReplaceAnswersMayReplace) {
    struct Step {
        const char* target;
        bool mayReplace;
    };
    struct Case {
        const char* what;
        OverwriteMode mode;
        std::deque<std::u16string> answers;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"asked",
         OverwriteMode::Ask,
         {u"y", u"n", u"r"},
         {{"one.txt", true}, {"new.txt", false}, {"two.txt", false}, {"three.txt", false}}},
        {"yes to all", OverwriteMode::Ask, {u"Y"}, {{"one.txt", true}, {"new.txt", true}}},
        {"fixed replace", OverwriteMode::Replace, {}, {{"one.txt", true}, {"new.txt", true}}},
        {"fixed skip", OverwriteMode::Skip, {}, {{"new.txt", false}}},
        {"fixed rename", OverwriteMode::Rename, {}, {{"one.txt", false}, {"new.txt", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asker_.answers = c.answers;
        OverwriteResolver resolver(c.mode, &asker_);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.target);
            resolver.resolveOutputPath(path(step.target), true);
            EXPECT_EQ(resolver.mayReplace(), step.mayReplace);
        }
    }
}

}  // namespace
}  // namespace otf::cli
