#include "desktop/vallix_app.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "desktop/simple.h"
#include "desktop/wx_text.h"
#include "platform/console.h"
#include "platform/secret.h"
#include "texts/ui_texts.h"

wxIMPLEMENT_APP(VallixApp);

namespace {

// A command-line path as a file manager would drop it: absolute, without a
// trailing separator (a shell completes folders with one).
wxString asDroppedPath(wxString arg) {
    while (arg.length() > 1 && wxFileName::IsPathSeparator(arg.Last()) &&
           arg[arg.length() - 2] != ':')
        arg.RemoveLast();
    wxFileName name(arg);
    if (!name.IsAbsolute()) name.MakeAbsolute();
    return name.GetFullPath();
}

}  // namespace

VallixApp::VallixApp() {
    otf::forbidCoreDumps();  // it holds the password for the session
    // The framework's own texts (standard buttons, log boxes) follow the
    // system language where a catalog exists. A language the system cannot
    // set is not worth an error box before the window even opens.
    wxLogNull quiet;
    locale.Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
}

void VallixApp::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    // "/" starts a path, never an option, also on Windows.
    parser.SetSwitchChars(wxT("-"));
    parser.AddParam(wxT("FILE"), wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool VallixApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser)) return false;
    for (size_t i = 0; i < parser.GetParamCount(); ++i)
        startPaths_.push_back(otf::fromWx(asDroppedPath(parser.GetParam(i))));
    return true;
}

bool VallixApp::OnInit() {
    // Parses the command line through the two hooks above.
    if (!wxApp::OnInit()) return false;
    otf::chooseUiLanguage(otf::userPrefersJapanese());
    auto* frame = new Simple(otf::toWx(otf::ui(otf::kDesktopTitle)), wxSize(400, 300));
    SetTopWindow(frame);
    frame->DragAcceptFiles(true);
    frame->Show(true);
    // Double-clicking an archive, "Open with", Send To and a drop on the
    // program's icon all start it with paths: they are a drop on the shown
    // window, handled once the event loop runs.
    if (!startPaths_.empty())
        frame->CallAfter([frame, paths = startPaths_] { frame->handleDrop(paths); });
    return true;
}
