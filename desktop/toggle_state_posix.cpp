#include "desktop/simple.h"

namespace {

const wxColour kPressedFill(0x1f, 0x5f, 0xbf);
const wxColour kPressedText(255, 255, 255);

}  // namespace

// A strong fill and a bold label while pressed; the theme's own look otherwise.
void showToggleState(wxToggleButton& toggle) {
    const bool pressed = toggle.GetValue();
    wxFont font = toggle.GetFont();
    font.SetWeight(pressed ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    toggle.SetFont(font);
    toggle.SetBackgroundColour(pressed ? kPressedFill : wxNullColour);
    toggle.SetForegroundColour(pressed ? kPressedText : wxNullColour);
    toggle.Refresh();
}
