// The real dialogs behind Prompter, and the framework's log behind Reporter.
// Asked from a job's worker thread, a question is shown on the GUI thread and
// the worker waits for the answer.
#pragma once

#include <wx/window.h>

#include "desktop/prompter.h"

namespace otf {

class WxPrompter : public Prompter {
  public:
    explicit WxPrompter(wxWindow* parent) : parent_(parent) {}

    std::optional<SecretText> enterPassword(const std::u16string& message,
                                            const std::u16string& caption,
                                            const std::u16string& initialValue) override;
    void showMessage(const std::u16string& message, const std::u16string& caption) override;
    void showError(const std::u16string& message, const std::u16string& caption) override;
    OverwriteAnswer askOverwrite(const std::u16string& fileName, bool offerApplyToAll) override;
    std::u16string chooseFolder(const std::u16string& defaultPath) override;
    std::u16string chooseSaveFile(const std::u16string& folder,
                                  const std::u16string& fileName) override;
    std::vector<std::u16string> chooseItems(bool folders) override;

  private:
    // The dialogs themselves, on the GUI thread.
    std::optional<SecretText> askPassword(const std::u16string& message,
                                          const std::u16string& caption,
                                          const std::u16string& initialValue);
    OverwriteAnswer overwriteDialog(const std::u16string& fileName, bool offerApplyToAll);
    std::u16string folderDialog(const std::u16string& defaultPath);
    std::u16string saveDialog(const std::u16string& folder, const std::u16string& fileName);
    std::vector<std::u16string> itemsDialog(bool folders);

    wxWindow* parent_;
    // Where the pickers open: the home folder, then where the last pick was
    // (GTK's default, the recent files, takes no typed folder).
    wxString pickFrom_;
};

// Message level of the framework's log: shown as an information box once
// the drop handler has returned.
class WxReporter : public Reporter {
  public:
    void report(const std::u16string& message) override;
};

}  // namespace otf
