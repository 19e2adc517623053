// Archives made by vallix open in the desktop's decrypt job, and archives
// made by the desktop's encrypt job open in vallix: the same password limit
// and key derivation, with names and passwords outside ASCII.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "desktop/desktop_session.h"
#include "platform/text.h"
#include "tests/cli/cli_runner.h"
#include "tests/desktop/scripted_prompter.h"
#include "tests/support/archives.h"
#include "texts/ui_texts.h"

namespace otf::test {
namespace {

// Kana and kanji mixed with ASCII: 11 UTF-16 units but 19 bytes in UTF-8, so a mix-up of the two
// lengths would show.
const std::u16string kPassword = u"秘密の鍵-secret";

// src/日本語 メモ.txt and src/書類/data.bin, the password in pw.
void makeItems(const fs::path& root) {
    fs::create_directories(root / "src" / fs::u8path("書類"));
    writeBytes(root / "src" / fs::u8path("日本語 メモ.txt"), randomBytes(70'000, 3));
    writeBytes(root / "src" / fs::u8path("書類") / "data.bin", randomBytes(1'000, 4));
    std::ofstream(root / "pw", std::ios::binary) << toUtf8(kPassword) << "\n";
}

TEST(RoundTrip, DesktopArchiveOpensInVallix) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeItems(root);
    ScriptedPrompter prompter;
    RecordingReporter reporter;
    DesktopSession session(prompter, reporter);
    prompter.passwords = {kPassword, kPassword};
    session.handleDrop(
        {u16(root / "src" / fs::u8path("日本語 メモ.txt")), u16(root / "src" / fs::u8path("書類"))},
        false);
    ASSERT_EQ(reporter.messages,
              std::vector<std::u16string>{kEncrypted + std::u16string(u"\n") + kArchiveSavedAs +
                                          u"日本語 メモ.vxar"});

    const CliRun run = runVallix(
        root, {{"decrypt", u8"src/日本語 メモ.vxar", "-C", "out", "--password-file", "pw"}});
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());
    fs::remove(root / "src" / fs::u8path("日本語 メモ.vxar"));
    EXPECT_EQ(snapshot(root / "out"), snapshot(root / "src"));
}

// The other direction: vallix encrypts into back/, and the desktop restores beside the archive, in
// back/ itself.
TEST(RoundTrip, VallixArchiveOpensInTheDesktop) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeItems(root);
    fs::create_directories(root / "back");
    const CliRun run = runVallix(root, {{"encrypt", "-o", u8"back/まとめ.vxar", "--password-file",
                                         "pw", u8"src/日本語 メモ.txt", u8"src/書類"}});
    ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());

    ScriptedPrompter prompter;
    RecordingReporter reporter;
    DesktopSession session(prompter, reporter);
    // The session takes the password from here; no answer is scripted for the prompter in this
    // test.
    session.rememberedPassword = SecretText(kPassword);
    session.decryptArchive(u16(root / "back" / fs::u8path("まとめ.vxar")));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecrypted});
    // Removed for the same reason as above: what remains in back/ is the restored items alone.
    fs::remove(root / "back" / fs::u8path("まとめ.vxar"));
    EXPECT_EQ(snapshot(root / "back"), snapshot(root / "src"));

    // And a wrong password fails in the desktop as it does in vallix.
    session.rememberedPassword = SecretText(u"違う鍵-secret");
    // The check below compares the whole list, so the message of the first decryption must go.
    reporter.messages.clear();
    // Encrypted with the right password from pw; the session's remembered one is what does not
    // match.
    const CliRun again =
        runVallix(root, {{"encrypt", "-o", "again.vxar", "--password-file", "pw", "src"}});
    ASSERT_EQ(again.status, 0);
    session.decryptArchive(u16(root / "again.vxar"));
    EXPECT_EQ(reporter.messages, std::vector<std::u16string>{kDecryptWrongPassword});
}

}  // namespace
}  // namespace otf::test
