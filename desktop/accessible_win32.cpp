#include "desktop/accessible.h"

namespace otf {

// Windows names a window by its text and an edit field by the label before
// it, and a dialog is one by its class; only a panel that acts as a button
// has no text of its own.
void describeForAssistiveTech(wxWindow& window, const wxString& name, AccessibleRole role) {
    if (role == AccessibleRole::PushButton) window.SetLabel(name);
}

}  // namespace otf
