// wxString <-> UTF-16 at the edge of the wx code; everything behind it
// works on std::u16string.
#pragma once

#include <wx/string.h>

#include <string>

#include "platform/secret.h"

namespace otf {

std::u16string fromWx(const wxString& text);
wxString toWx(const std::u16string& text);

// The same for a password: no copy is left behind but the result, and
// takeSecret also wipes `text`. (wxString has no move constructor, so the
// wx side is an out parameter.)
SecretText takeSecret(wxString& text);
void secretToWx(const std::u16string& text, wxString& out);
// Zeroes the characters of `text` and empties it.
void wipe(wxString& text);

}  // namespace otf
