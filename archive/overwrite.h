// The overwrite rule both programs follow for every path they are about to
// write: ask when something is there, unless an earlier answer was applied
// to all; save-as is never applied to later items. Each program brings its
// own dialogs and decides how long the state lives (vallix_desktop clears it
// with every drop, vallix_win never: one run restores one archive).
#pragma once

#include <string>

#include "archive/extraction.h"

namespace otf {

struct OverwriteAnswer {
    OverwriteChoice choice = OverwriteChoice::Cancel;  // the close box and Esc leave Cancel
    bool applyToAll = false;  // the apply-to-all box when the dialog closed
};

class OverwriteDialogs {
  public:
    virtual ~OverwriteDialogs() = default;
    // The question for the existing `target`; `offerApplyToAll` enables the
    // apply-to-all box.
    virtual OverwriteAnswer askOverwrite(const std::u16string& target, bool offerApplyToAll) = 0;
    // Save-as for an existing folder and for anything else; "" skips the item.
    virtual std::u16string chooseFolder(const std::u16string& target) = 0;
    virtual std::u16string chooseFile(const std::u16string& target) = 0;
};

struct OverwriteState {
    bool applyToAll = false;
    // Read only while applyToAll holds: the answer that was applied to all.
    OverwriteChoice lastChoice = OverwriteChoice::Replace;
    // The path last returned was answered with replace (asked, or replace
    // applied to all); a new name or a save-as never replaces.
    bool replaceAgreed = false;
};

// The path to write `target` to, or "" to skip it. A ticked box counts only
// when it was offered. `found` is what the caller saw at `target`; Unknown
// looks by path.
std::u16string resolveOutputPath(OverwriteState& state, OverwriteDialogs& dialogs,
                                 const std::u16string& target, bool offerApplyToAll,
                                 TargetFound found = TargetFound::Unknown);

}  // namespace otf
