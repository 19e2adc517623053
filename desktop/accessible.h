// Names and roles for screen readers where the toolkit leaves them out: a
// password field takes no name from the question above it, and wx's own
// dialogs read as plain windows.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

namespace otf {

enum class AccessibleRole { Dialog, PushButton, PasswordText };

void describeForAssistiveTech(wxWindow& window, const wxString& name, AccessibleRole role);

}  // namespace otf
