// The desktop program and vallix_win leave no copy of the password behind:
// every block freed while a check is armed is searched for it (and for the
// subkeys its key gives), from the typed answer to the end of the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decryptor/decryptor.h"
#include "desktop/desktop_session.h"
#include "desktop/wx_text.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "tests/support/archives.h"
#include "tests/support/freed_copies.h"

namespace otf::test {
namespace {

// Long enough to live on the heap, short enough to be a whole key.
const std::u16string kPassword = u"Wiped-Horse-Battery-Staple-9";

// Types the password at every question and replaces whatever exists.
class TypingPrompter : public Prompter {
  public:
    std::optional<SecretText> enterPassword(const std::u16string&, const std::u16string&,
                                            const std::u16string&) override {
        ++asked;
        return SecretText(typed);
    }
    void showMessage(const std::u16string&, const std::u16string&) override {}
    void showError(const std::u16string& message, const std::u16string&) override {
        ADD_FAILURE() << toUtf8(message);
    }
    OverwriteAnswer askOverwrite(const std::u16string&, bool) override {
        return {OverwriteChoice::Replace, true};
    }
    std::u16string chooseFolder(const std::u16string& path) override { return path; }
    std::u16string chooseSaveFile(const std::u16string&, const std::u16string&) override {
        return u"";
    }
    std::vector<std::u16string> chooseItems(bool) override { return {}; }

    SecretText typed{kPassword};
    int asked = 0;
};

class Messages : public Reporter {
  public:
    void report(const std::u16string& message) override { said.push_back(message); }
    std::vector<std::u16string> said;
};

// A drop to encrypt, a drop of the archive to restore and a drop to build a
// self-extracting file, in one session; then the session ends.
TEST(PasswordWipe, DesktopSessionFreesNoCopy) {
    Scratch scratch;
    const fs::path in = scratch.root() / "in";
    fs::create_directories(in);
    writeBytes(in / "a.bin", randomBytes(200'000, 7));
    lookFor(kPassword);
    TypingPrompter prompter;
    Messages messages;
    {
        const FreedCopies check;
        {
            DesktopSession session(prompter, messages);
            session.handleDrop({u16(in)}, false);
            ASSERT_TRUE(fs::exists(scratch.root() / "in.vxar"));
            fs::remove_all(in);
            session.handleDrop({u16(scratch.root() / "in.vxar")}, false);
            session.handleDrop({u16(scratch.root() / "in")}, true);
        }
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
    }
    EXPECT_EQ(readBytes(in / "a.bin"), randomBytes(200'000, 7));
    EXPECT_EQ(prompter.asked, 4);  // new, confirmed, then offered again twice
    EXPECT_EQ(messages.said.size(), 3u);
}

class TypingDialogs : public DecryptorDialogs {
  public:
    bool askPassword(std::u16string& password) override {
        password = typed;
        return true;
    }
    OverwriteAnswer askOverwrite(const std::u16string&, bool) override { return {}; }
    std::u16string browseForFolder(const std::u16string&) override { return u""; }
    std::u16string askSaveFileName(const std::u16string&) override { return u""; }
    void showMessage(const std::u16string& text) override { said.push_back(text); }
    void runJob(BackgroundJob& job) override { runWithoutWindow(job); }

    SecretText typed{kPassword};
    std::vector<std::u16string> said;
};

TEST(PasswordWipe, DecryptorFreesNoCopy) {
    Scratch scratch;
    const fs::path out = scratch.root() / "out";
    fs::create_directories(out);
    writeBytes(scratch.root() / "a.bin", randomBytes(150'000, 9));
    const fs::path archive = scratch.root() / "payload.vxar";
    ASSERT_TRUE(writeArchive(archive, kPassword, {scratch.root() / "a.bin"}));
    const fs::path program = makeProgramCopy(out / "x.program");
    {
        const std::vector<unsigned char> payload = readBytes(archive);
        ResourceUpdate update;
        ASSERT_TRUE(update.begin(u16(program)));
        ASSERT_TRUE(update.update(u"DATA", u"0", 1041, payload.data(), payload.size()));
        ASSERT_TRUE(update.commit());
    }
    lookFor(kPassword);
    TypingDialogs dialogs;
    {
        const FreedCopies check;
        const ResourceModule module = ResourceModule::file(u16(program));
        EXPECT_EQ(runDecryptor(dialogs, module, u16(program)), 0);
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
    }
    EXPECT_EQ(readBytes(out / "a.bin"), randomBytes(150'000, 9));
}

// The password dialog's text on its way in and out of the framework.
TEST(PasswordWipe, FrameworkStringsAreWiped) {
    lookFor(kPassword);
    const std::vector<SecretText> typed = {SecretText(kPassword),
                                           SecretText(kPassword + u"-\U0001F511-鍵")};
    const FreedCopies check;
    for (const SecretText& password : typed) {
        wxString shown;
        secretToWx(password, shown);
        EXPECT_EQ(takeSecret(shown), password);
        EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
}

}  // namespace
}  // namespace otf::test
