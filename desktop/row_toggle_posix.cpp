#include "desktop/row_toggle.h"

namespace {

// GTK's theme pads a button by about 17 pixels a side: the two Japanese
// labels then need more than the window's 260 pixels, and the second was cut
// off. A few pixels a side leave room for both.
class RowToggle : public wxToggleButton {
  public:
    RowToggle(wxWindow* parent, wxWindowID id, const wxString& label)
        : wxToggleButton(parent, id, label) {
        GTKApplyCssStyle("* { padding-left: 4px; padding-right: 4px; }");
        InvalidateBestSize();
    }
};

}  // namespace

wxToggleButton* makeRowToggle(wxWindow* parent, wxWindowID id, const wxString& label) {
    return new RowToggle(parent, id, label);
}
