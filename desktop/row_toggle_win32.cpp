#include "desktop/row_toggle.h"

// The system's buttons fit both labels as they are.
wxToggleButton* makeRowToggle(wxWindow* parent, wxWindowID id, const wxString& label) {
    return new wxToggleButton(parent, id, label);
}
