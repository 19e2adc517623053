// The questions and messages of the desktop program, behind a narrow seam:
// the wx program answers them with real dialogs, tests with a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/overwrite.h"
#include "platform/secret.h"

namespace otf {

class Prompter {
  public:
    using OverwriteAnswer = otf::OverwriteAnswer;

    virtual ~Prompter() = default;

    // Masked text entry with OK and Cancel; nothing when closed without OK.
    virtual std::optional<SecretText> enterPassword(const std::u16string& message,
                                                    const std::u16string& caption,
                                                    const std::u16string& initialValue) = 0;
    // Modal message box over the main window, with an OK button and no icon.
    virtual void showMessage(const std::u16string& message, const std::u16string& caption) = 0;
    // Error box with an OK button and the error icon, owned by no window
    // (the self-extracting builder's failures).
    virtual void showError(const std::u16string& message, const std::u16string& caption) = 0;
    // The overwrite dialog for an existing item; `fileName` is its last
    // component, `offerApplyToAll` enables the apply-to-all box.
    virtual OverwriteAnswer askOverwrite(const std::u16string& fileName, bool offerApplyToAll) = 0;
    // Folder chooser starting at `defaultPath`: the path the dialog holds when
    // it closes, which is still `defaultPath` when the user cancels.
    virtual std::u16string chooseFolder(const std::u16string& defaultPath) = 0;
    // Save-file dialog in `folder` proposing `fileName`; "" when cancelled.
    virtual std::u16string chooseSaveFile(const std::u16string& folder,
                                          const std::u16string& fileName) = 0;
    // The system's picker for what to drop without a mouse: files (an
    // archive among them) or folders; nothing when cancelled.
    virtual std::vector<std::u16string> chooseItems(bool folders) = 0;
};

// Where job outcomes go: the framework's log in the program.
class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void report(const std::u16string& message) = 0;
};

}  // namespace otf
