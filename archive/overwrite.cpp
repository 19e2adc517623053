#include "archive/overwrite.h"

#include "archive/file_path.h"

namespace otf {

std::u16string resolveOutputPath(OverwriteState& state, OverwriteDialogs& dialogs,
                                 const std::u16string& target, bool offerApplyToAll,
                                 TargetFound found) {
    const FilePath path(target);
    if (found == TargetFound::Unknown) {
        found = !path.exists()    ? TargetFound::Nothing
                : path.isFolder() ? TargetFound::Folder
                                  : TargetFound::Other;
    }
    OverwriteChoice choice = OverwriteChoice::Replace;
    bool answered = true;
    if (state.applyToAll) {
        // Applied to every later item, whether anything is there or not.
        choice = state.lastChoice;
    } else if (found == TargetFound::Nothing) {
        answered = false;
    } else {
        const OverwriteAnswer answer = dialogs.askOverwrite(target, offerApplyToAll);
        choice = answer.choice;
        state.lastChoice = choice;
        // Save-as needs a name of its own each time.
        if (choice != OverwriteChoice::SaveAs)
            state.applyToAll = offerApplyToAll && answer.applyToAll;
    }
    state.replaceAgreed = answered && choice == OverwriteChoice::Replace;
    switch (choice) {
        case OverwriteChoice::Replace:
            return target;
        case OverwriteChoice::Cancel:
            return std::u16string();
        case OverwriteChoice::SaveAs:
            return found == TargetFound::Folder ? dialogs.chooseFolder(target)
                                                : dialogs.chooseFile(target);
    }
    return std::u16string();
}

}  // namespace otf
