// The main window: takes drops from the file manager and hands them to the
// session, which asks its questions through the window's dialogs.
#pragma once

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <vector>

#include "desktop/desktop_session.h"
#include "desktop/wx_job_runner.h"
#include "desktop/wx_prompter.h"

class Simple : public wxFrame {
  public:
    enum ControlId { SelfExtractId = 0, StayOnTopId = 1, PickFilesId = 2, PickFoldersId = 3 };

    Simple(const wxString& title, const wxSize& size);

    // What a drop on the window does; the paths given on the command line
    // arrive here too.
    void handleDrop(const std::vector<std::u16string>& paths);
    // Ctrl+O, Enter or Space on the drop area (files), Ctrl+Shift+O
    // (folders): the system's picker, then what a drop of its choice does.
    void pickItems(bool folders);

    otf::DesktopSession& session() { return session_; }
    otf::WxJobRunner& jobRunner() { return runner_; }

    wxStaticText* dropLabel;
    wxPanel* dropPanel;
    wxStaticText* versionLabel;
    wxPanel* outerPanel;
    wxToggleButton* selfExtractToggle;
    wxToggleButton* stayOnTopToggle;

  private:
    void setProperties();
    void doLayout();
    void onDropFiles(wxDropFilesEvent& event);
    void onPickFiles(wxCommandEvent& event);
    void onPickFolders(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void onActivate(wxActivateEvent& event);
    void onSelfExtractToggled(wxCommandEvent& event);
    void onStayOnTopToggled(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    bool focusPlaced_ = false;
    // Declared before the session, which keeps references to them.
    otf::WxPrompter prompter_;
    otf::WxReporter reporter_;
    otf::WxJobRunner runner_;
    // rememberedPassword, applyToAll and lastChoice live here.
    otf::DesktopSession session_;

    wxDECLARE_EVENT_TABLE();
};

// The "VALLIX" icon: the resource on Windows, compiled-in pixels elsewhere.
wxIcon vallixIcon();

// A toggle's pressed state as plain as Windows draws it; GTK's themes draw
// it faintly, and a forgotten self-extracting toggle turns a restore into a
// build.
void showToggleState(wxToggleButton& toggle);
