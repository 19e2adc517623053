#include "desktop/simple.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "desktop/accessible.h"
#include "desktop/busy_cursor.h"
#include "desktop/row_toggle.h"
#include "desktop/wx_text.h"
#include "texts/ui_texts.h"

namespace {

std::vector<std::u16string> toPaths(const wxString* paths, int count) {
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) out.push_back(otf::fromWx(paths[i]));
    return out;
}

const wxColour kGreyText(192, 192, 192);
const wxColour kPanelBackground(240, 240, 240);

// The drop area takes the focus, so that Enter or Space there opens the
// picker. Its focus mark shows once the keyboard is in use, as the
// toolkit's own controls do, so the window looks as before to the mouse.
class DropPanel : public wxPanel {
  public:
    explicit DropPanel(wxWindow* parent)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                  wxBORDER_NONE | wxTAB_TRAVERSAL) {
        Bind(wxEVT_KEY_DOWN, &DropPanel::onKey, this);
        Bind(wxEVT_PAINT, &DropPanel::onPaint, this);
        Bind(wxEVT_SET_FOCUS, &DropPanel::onFocus, this);
        Bind(wxEVT_KILL_FOCUS, &DropPanel::onFocus, this);
    }
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }

    bool focusMarked = false;

  private:
    void onKey(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // Windows leaves Tab to a control that takes the focus itself.
        if (key == WXK_TAB) {
            Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                       : wxNavigationKeyEvent::IsForward);
            return;
        }
        if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_SPACE) {
            event.Skip();
            return;
        }
        wxCommandEvent pick(wxEVT_MENU, Simple::PickFilesId);
        wxPostEvent(wxGetTopLevelParent(this), pick);
    }
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        if (!focusMarked || !HasFocus()) return;
        wxRect inside = GetClientRect();
        inside.Deflate(3);
        wxRendererNative::Get().DrawFocusRect(this, dc, inside);
    }
    void onFocus(wxFocusEvent& event) {
        Refresh();
        event.Skip();
    }
};

}  // namespace

wxBEGIN_EVENT_TABLE(Simple, wxFrame)
    EVT_DROP_FILES(Simple::onDropFiles)
    EVT_MENU(Simple::PickFilesId, Simple::onPickFiles)
    EVT_MENU(Simple::PickFoldersId, Simple::onPickFolders)
    EVT_CHAR_HOOK(Simple::onCharHook)
    EVT_ACTIVATE(Simple::onActivate)
    EVT_TOGGLEBUTTON(Simple::SelfExtractId, Simple::onSelfExtractToggled)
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
    dropPanel = new DropPanel(outerPanel);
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

// Keys start on the drop area, where Enter opens the picker, on every
// platform: Windows would start on no control at all, and takes the focus
// only into an active window.
void Simple::onActivate(wxActivateEvent& event) {
    if (event.GetActive() && !focusPlaced_) {
        focusPlaced_ = true;
        dropPanel->SetFocus();
    }
    event.Skip();
}

void Simple::setProperties() {
    // Always opens at this size, whatever the constructor was given.
    SetSize(wxSize(260, 200));
    dropLabel->SetForegroundColour(kGreyText);
    versionLabel->SetForegroundColour(kGreyText);
    outerPanel->SetBackgroundColour(kPanelBackground);
    const wxString tip = otf::toWx(otf::ui(otf::kDropTip));
    dropPanel->SetToolTip(tip);
    otf::describeForAssistiveTech(*dropPanel, otf::toWx(otf::ui(otf::kDropHere)),
                                  otf::AccessibleRole::PushButton);
    const wxAcceleratorEntry keys[] = {
        {wxACCEL_CTRL, 'O', PickFilesId},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'O', PickFoldersId},
    };
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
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
    // After this handler returns, so that the file manager hears at once
    // that the drop was taken, not when the job and its result box end.
    CallAfter(
        [this, paths = toPaths(event.GetFiles(), event.GetNumberOfFiles())] { handleDrop(paths); });
}

void Simple::onPickFiles(wxCommandEvent&) { pickItems(false); }

void Simple::onPickFolders(wxCommandEvent&) { pickItems(true); }

void Simple::pickItems(bool folders) {
    if (session_.busy()) return;
    handleDrop(session_.prompter().chooseItems(folders));
}

void Simple::onCharHook(wxKeyEvent& event) {
    auto* panel = static_cast<DropPanel*>(dropPanel);
    if (!panel->focusMarked) {
        panel->focusMarked = true;
        panel->Refresh();
    }
    event.Skip();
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

void Simple::onSelfExtractToggled(wxCommandEvent&) { showToggleState(*selfExtractToggle); }

void Simple::onStayOnTopToggled(wxCommandEvent&) {
    showToggleState(*stayOnTopToggle);
    SetWindowStyleFlag(stayOnTopToggle->GetValue() ? wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP
                                                   : wxDEFAULT_FRAME_STYLE);
}
