// vallix_win without a display: its questions asked on the terminal it was
// started from, its messages written there, the same run and outcomes.
#pragma once

#include "decryptor/decryptor.h"

namespace otf {

class TerminalDialogs : public DecryptorDialogs {
  public:
    bool askPassword(std::u16string& password) override;
    OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override;
    std::u16string browseForFolder(const std::u16string& folder) override;
    std::u16string askSaveFileName(const std::u16string& file) override;
    void showMessage(const std::u16string& text) override;
    void runJob(BackgroundJob& job) override { runWithoutWindow(job); }
};

// What a self-extracting file says when it has neither a display nor a
// terminal: named as the user knows it (`programName`), and what to do.
std::u16string noDisplayNorTerminalMessage(const std::u16string& programName);

}  // namespace otf
