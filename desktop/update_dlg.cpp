#include "desktop/update_dlg.h"

#include <wx/sizer.h>

#include "archive/extraction.h"
#include "desktop/accessible.h"
#include "desktop/wx_text.h"
#include "texts/ui_texts.h"

using namespace otf;

wxBEGIN_EVENT_TABLE(UpdateDlg, wxDialog)
    EVT_BUTTON(UpdateDlg::ReplaceId, UpdateDlg::onReplace)
    EVT_BUTTON(UpdateDlg::CancelId, UpdateDlg::onCancel)
    EVT_BUTTON(UpdateDlg::SaveAsId, UpdateDlg::onSaveAs)
    EVT_CHAR_HOOK(UpdateDlg::onCharHook)
wxEND_EVENT_TABLE()

UpdateDlg::UpdateDlg(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                        wxBORDER_NONE | wxTAB_TRAVERSAL);
    fileNameLabel = new wxStaticText(panel, wxID_ANY, wxT("label_1"));
    messageLabel = new wxStaticText(panel, wxID_ANY, toWx(ui(kOverwriteQuestion)));
    applyToAllCheck = new wxCheckBox(panel, ApplyToAllId, toWx(ui(kApplyToAll)));
    replaceButton = new wxButton(panel, ReplaceId, toWx(ui(kReplace)));
    cancelButton = new wxButton(panel, CancelId, toWx(ui(kCancel)));
    saveAsButton = new wxButton(panel, SaveAsId, toWx(ui(kSaveAs)));
    doLayout();
    describeForAssistiveTech(*this, title, AccessibleRole::Dialog);
    choice = static_cast<int>(OverwriteChoice::Cancel);
    applyToAllCheck->Enable(false);
}

void UpdateDlg::doLayout() {
    auto* dialogSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    auto* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(fileNameLabel, 0, 0, 0);
    panelSizer->Add(messageLabel, 0, 0, 0);
    panelSizer->Add(applyToAllCheck, 0, wxALIGN_RIGHT | wxTOP | wxBOTTOM, 5);
    buttonSizer->Add(replaceButton, 1, 0, 0);
    buttonSizer->Add(cancelButton, 1, 0, 0);
    buttonSizer->Add(saveAsButton, 1, 0, 0);
    panelSizer->Add(buttonSizer, 1, wxEXPAND, 0);
    panel->SetSizer(panelSizer);
    dialogSizer->Add(panel, 1, wxALL | wxEXPAND, 10);
    SetSizer(dialogSizer);
    dialogSizer->Fit(this);
    Layout();
}

void UpdateDlg::setFileName(const wxString& name) {
    fileNameLabel->SetLabel(name);
    // Grow to a name wider than the question rather than cut it off.
    GetSizer()->Fit(this);
    Layout();
}

void UpdateDlg::onReplace(wxCommandEvent&) {
    choice = static_cast<int>(OverwriteChoice::Replace);
    Close();
}

void UpdateDlg::onCancel(wxCommandEvent&) {
    choice = static_cast<int>(OverwriteChoice::Cancel);
    Close();
}

void UpdateDlg::onSaveAs(wxCommandEvent&) {
    choice = static_cast<int>(OverwriteChoice::SaveAs);
    Close();
}

// No button carries wxID_CANCEL, so the framework would not close the dialog
// on Escape; it closes like the close box, leaving the choice as it is.
void UpdateDlg::onCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Close();
        return;
    }
    event.Skip();
}
