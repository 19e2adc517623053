#pragma once

#include <wx/tglbtn.h>

// A toggle button of the main window's bottom row, which two of them share.
wxToggleButton* makeRowToggle(wxWindow* parent, wxWindowID id, const wxString& label);
