#include "desktop/simple.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include "archive/messages.h"
#include "desktop/busy_cursor.h"
#include "desktop/row_toggle.h"
#include "desktop/wx_text.h"

namespace {

std::vector<std::u16string> toPaths(const wxString* paths, int count) {
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) out.push_back(otf::fromWx(paths[i]));
    return out;
}

const wxColour kGreyText(192, 192, 192);
const wxColour kPanelBackground(240, 240, 240);

}  // namespace

wxBEGIN_EVENT_TABLE(Simple, wxFrame)
    EVT_DROP_FILES(Simple::onDropFiles)
    EVT_TOGGLEBUTTON(Simple::StayOnTopId, Simple::onStayOnTopToggled)
    EVT_CLOSE(Simple::onClose)
wxEND_EVENT_TABLE()

Simple::Simple(const wxString& title, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE),
      prompter_(this),
      runner_(this),
      session_(prompter_, reporter_, runner_) {
    outerPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_RAISED | wxTAB_TRAVERSAL);
    dropPanel = new wxPanel(outerPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_NONE | wxTAB_TRAVERSAL);
    dropLabel = new wxStaticText(dropPanel, wxID_ANY, otf::toWx(otf::ui(otf::kDropHere)));
    versionLabel = new wxStaticText(outerPanel, wxID_ANY, otf::toWx(otf::ui(otf::kVersionLabel)));
    selfExtractToggle =
        makeRowToggle(this, SelfExtractId, otf::toWx(otf::ui(otf::kSelfExtractToggle)));
    stayOnTopToggle = makeRowToggle(this, StayOnTopId, otf::toWx(otf::ui(otf::kStayOnTopToggle)));
    setProperties();
    doLayout();
    SetIcon(vallixIcon());
    SetTitle(title);
}

void Simple::setProperties() {
    // Always opens at this size, whatever the constructor was given.
    SetSize(wxSize(260, 200));
    dropLabel->SetForegroundColour(kGreyText);
    versionLabel->SetForegroundColour(kGreyText);
    outerPanel->SetBackgroundColour(kPanelBackground);
}

void Simple::doLayout() {
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    auto* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* outerSizer = new wxBoxSizer(wxVERTICAL);
    auto* dropSizer = new wxGridSizer(1, 1, 0, 0);
    dropSizer->Add(dropLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxTOP, 15);
    dropPanel->SetSizer(dropSizer);
    outerSizer->Add(dropPanel, 1, wxEXPAND, 0);
    outerSizer->Add(versionLabel, 0, wxALIGN_RIGHT | wxALL, 5);
    outerPanel->SetSizer(outerSizer);
    frameSizer->Add(outerPanel, 1, wxALL | wxEXPAND, 3);
    buttonSizer->Add(selfExtractToggle, 1, 0, 0);
    buttonSizer->Add(stayOnTopToggle, 1, 0, 0);
    frameSizer->Add(buttonSizer, 0, wxEXPAND, 0);
    SetSizer(frameSizer);
    Layout();
}

void Simple::onDropFiles(wxDropFilesEvent& event) {
    if (event.GetNumberOfFiles() < 1) return;
    handleDrop(toPaths(event.GetFiles(), event.GetNumberOfFiles()));
}

void Simple::handleDrop(const std::vector<std::u16string>& paths) {
    // The window stays live while a job runs; a drop then starts nothing.
    if (paths.empty() || session_.busy()) return;
    // The session clears the overwrite state first; the cursor only shows it.
    const otf::BusyCursor busy;
    // The mode a drop started in holds until it ends.
    struct Disabled {
        wxWindow* control;
        ~Disabled() { control->Enable(); }
    } modeFixed{selfExtractToggle};
    selfExtractToggle->Disable();
    session_.handleDrop(paths, selfExtractToggle->GetValue());
}

void Simple::onClose(wxCloseEvent& event) {
    // The running job lives on this window's stack.
    if (session_.busy() && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void Simple::onStayOnTopToggled(wxCommandEvent&) {
    SetWindowStyleFlag(stayOnTopToggle->GetValue() ? wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP
                                                   : wxDEFAULT_FRAME_STYLE);
}

bool Simple::askPassword() { return session_.askPassword(); }

wxString Simple::resolveOutputPath(const wxString& path, bool offerApplyToAll) {
    return otf::toWx(session_.resolveOutputPath(otf::fromWx(path), offerApplyToAll));
}

void Simple::encryptDropped(const wxString* paths, int count) {
    session_.encryptDropped(toPaths(paths, count));
}

void Simple::decryptArchive(const wxString& path) { session_.decryptArchive(otf::fromWx(path)); }

void Simple::createSelfExtractor(const wxString* paths, int count) {
    session_.createSelfExtractor(toPaths(paths, count));
}
