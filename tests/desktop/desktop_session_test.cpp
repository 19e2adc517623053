#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "desktop/desktop_session.h"
#include "platform/module_path.h"
#include "platform/text.h"
#include "tests/desktop/scripted_prompter.h"
#include "tests/support/archives.h"
#include "texts/ui_texts.h"

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace fs = std::filesystem;

namespace otf::test {
namespace {

const std::u16string kTooLong =
    kPasswordTooLongBefore + std::u16string(u"32") + kPasswordTooLongAfter;
const std::u16string kWrongPassword = kDecryptWrongPassword;
const std::u16string kDamaged = kDecryptDamaged;

using Answer = Prompter::OverwriteAnswer;

// An encrypt outcome as the result box shows it: the archive's name below.
std::u16string savedAs(const char16_t* outcome, const std::u16string& archiveName) {
    return outcome + (u"\n" + (kArchiveSavedAs + archiveName));
}

// Restores an archive into `into` with the reader alone (no questions).
bool readBack(const fs::path& archive, const std::u16string& password, const fs::path& into) {
    struct Always : OutputPathResolver {
        std::u16string resolveOutputPath(const std::u16string& t, bool) override { return t; }
    } always;
    fs::create_directories(into);
    std::ifstream in(archive, std::ios::binary);
    return extractArchive(in, password, u16(into), always).outcome == Outcome::Extracted;
}

struct Fixture : ::testing::Test {
    ScriptedPrompter prompter;
    RecordingReporter reporter;
    DesktopSession session{prompter, reporter};
    TempDir dir;
};

// ---------------------------------------------------------------- password

struct PasswordCase {
    const char* name;
    std::u16string remembered;
    std::vector<std::optional<std::u16string>> answers;
    bool result;
    std::u16string rememberedAfter;
    // (message, initial value) of each password question, in order.
    std::vector<std::pair<std::u16string, std::u16string>> asked;
    std::vector<std::u16string> boxes;  // message boxes, in order
    bool restoring = false;             // the drop is an archive to restore
};

// A new archive's questions carry the password rule.
const std::u16string kNew = kAskNewPassword + std::u16string(u"\n") + kPasswordAdvice;
const std::u16string kAgain = kAskPasswordAgain + std::u16string(u"\n") + kPasswordAdvice;
const std::u16string k23(23, u'y');
const std::u16string k24(24, u'y');

const std::u16string k32(32, u'x');
const std::u16string k33(33, u'x');
// 16 characters outside the BMP: 32 code units. One more ASCII makes 33.
std::u16string astral(int n) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s += u"\U0001F512";
    return s;
}

const PasswordCase kPasswordCases[] = {
    {"first form, confirmed",
     u"",
     {u"abc", u"abc"},
     true,
     u"abc",
     {{kNew, u""}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    {"first form, cancelled", u"", {std::nullopt}, false, u"", {{kNew, u""}}, {}},
    {"first form, confirmation cancelled",
     u"",
     {u"abc", std::nullopt},
     false,
     u"",
     {{kNew, u""}, {kConfirmPassword, u""}},
     {}},
    {"first form, mismatch",
     u"",
     {u"abc", u"abd"},
     false,
     u"",
     {{kNew, u""}, {kConfirmPassword, u""}},
     {kPasswordMismatch}},
    {"32 units accepted", u"", {k32, k32}, true, k32, {{kNew, u""}, {kConfirmPassword, u""}}, {}},
    {"32 units of surrogate pairs accepted",
     u"",
     {astral(16), astral(16)},
     true,
     astral(16),
     {{kNew, u""}, {kConfirmPassword, u""}},
     {}},
    {"33 units refused, asked again",
     u"",
     {k33, u"ok", u"ok"},
     true,
     u"ok",
     {{kNew, u""}, {kNew, u""}, {kConfirmPassword, u""}},
     {kTooLong, kWeakPasswordWarning}},
    {"33 code units in 17 characters refused",
     u"",
     {astral(16) + u"a", std::nullopt},
     false,
     u"",
     {{kNew, u""}, {kNew, u""}},
     {kTooLong}},
    {"too long in the confirmation",
     u"",
     {u"ab", k33, u"ab"},
     true,
     u"ab",
     {{kNew, u""}, {kConfirmPassword, u""}, {kConfirmPassword, u""}},
     {kTooLong, kWeakPasswordWarning}},
    {"empty password twice",
     u"",
     {u"", u""},
     true,
     u"",
     {{kNew, u""}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    {"second form, Enter reuses", u"old", {u"old"}, true, u"old", {{kAgain, u"old"}}, {}},
    {"second form, cancelled", u"old", {std::nullopt}, false, u"old", {{kAgain, u"old"}}, {}},
    {"second form, new one confirmed",
     u"old",
     {u"new", u"new"},
     true,
     u"new",
     {{kAgain, u"old"}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    {"second form, mismatch keeps the old",
     u"old",
     {u"new", u"nex"},
     false,
     u"old",
     {{kAgain, u"old"}, {kConfirmPassword, u""}},
     {kPasswordMismatch}},
    {"second form, case differs means different",
     u"Pass",
     {u"pass", u"pass"},
     true,
     u"pass",
     {{kAgain, u"Pass"}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    {"second form, too long then reuse",
     u"old",
     {k33, u"old"},
     true,
     u"old",
     {{kAgain, u"old"}, {kAgain, u"old"}},
     {kTooLong}},
    {"second form, emptied and confirmed",
     u"old",
     {u"", u""},
     true,
     u"",
     {{kAgain, u"old"}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    // The rule's edge: 23 characters are warned about, 24 are not.
    {"23 characters warned about",
     u"",
     {k23, k23},
     true,
     k23,
     {{kNew, u""}, {kConfirmPassword, u""}},
     {kWeakPasswordWarning}},
    {"24 characters taken silently",
     u"",
     {k24, k24},
     true,
     k24,
     {{kNew, u""}, {kConfirmPassword, u""}},
     {}},
    // A restore asks once, without the rule: the archive tells a wrong one.
    {"restore, asked once", u"", {u"abc"}, true, u"abc", {{kAskNewPassword, u""}}, {}, true},
    {"restore, another than the remembered one, asked once",
     u"old",
     {u"new"},
     true,
     u"new",
     {{kAskPasswordAgain, u"old"}},
     {},
     true},
    {"restore, cancelled", u"", {std::nullopt}, false, u"", {{kAskNewPassword, u""}}, {}, true},
};

TEST_F(Fixture, PasswordRules) {
    EXPECT_EQ(maxPasswordLength(), 32);
    for (const auto& c : kPasswordCases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompter p;
        RecordingReporter r;
        DesktopSession s(p, r);
        s.rememberedPassword = SecretText(c.remembered);
        p.passwords.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(s.askPassword(c.restoring), c.result);
        EXPECT_EQ(s.rememberedPassword, c.rememberedAfter);
        EXPECT_TRUE(p.scriptUsedUp());
        const auto asked = p.ofKind(Question::Password);
        ASSERT_EQ(asked.size(), c.asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].text, c.asked[i].first) << "question " << i;
            EXPECT_EQ(asked[i].initial, c.asked[i].second) << "question " << i;
            EXPECT_EQ(asked[i].caption, kPasswordCaption);
        }
        const auto boxes = p.ofKind(Question::Message);
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, c.boxes[i]);
            EXPECT_EQ(boxes[i].caption, c.boxes[i] == kPasswordMismatch ? kPasswordMismatchCaption
                                        : c.boxes[i] == kTooLong        ? kPasswordTooLongCaption
                                                                        : kPasswordCaption);
        }
        EXPECT_TRUE(r.messages.empty());
    }
}

TEST_F(Fixture, ConfirmedEmptyPasswordAsksTheFirstFormNextTime) {
    prompter.passwords = {u"", u"", u"again", u"again"};
    ASSERT_TRUE(session.askPassword());
    ASSERT_TRUE(session.askPassword());
    const auto asked = prompter.ofKind(Question::Password);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[2].text, kNew);
    EXPECT_EQ(session.rememberedPassword, u"again");
}

// --------------------------------------------------------------- overwrite

// One call of resolveOutputPath within a drop.
struct Step {
    const char* target;  // relative to the temp dir; "dir/..." names a folder
    bool offer;
    std::optional<Answer> answer;         // the dialog's answer when it must be shown
    const char* expected;                 // relative, "" for skip, "=" for the target itself
    const char* chooserResult = nullptr;  // save-as: the dialog's path, relative; "" cancels
};

struct OverwriteCase {
    const char* name;
    std::vector<Step> steps;
};

// The rule's own cases are in tests/archive/overwrite_test.cpp. Here: the
// session keeps its state for a drop and forgets it with the next one, the
// question shows the name only, save-as opens the prompter's choosers.
const OverwriteCase kOverwriteCases[] = {
    {"replace ticked: later items without questions, existing or not",
     {{"a.txt", true, kReplaceAllAnswer, "="},
      {"b.txt", true, std::nullopt, "="},
      {"new.txt", true, std::nullopt, "="}}},
    {"box not offered: a tick does not count",
     {{"a.txt", false, kCancelAllAnswer, ""}, {"b.txt", false, kReplaceAnswer, "="}}},
    {"save-as on a file: the save dialog's choice",
     {{"a.txt", true, kSaveAsAnswer, "other.txt", "other.txt"}}},
    {"save-as on a folder: the folder chooser's path",
     {{"dir", true, kSaveAsAnswer, "renamed", "renamed"}}},
};

TEST_F(Fixture, OverwriteGoesThroughTheRule) {
    writeText(dir / "a.txt", "a");
    writeText(dir / "b.txt", "b");
    fs::create_directories(dir / "dir");
    for (const auto& c : kOverwriteCases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompter p;
        RecordingReporter r;
        DesktopSession s(p, r);
        // Left over from an earlier drop: a new drop starts afresh.
        s.overwrite = {true, OverwriteChoice::Cancel};
        s.clearOverwriteState();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.target);
            const std::u16string target = u16(dir / step.target);
            const std::size_t before = p.questions.size();
            if (step.answer) p.overwrites.push_back(*step.answer);
            if (step.chooserResult) {
                const std::u16string chosen =
                    *step.chooserResult ? u16(dir / step.chooserResult) : u"";
                (fs::is_directory(dir / step.target) ? p.folders : p.saveFiles).push_back(chosen);
            }
            const std::u16string expected = std::string(step.expected) == "="
                                                ? target
                                                : (*step.expected ? u16(dir / step.expected) : u"");
            EXPECT_EQ(s.resolveOutputPath(target, step.offer), expected);
            EXPECT_TRUE(p.scriptUsedUp());
            const std::vector<Question> asked(p.questions.begin() + before, p.questions.end());
            ASSERT_EQ(asked.size(), (step.answer ? 1u : 0u) + (step.chooserResult ? 1u : 0u));
            if (step.answer) {
                EXPECT_EQ(asked[0].kind, Question::Overwrite);
                EXPECT_EQ(asked[0].text, fromUtf8(step.target));  // the name only
                EXPECT_EQ(asked[0].offerApplyToAll, step.offer);
            }
            if (step.chooserResult && fs::is_directory(dir / step.target)) {
                EXPECT_EQ(asked[1].kind, Question::Folder);
                EXPECT_EQ(asked[1].text, target);
            } else if (step.chooserResult) {
                EXPECT_EQ(asked[1].kind, Question::SaveFile);
                EXPECT_EQ(asked[1].text, u16(dir.nativePath()));
                EXPECT_EQ(asked[1].caption, fromUtf8(step.target));
            }
        }
    }
}

// ----------------------------------------------------------------- routing

struct RoutingFixture : Fixture {
    std::vector<std::vector<std::u16string>> selfExtractCalls;
    void SetUp() override {
        session.selfExtractor = [this](DesktopSession&, const std::vector<std::u16string>& p) {
            selfExtractCalls.push_back(p);
        };
        writeText(dir / "b.txt", "bee");
        writeText(dir / "inner/c.txt", "sea");
        EXPECT_TRUE(writeArchive(dir / "a.vxar", u"pw", {dir / "inner"}));
    }
};

TEST_F(RoutingFixture, SelfExtractToggleTakesEveryDropWithoutAPassword) {
    for (const auto& first : {"a.vxar", "b.txt"}) {
        selfExtractCalls.clear();
        session.overwrite.applyToAll = true;
        const std::vector<std::u16string> paths = {u16(dir / first), u16(dir / "b.txt")};
        session.handleDrop(paths, true);
        ASSERT_EQ(selfExtractCalls.size(), 1u);
        EXPECT_EQ(selfExtractCalls[0], paths);
        EXPECT_FALSE(session.overwrite.applyToAll);  // cleared at the start of the drop
    }
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_FALSE(fs::exists(dir / "b.vxar"));
}

TEST_F(RoutingFixture, CancelledPasswordEndsTheDropSilently) {
    prompter.passwords = {std::nullopt};
    const auto before = snapshot(dir.nativePath());
    session.handleDrop({u16(dir / "b.txt")}, false);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(snapshot(dir.nativePath()), before);
}

TEST_F(RoutingFixture, FirstPathArchiveIsRestoredAndTheRestIgnored) {
    fs::remove_all(dir / "inner");
    prompter.passwords = {u"pw", u"pw"};
    session.handleDrop({u16(dir / "a.vxar"), u16(dir / "b.txt")}, false);
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecrypted});
    EXPECT_EQ(readText(dir / "inner/c.txt"), "sea");
    EXPECT_FALSE(fs::exists(dir / "b.vxar"));
}

TEST_F(RoutingFixture, ArchiveAfterTheFirstPathIsPackedLikeAnyFile) {
    prompter.passwords = {u"pw", u"pw"};
    session.handleDrop({u16(dir / "b.txt"), u16(dir / "a.vxar")}, false);
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"b.vxar")});
    ASSERT_TRUE(readBack(dir / "b.vxar", u"pw", dir / "out"));
    EXPECT_EQ(readText(dir / "out/b.txt"), "bee");
    EXPECT_EQ(readText(dir / "out/a.vxar"), readText(dir / "a.vxar"));
}

TEST_F(RoutingFixture, FolderNamedLikeAnArchiveIsEncrypted) {
    writeText(dir / "photos.vxar/p.jpg", "jpeg");
    prompter.passwords = {u"pw", u"pw"};
    session.handleDrop({u16(dir / "photos.vxar")}, false);
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncrypted, u"photos.vxar.vxar")});
    ASSERT_TRUE(readBack(dir / "photos.vxar.vxar", u"pw", dir / "out"));
    EXPECT_EQ(readText(dir / "out/photos.vxar/p.jpg"), "jpeg");
}

TEST_F(RoutingFixture, ExtensionTestIsExactAndCaseSensitive) {
    for (const char* name : {"UPPER.VXAR", "mixed.Vxar", "trail.vxar.txt", "vxar"}) {
        SCOPED_TRACE(name);
        fs::copy_file(dir / "a.vxar", dir / name);
        prompter.passwords = {u"pw"};
        if (session.rememberedPassword.empty()) prompter.passwords.push_back(u"pw");
        reporter.messages.clear();
        fs::path made = dir / (fs::path(name).stem().u8string() + ".vxar");
        // A case-insensitive file system finds the dropped file itself there.
        if (fs::exists(made)) {
            made = dir / "made.vxar";
            prompter.overwrites = {kSaveAsAnswer};
            prompter.saveFiles = {u16(made)};
        }
        session.handleDrop({u16(dir / name)}, false);
        EXPECT_EQ(reporter.messages,
                  std::vector<std::u16string>{savedAs(kEncrypted, made.filename().u16string())});
        ASSERT_TRUE(fs::exists(made));
        fs::remove_all(dir / "out");
        ASSERT_TRUE(readBack(made, u"pw", dir / "out"));
        EXPECT_EQ(readText(dir / "out" / name), readText(dir / "a.vxar"));
        fs::remove(made);
    }
}

// ------------------------------------------------------------- encrypt job

TEST_F(Fixture, EncryptsEveryItemIntoAnArchiveBesideTheFirst) {
    writeBytes(dir / "one/report.txt", randomBytes(100000, 1));
    writeBytes(dir / "two/photos/日本語.bin", randomBytes(40000, 2));
    fs::create_directories(dir / "two/photos/empty");
    session.rememberedPassword = SecretText(u"secret");
    session.encryptDropped({u16(dir / "one/report.txt"), u16(dir / "two/photos")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"report.vxar")});
    EXPECT_TRUE(prompter.questions.empty());
    ASSERT_TRUE(readBack(dir / "one/report.vxar", u"secret", dir / "out"));
    EXPECT_EQ(snapshot(dir / "out"),
              (std::map<std::string, std::string>{
                  {"report.txt", readText(dir / "one/report.txt")},
                  {"photos", "/"},
                  {"photos/empty", "/"},
                  {"photos/日本語.bin", readText(dir / "two/photos/日本語.bin")}}));
    // Nothing but the archive was left beside it.
    EXPECT_EQ(snapshot(dir / "one").size(), 2u);
}

TEST_F(Fixture, FolderDropNamesTheArchiveAfterTheWholeFolderName) {
    writeText(dir / "my.data/x.txt", "x");
    session.encryptDropped({u16(dir / "my.data")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"my.data.vxar")});
    EXPECT_TRUE(fs::exists(dir / "my.data.vxar"));
}

TEST_F(Fixture, UnreadableItemFailsButTheOthersAreStillStored) {
    writeText(dir / "a.txt", "aaa");
    writeText(dir / "c.txt", "ccc");  // b.txt is gone by the time the job runs
    session.encryptDropped({u16(dir / "a.txt"), u16(dir / "b.txt"), u16(dir / "c.txt")});
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncryptedExceptFailedItems, u"a.vxar")});
    ASSERT_TRUE(fs::exists(dir / "a.vxar"));
    struct Always : OutputPathResolver {
        std::u16string resolveOutputPath(const std::u16string& t, bool) override { return t; }
    } always;
    fs::create_directories(dir / "out");
    std::ifstream in(dir / "a.vxar", std::ios::binary);
    extractArchive(in, u"", u16(dir / "out"), always);
    EXPECT_EQ(readText(dir / "out/a.txt"), "aaa");
    EXPECT_EQ(readText(dir / "out/c.txt"), "ccc");
}

#ifndef _WIN32
// A link in a dropped folder that leads outside it is left out and said like
// any item left out; one that stays inside is followed.
TEST_F(Fixture, ALinkOutsideTheDroppedFolderIsLeftOutAndSaid) {
    writeText(dir / "outside.txt", "not chosen");
    writeText(dir / "x/a.txt", "aaa");
    fs::create_symlink("../outside.txt", dir / "x/out.txt");
    fs::create_symlink("a.txt", dir / "x/in.txt");
    session.encryptDropped({u16(dir / "x")});
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncryptedExceptFailedItems, u"x.vxar")});
    ASSERT_TRUE(readBack(dir / "x.vxar", u"", dir / "out"));
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{
                                         {"x", "/"}, {"x/a.txt", "aaa"}, {"x/in.txt", "aaa"}}));
}
#endif

// Dropping a file together with the folder that holds it: the archive is
// written into that folder, and must not swallow itself or its temporary file.
TEST_F(Fixture, TheArchiveBeingWrittenIsNeverAnInput) {
    writeBytes(dir / "x/a.bin", randomBytes(50000, 1));
    writeText(dir / "x/b.txt", "bee");
    session.encryptDropped({u16(dir / "x/a.bin"), u16(dir / "x")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"a.vxar")});
    ASSERT_TRUE(readBack(dir / "x/a.vxar", u"", dir / "out"));
    EXPECT_EQ(snapshot(dir / "out"),
              (std::map<std::string, std::string>{{"a.bin", readText(dir / "x/a.bin")},
                                                  {"x", "/"},
                                                  {"x/a.bin", readText(dir / "x/a.bin")},
                                                  {"x/b.txt", "bee"}}));

    // Replacing an earlier archive there: the old one is not packed either.
    reporter.messages.clear();
    prompter.overwrites = {kReplaceAnswer};
    session.encryptDropped({u16(dir / "x/a.bin"), u16(dir / "x")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"a.vxar")});
    fs::remove_all(dir / "out");
    ASSERT_TRUE(readBack(dir / "x/a.vxar", u"", dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out/x/a.vxar"));
}

// A run with a failed item never replaces what was there, and says it
// failed; with nothing there the archive of everything else is kept, and
// the message says it is written without some files.
TEST_F(Fixture, FailedRunNeverReplacesAnExistingArchive) {
    writeText(dir / "a.txt", "aaa");
    writeText(dir / "a.vxar", "previous archive");
    prompter.overwrites = {kReplaceAnswer};
    session.encryptDropped({u16(dir / "a.txt"), u16(dir / "gone.txt")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kEncryptFailed});
    EXPECT_EQ(readText(dir / "a.vxar"), "previous archive");
    EXPECT_EQ(snapshot(dir.nativePath()).size(), 2u);  // no temporary file either

    reporter.messages.clear();
    fs::remove(dir / "a.vxar");
    session.encryptDropped({u16(dir / "a.txt"), u16(dir / "gone.txt")});
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncryptedExceptFailedItems, u"a.vxar")});
    ASSERT_TRUE(readBack(dir / "a.vxar", u"", dir / "out"));
    EXPECT_EQ(readText(dir / "out/a.txt"), "aaa");
}

#ifndef _WIN32
// A link (or a pipe, a device) where the archive goes is never replaced, even
// when the question was answered with replace: said, and nothing written.
TEST_F(Fixture, AnArchiveNeverReplacesALink) {
    writeText(dir / "a.txt", "aaa");
    writeText(dir / "elsewhere", "kept");
    fs::create_symlink("elsewhere", dir / "a.vxar");
    prompter.overwrites = {kReplaceAnswer};
    session.encryptDropped({u16(dir / "a.txt")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kOutputNotAFile});
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "a.vxar")));
    EXPECT_EQ(readText(dir / "elsewhere"), "kept");
}
#endif

// Two dropped items of one name: the second is left out, as a file that
// cannot be read would be.
TEST_F(Fixture, SecondItemOfTheSameNameIsLeftOut) {
    writeText(dir / "a/x.txt", "first");
    writeText(dir / "b/x.txt", "second");
    session.encryptDropped({u16(dir / "a/x.txt"), u16(dir / "b/x.txt")});
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncryptedExceptFailedItems, u"x.vxar")});
    ASSERT_TRUE(readBack(dir / "a/x.vxar", u"", dir / "out"));
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"x.txt", "first"}}));
}

// Items that come to more than an archive holds stop the run before it
// writes anything, with the size limit's message.
TEST_F(Fixture, SourcesPastTheLimitAreRefusedAtOnce) {
    for (const char* name : {"one.bin", "two.bin"}) {
        writeText(dir / name, "");
        std::error_code error;
        fs::resize_file(dir / name, std::uintmax_t{3} << 29, error);  // sparse 1.5 GiB
        if (error) GTEST_SKIP() << "cannot make a 1.5 GiB file here";
    }
    session.encryptDropped({u16(dir / "one.bin"), u16(dir / "two.bin")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kSizeLimitMessage});
    // No archive, no temporary file.
    const auto left = fs::directory_iterator(dir.nativePath());
    EXPECT_EQ(std::distance(fs::begin(left), fs::end(left)), 2);
}

TEST_F(Fixture, NamesNoEntryCanCarryAreLeftOutWithTheirOwnMessage) {
    const std::string longName(128, 'n');  // one code unit over the limit
    writeText(dir / "keep.txt", "keep");
    writeText(dir / "folder" / longName, "long");
    writeText(dir / "folder/short.txt", "short");
    session.encryptDropped({u16(dir / "keep.txt"), u16(dir / "folder")});
    EXPECT_EQ(reporter.messages,
              std::vector<std::u16string>{savedAs(kEncryptedExceptInvalidNames, u"keep.vxar")});
    ASSERT_TRUE(readBack(dir / "keep.vxar", u"", dir / "out"));
    EXPECT_EQ(snapshot(dir / "out"),
              (std::map<std::string, std::string>{
                  {"keep.txt", "keep"}, {"folder", "/"}, {"folder/short.txt", "short"}}));

    // When nothing at all could be stored there is no archive to report.
    reporter.messages.clear();
    writeText(dir / longName, "alone");
    session.encryptDropped({u16(dir / longName)});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kEncryptFailed});
    EXPECT_FALSE(fs::exists(dir / (std::string(127, 'n') + ".vxar")));
    EXPECT_FALSE(fs::exists(dir / (longName + ".vxar")));
}

TEST_F(Fixture, ExistingArchiveTarget) {
    writeText(dir / "report.txt", "new contents");
    const std::string old = "previous archive";
    struct Case {
        const char* name;
        Answer answer;
        std::vector<std::u16string> saveAs;
        std::vector<std::u16string> messages;
        bool replaced;
    };
    const std::u16string other = u16(dir / "elsewhere.vxar");
    const Case cases[] = {
        {"cancel", kCancelAnswer, {}, {}, false},
        {"cancel ticked", kCancelAllAnswer, {}, {}, false},
        {"replace", kReplaceAnswer, {}, {savedAs(kEncrypted, u"report.vxar")}, true},
        {"save-as cancelled", kSaveAsAnswer, {u""}, {}, false},
        {"save-as elsewhere",
         kSaveAsAnswer,
         {other},
         {savedAs(kEncrypted, u"elsewhere.vxar")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "report.vxar", old);
        fs::remove(dir / "elsewhere.vxar");
        prompter.questions.clear();
        reporter.messages.clear();
        session.clearOverwriteState();
        prompter.overwrites = {c.answer};
        prompter.saveFiles.assign(c.saveAs.begin(), c.saveAs.end());
        session.encryptDropped({u16(dir / "report.txt")});
        EXPECT_EQ(reporter.messages, c.messages);
        ASSERT_FALSE(prompter.questions.empty());
        EXPECT_EQ(prompter.questions[0].text, u"report.vxar");
        EXPECT_FALSE(prompter.questions[0].offerApplyToAll);
        if (!c.saveAs.empty()) {
            EXPECT_EQ(prompter.questions[1].text, u16(dir.nativePath()));
            EXPECT_EQ(prompter.questions[1].caption, u"report.vxar");
        }
        if (c.replaced) {
            EXPECT_TRUE(readBack(dir / "report.vxar", u"", dir / "out"));
        } else {
            EXPECT_EQ(readText(dir / "report.vxar"), old);
        }
        EXPECT_EQ(fs::exists(dir / "elsewhere.vxar"),
                  c.saveAs == std::vector<std::u16string>{other});
        fs::remove_all(dir / "out");
    }
}

TEST_F(Fixture, ReplacementThatCannotBeCompletedKeepsWhatWasThere) {
    // The target is a non-empty folder: no archive can take its place, so
    // the job says so before it writes anything, and neither the folder nor
    // a temporary file is left changed behind.
    writeText(dir / "report.txt", "data");
    writeText(dir / "report.vxar/keep.txt", "keep");
    const auto before = snapshot(dir.nativePath());
    prompter.overwrites = {kReplaceAnswer};
    session.encryptDropped({u16(dir / "report.txt")});
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kOutputNotAFile});
    EXPECT_EQ(snapshot(dir.nativePath()), before);
}

// ------------------------------------------------------------- decrypt job

struct DecryptFixture : Fixture {
    fs::path src;
    fs::path dest;
    fs::path archive;
    void SetUp() override {
        src = dir / "src";
        dest = dir / "dest";
        writeText(src / "report.txt", "report");
        writeBytes(src / "photos/写真.jpg", randomBytes(70000, 3));
        writeText(src / "photos/deep/note.txt", "note");
        fs::create_directories(src / "photos/empty");
        fs::last_write_time(src / "report.txt",
                            fs::last_write_time(src / "report.txt") - std::chrono::hours(48));
        fs::create_directories(dest);
        archive = dest / "data.vxar";
        EXPECT_TRUE(writeArchive(archive, u"pw", {src / "report.txt", src / "photos"}));
        session.rememberedPassword = SecretText(u"pw");
    }
    std::map<std::string, std::string> restored() {
        auto all = snapshot(dest);
        all.erase("data.vxar");
        return all;
    }
    std::map<std::string, std::string> original() { return snapshot(src); }
};

TEST_F(DecryptFixture, RestoresEverythingBesideTheArchive) {
    session.decryptArchive(u16(archive));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecrypted});
    EXPECT_EQ(restored(), original());
    // The format keeps whole seconds.
    EXPECT_EQ(modifiedTime(dest / "report.txt"), modifiedTime(src / "report.txt"));
    EXPECT_TRUE(prompter.questions.empty());
}

// A wrong password and a broken file are told apart: the user who tried
// the remembered password on a colleague's archive must not think it broken.
// Only a password that opened or made an archive is offered on the next
// drop; a restore asks for it once.
TEST_F(DecryptFixture, OnlyAPasswordThatWorkedIsRemembered) {
    session.rememberedPassword = SecretText();
    prompter.passwords = {u"wrong", u"pw", u"PW"};
    session.handleDrop({u16(archive)}, false);  // refused: forgotten
    session.handleDrop({u16(archive)}, false);  // restores: remembered
    EXPECT_EQ(session.rememberedPassword, u"pw");
    fs::remove_all(dest / "photos");
    fs::remove(dest / "report.txt");
    session.handleDrop({u16(archive)}, false);  // another, refused: "pw" stays
    EXPECT_EQ(session.rememberedPassword, u"pw");
    EXPECT_EQ(reporter.messages,
              (std::vector<std::u16string>{kWrongPassword, kDecrypted, kWrongPassword}));
    const auto asked = prompter.ofKind(Question::Password);
    ASSERT_EQ(asked.size(), 3u) << "one question per restore";
    EXPECT_EQ(asked[0].text, kAskNewPassword);
    EXPECT_EQ(asked[1].text, kAskNewPassword) << "the wrong one was not offered";
    EXPECT_EQ(asked[2].text, kAskPasswordAgain);
    EXPECT_EQ(asked[2].initial, u"pw");

    // A new archive's password that made nothing (its target kept) is not kept either.
    const std::u16string fresh = u"a new one of 24 letters!";
    writeText(src / "report.vxar", "kept");
    prompter.passwords = {fresh, fresh};
    prompter.overwrites = {kCancelAnswer};
    session.handleDrop({u16(src / "report.txt")}, false);
    EXPECT_EQ(readText(src / "report.vxar"), "kept");
    EXPECT_EQ(session.rememberedPassword, u"pw");
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(DecryptFixture, WrongPasswordOrDamagedFileWritesNothing) {
    const auto before = snapshot(dest);
    session.rememberedPassword = SecretText(u"PW");
    session.decryptArchive(u16(archive));
    writeBytes(dest / "junk.vxar", randomBytes(5000, 4));
    session.rememberedPassword = SecretText(u"pw");
    session.decryptArchive(u16(dest / "junk.vxar"));
    session.decryptArchive(u16(dest / "missing.vxar"));
    EXPECT_EQ(reporter.messages,
              (std::vector<std::u16string>{kWrongPassword, kDamaged, kDecryptFailed}));
    fs::remove(dest / "junk.vxar");
    EXPECT_EQ(snapshot(dest), before);
}

TEST_F(DecryptFixture, OverwriteAnswersSelectTheMessage) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;  // for report.txt then photos (both exist)
        std::optional<std::u16string> message;
        bool reportReplaced;
        int questions;
    };
    const Case cases[] = {
        {"cancel one, the rest written",
         {kCancelAnswer, kReplaceAnswer},
         kDecryptPartlySkipped,
         false,
         2},
        {"replace ticked: no more questions", {kReplaceAllAnswer}, kDecrypted, true, 1},
        {"cancel ticked: everything skipped, and said so",
         {kCancelAllAnswer},
         kDecryptNothingWritten,
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest / "photos");
        fs::remove_all(dest / "report.txt");
        writeText(dest / "report.txt", "mine");
        fs::create_directories(dest / "photos");
        prompter.questions.clear();
        reporter.messages.clear();
        session.clearOverwriteState();
        prompter.overwrites.assign(c.answers.begin(), c.answers.end());
        session.decryptArchive(u16(archive));
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_EQ(reporter.messages, c.message ? std::vector<std::u16string>{*c.message}
                                               : std::vector<std::u16string>{});
        EXPECT_EQ(readText(dest / "report.txt"), c.reportReplaced ? "report" : "mine");
        EXPECT_EQ(static_cast<int>(prompter.questions.size()), c.questions);
        for (const auto& q : prompter.questions) EXPECT_TRUE(q.offerApplyToAll);
        EXPECT_EQ(fs::exists(dest / "photos/deep/note.txt"), c.message != kDecryptNothingWritten);
    }
}

TEST_F(DecryptFixture, EveryDropAsksTheOverwriteQuestionAfresh) {
    writeText(dest / "report.txt", "mine");
    prompter.passwords = {u"pw", u"pw"};  // the remembered one, accepted with Enter
    prompter.overwrites = {kReplaceAllAnswer};
    session.handleDrop({u16(archive)}, false);
    EXPECT_EQ(prompter.ofKind(Question::Overwrite).size(), 1u);
    // Everything exists now; the ticked Replace of the last drop is forgotten.
    prompter.overwrites = {kCancelAllAnswer};
    session.handleDrop({u16(archive)}, false);
    EXPECT_EQ(prompter.ofKind(Question::Overwrite).size(), 2u);
    EXPECT_TRUE(prompter.scriptUsedUp());
    EXPECT_EQ(reporter.messages, (std::vector<std::u16string>{kDecrypted, kDecryptNothingWritten}));
}

TEST_F(DecryptFixture, SingleEntryArchiveOffersNoApplyToAll) {
    EXPECT_TRUE(writeArchive(dest / "one.vxar", u"pw", {src / "report.txt"}));
    writeText(dest / "report.txt", "mine");
    prompter.overwrites = {kCancelAllAnswer};
    session.decryptArchive(u16(dest / "one.vxar"));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_FALSE(prompter.questions[0].offerApplyToAll);
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecryptNothingWritten});
    EXPECT_EQ(readText(dest / "report.txt"), "mine");
}

TEST_F(DecryptFixture, SaveAsOnAFolderPlacesItsContentsUnderTheNewName) {
    fs::create_directories(dest / "photos");
    prompter.overwrites = {kSaveAsAnswer};
    prompter.folders = {u16(dest / "photos2")};
    session.decryptArchive(u16(archive));
    ASSERT_EQ(prompter.ofKind(Question::Folder).size(), 1u);
    EXPECT_EQ(prompter.ofKind(Question::Folder)[0].text, u16(dest / "photos"));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecrypted});
    EXPECT_EQ(readText(dest / "photos2/deep/note.txt"), "note");
    EXPECT_TRUE(fs::is_empty(dest / "photos"));
}

TEST_F(DecryptFixture, SaveAsOnAFileWritesTheChosenPath) {
    writeText(dest / "report.txt", "mine");
    prompter.overwrites = {kSaveAsAnswer};
    prompter.saveFiles = {u16(dest / "report (2).txt")};
    session.decryptArchive(u16(archive));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecrypted});
    EXPECT_EQ(readText(dest / "report.txt"), "mine");
    EXPECT_EQ(readText(dest / "report (2).txt"), "report");
}

TEST_F(DecryptFixture, DamagedFileFailsAloneAndKeepsTheExistingTarget) {
    // report.txt (small) comes first; the big file's data starts right after
    // it, so a byte in the middle of the archive's data lies inside it.
    writeBytes(src / "big.bin", randomBytes(300000, 5));
    const fs::path damaged = dest / "damaged.vxar";
    EXPECT_TRUE(
        writeArchive(damaged, u"pw", {src / "report.txt", src / "big.bin", src / "photos"}));
    std::string bytes = readText(damaged);
    bytes[bytes.size() / 2] ^= 0x5A;
    writeText(damaged, bytes);
    writeText(dest / "big.bin", "earlier version");
    prompter.overwrites = {kReplaceAnswer};
    session.decryptArchive(u16(damaged));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDamaged});
    EXPECT_EQ(readText(dest / "report.txt"), "report");
    EXPECT_EQ(readText(dest / "big.bin"), "earlier version");
    // The entries after the damaged one are restored all the same.
    EXPECT_EQ(readText(dest / "photos/deep/note.txt"), "note");
    for (const auto& e : fs::directory_iterator(dest)) {
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    }
}

TEST_F(DecryptFixture, OnlyFoldersGiveNoMessage) {
    fs::create_directories(src / "a/b");
    EXPECT_TRUE(writeArchive(dest / "folders.vxar", u"pw", {src / "a"}));
    session.decryptArchive(u16(dest / "folders.vxar"));
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_TRUE(fs::is_directory(dest / "a/b"));
}

// ------------------------------------------------------------------ cancel

// Temporary files of the jobs go to a folder of the test's own, so that a
// stray one is seen.
class TempFolderOverride {
  public:
    explicit TempFolderOverride(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
#ifdef _WIN32
        _wputenv_s(L"TMP", folder.wstring().c_str());
#else
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr) previous_ = previous;
        ::setenv("TMPDIR", folder.c_str(), 1);
#endif
    }
    ~TempFolderOverride() {
#ifdef _WIN32
        _wputenv_s(L"TMP", L"");
#else
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
#endif
    }
    bool empty() const { return fs::is_empty(folder_); }

  private:
    fs::path folder_;
    std::optional<std::string> previous_;
};

// Two files of incompressible bytes in "data": a cancel at 50 000 bytes
// falls in the first one walked, at 150 000 in the second.
constexpr std::size_t kFileBytes = 100'000;
constexpr std::int64_t kBeforeFirstByte = 0;
constexpr std::int64_t kMidFirstFile = 50'000;
constexpr std::int64_t kMidLaterFile = 150'000;

struct BuildCancelCase {
    const char* name;
    std::optional<std::int64_t> cancelAt;  // nothing: the job runs to its end
    bool targetExists;                     // answered with Replace
};

struct CancelFixture : ::testing::Test {
    ScriptedPrompter prompter;
    RecordingReporter reporter;
    ScriptedJobRunner runner;
    DesktopSession session{prompter, reporter, runner};
    TempDir dir;
    TempDir temp;
    TempFolderOverride tempFolder{temp.path()};
    fs::path data;
    void SetUp() override {
        data = dir / "data";
        writeBytes(data / "one.bin", randomBytes(kFileBytes, 11));
        writeBytes(data / "two.bin", randomBytes(kFileBytes, 12));
        session.rememberedPassword = SecretText(u"pw");
    }
    // A build case's start: the target as the case has it (`earlier` when
    // it exists, to be replaced), the cancel point set, nothing recorded.
    void beginBuildCase(const fs::path& target, const BuildCancelCase& c, const char* earlier) {
        fs::remove(target);
        if (c.targetExists) {
            writeText(target, earlier);
            prompter.overwrites = {kReplaceAnswer};
        }
        runner.texts.clear();
        runner.cancelAfterBytes = c.cancelAt;
        runner.lastTotal = -1;
        reporter.messages.clear();
    }
    // The total the job announced: none when it was cancelled while it
    // counted it, before the first byte.
    static std::int64_t announcedTotal(const BuildCancelCase& c) {
        return c.cancelAt == kBeforeFirstByte ? -1 : static_cast<std::int64_t>(2 * kFileBytes);
    }
};

const BuildCancelCase kBuildCancelCases[] = {
    {"before the first byte", kBeforeFirstByte, false},
    {"mid first file", kMidFirstFile, false},
    {"mid later file", kMidLaterFile, false},
    {"mid later file, replacing an earlier output", kMidLaterFile, true},
    {"not cancelled", std::nullopt, false},
};

// A cancelled encrypt leaves the folder as it was: no archive, the earlier
// one untouched, no temporary file, no message.
TEST_F(CancelFixture, CancelledEncryptLeavesNothing) {
    const fs::path target = dir / "data.vxar";
    for (const BuildCancelCase& c : kBuildCancelCases) {
        SCOPED_TRACE(c.name);
        beginBuildCase(target, c, "earlier archive");
        const auto before = snapshot(dir.nativePath());
        session.encryptDropped({u16(data)});
        EXPECT_EQ(runner.texts, std::vector<std::u16string>{kEncrypting});
        EXPECT_EQ(runner.lastTotal, announcedTotal(c));
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_TRUE(tempFolder.empty());
        if (c.cancelAt) {
            EXPECT_TRUE(reporter.messages.empty());
            EXPECT_EQ(snapshot(dir.nativePath()), before);
        } else {
            EXPECT_EQ(reporter.messages,
                      std::vector<std::u16string>{savedAs(kEncrypted, u"data.vxar")});
            ASSERT_TRUE(readBack(target, u"pw", dir / "out"));
            EXPECT_EQ(snapshot(dir / "out/data"), snapshot(data));
            fs::remove_all(dir / "out");
        }
    }
}

// A cancelled restore keeps the entries restored before it; the one in
// progress is dropped, and an earlier file at its place stays.
TEST_F(CancelFixture, CancelledRestoreKeepsWhatWasRestored) {
    const fs::path dest = dir / "dest";
    const fs::path archive = dir / "data.vxar";
    EXPECT_TRUE(writeArchive(archive, u"pw", {data / "one.bin", data / "two.bin"}));
    const std::string one = readText(data / "one.bin");
    const std::string two = readText(data / "two.bin");
    const std::string earlier = "earlier two";
    struct Case {
        const char* name;
        std::optional<std::int64_t> cancelAt;
        bool twoExists;          // answered with Replace
        bool cancelAtTheAnswer;  // the user cancels while the question is up
        std::map<std::string, std::string> left;
    };
    const Case cases[] = {
        {"before the first byte", kBeforeFirstByte, false, false, {}},
        {"mid first file", kMidFirstFile, false, false, {}},
        {"mid later file", kMidLaterFile, false, false, {{"one.bin", one}}},
        {"mid later file over an earlier one",
         kMidLaterFile,
         true,
         false,
         {{"one.bin", one}, {"two.bin", earlier}}},
        {"while its overwrite question is up",
         std::nullopt,
         true,
         true,
         {{"one.bin", one}, {"two.bin", earlier}}},
        {"not cancelled", std::nullopt, false, false, {{"one.bin", one}, {"two.bin", two}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        fs::create_directories(dest);
        fs::copy_file(archive, dest / "data.vxar");
        if (c.twoExists) {
            writeText(dest / "two.bin", earlier);
            prompter.overwrites = {kReplaceAnswer};
        }
        prompter.afterOverwrite = nullptr;
        if (c.cancelAtTheAnswer) prompter.afterOverwrite = [&] { runner.cancelNow(); };
        runner.texts.clear();
        runner.cancelAfterBytes = c.cancelAt;
        reporter.messages.clear();
        session.clearOverwriteState();
        session.decryptArchive(u16(dest / "data.vxar"));
        EXPECT_EQ(runner.texts, std::vector<std::u16string>{kDecrypting});
        EXPECT_GT(runner.lastTotal, static_cast<std::int64_t>(2 * kFileBytes));
        EXPECT_TRUE(prompter.scriptUsedUp());
        const bool cancelled = c.cancelAt || c.cancelAtTheAnswer;
        EXPECT_EQ(reporter.messages,
                  std::vector<std::u16string>{cancelled ? kDecryptPartlySkipped : kDecrypted});
        auto left = snapshot(dest);
        left.erase("data.vxar");
        EXPECT_EQ(left, c.left);  // nothing else, no temporary file
    }
}

// A cancelled self-extracting build leaves neither the output nor its
// payload nor anything of its own in the temporary folder.
TEST_F(CancelFixture, CancelledSelfExtractingBuildLeavesNothing) {
    const fs::path target = dir.nativePath() / fs::path(u"data" + selfExtractSuffix());
    for (const BuildCancelCase& c : kBuildCancelCases) {
        SCOPED_TRACE(c.name);
        beginBuildCase(target, c, "earlier program");
        prompter.passwords = {u"pw"};  // the remembered one, accepted
        const auto before = snapshot(dir.nativePath());
        session.handleDrop({u16(data)}, true);
        EXPECT_EQ(runner.texts, std::vector<std::u16string>{kBuildingSelfExtractor});
        EXPECT_EQ(runner.lastTotal, announcedTotal(c));
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_TRUE(prompter.ofKind(Question::Error).empty());
        EXPECT_TRUE(tempFolder.empty());
        if (c.cancelAt) {
            EXPECT_TRUE(reporter.messages.empty());
            EXPECT_EQ(snapshot(dir.nativePath()), before);
        } else {
            EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kSelfExtractDone});
            EXPECT_GT(fs::file_size(target), 2 * kFileBytes);
        }
    }
}

// An archive dropped in self-extracting mode is attached as it is; that
// copy is the job, and a cancel during it leaves nothing either.
TEST_F(CancelFixture, CancelWhileAttachingADroppedArchive) {
    const fs::path archive = dir / "data.vxar";
    EXPECT_TRUE(writeArchive(archive, u"pw", {data / "one.bin", data / "two.bin"}));
    const auto before = snapshot(dir.nativePath());
    for (const std::int64_t at : {kBeforeFirstByte, kMidLaterFile}) {
        SCOPED_TRACE(at);
        prompter.passwords = {u"pw"};
        runner.cancelAfterBytes = at;
        session.handleDrop({u16(archive)}, true);
        EXPECT_EQ(runner.lastTotal, static_cast<std::int64_t>(fs::file_size(archive)));
        EXPECT_TRUE(reporter.messages.empty());
        EXPECT_EQ(snapshot(dir.nativePath()), before);
        EXPECT_TRUE(tempFolder.empty());
    }
}

// Folders and empty files report no bytes: a cancel is still seen at the
// next item of every job, which goes no further and, for the encrypt and
// the build, replaces nothing.
TEST_F(CancelFixture, CancelIsSeenBetweenItemsThatHaveNoBytes) {
    const fs::path tree = dir / "empty";
    for (const char* folder : {"a", "b", "c"}) {
        for (int i = 0; i < 10; ++i) writeText(tree / folder / std::to_string(i), "");
    }
    constexpr std::int64_t kStopAt = 5;
    const fs::path dest = dir / "dest";
    fs::create_directories(dest);
    EXPECT_TRUE(writeArchive(dest / "empty.vxar", u"pw", {tree}));
    const fs::path program = dir.nativePath() / fs::path(u"empty" + selfExtractSuffix());
    writeText(dir / "empty.vxar", "earlier archive");
    writeText(program, "earlier program");
    struct Case {
        const char* name;
        std::function<void()> drop;
        std::u16string job;
        std::vector<std::u16string> messages;
    };
    const Case cases[] = {
        {"encrypt over an earlier archive",
         [&] {
             prompter.overwrites = {kReplaceAnswer};
             session.encryptDropped({u16(tree)});
         },
         kEncrypting,
         {}},
        {"self-extracting build over an earlier one",
         [&] {
             prompter.passwords = {u"pw"};
             prompter.overwrites = {kReplaceAnswer};
             session.handleDrop({u16(tree)}, true);
         },
         kBuildingSelfExtractor,
         {}},
        {"restore",
         [&] { session.decryptArchive(u16(dest / "empty.vxar")); },
         kDecrypting,
         {kDecryptPartlySkipped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.texts.clear();
        runner.cancelAfterItems = kStopAt;
        reporter.messages.clear();
        session.clearOverwriteState();
        auto before = snapshot(dir.nativePath());
        c.drop();
        EXPECT_EQ(runner.texts, std::vector<std::u16string>{c.job});
        EXPECT_EQ(runner.itemsBegun, kStopAt);
        EXPECT_EQ(reporter.messages, c.messages);
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_TRUE(prompter.ofKind(Question::Error).empty());
        EXPECT_TRUE(tempFolder.empty());
        auto after = snapshot(dir.nativePath());
        if (c.job == kDecrypting) {
            // The entries before the one in progress are restored, nothing after.
            std::int64_t restored = 0;
            for (const auto& [path, content] : after) {
                if (before.count(path) == 0) ++restored;
            }
            EXPECT_EQ(restored, kStopAt - 1);
        } else {
            EXPECT_TRUE(after == before) << "the folder changed";
        }
    }
}

// The window stays live while a job runs; a drop then starts nothing.
TEST_F(CancelFixture, DropDuringAJobStartsNothing) {
    writeText(dir / "other.txt", "other");
    prompter.passwords = {u"pw"};
    int nested = 0;
    runner.duringJob = [&] {
        if (nested++ > 0) return;
        EXPECT_TRUE(session.busy());
        session.handleDrop({u16(dir / "other.txt")}, false);
        session.handleDrop({u16(dir / "other.txt")}, true);
    };
    session.handleDrop({u16(data)}, false);
    EXPECT_FALSE(session.busy());
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(runner.texts, std::vector<std::u16string>{kEncrypting});
    EXPECT_EQ(prompter.questions.size(), 1u);  // the first drop's password
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{savedAs(kEncrypted, u"data.vxar")});
    EXPECT_TRUE(fs::exists(dir / "data.vxar"));
    EXPECT_FALSE(fs::exists(dir / "other.vxar"));
    EXPECT_FALSE(fs::exists(dir.nativePath() / fs::path(u"other" + selfExtractSuffix())));
}

}  // namespace
}  // namespace otf::test
