#include "desktop/vallix_app.h"

#include <wx/log.h>

#include "archive/messages.h"
#include "desktop/simple.h"
#include "desktop/wx_text.h"

wxIMPLEMENT_APP(VallixApp);

VallixApp::VallixApp() {
    // The framework's own texts (standard buttons, log boxes) follow the
    // system language where a catalog exists. A language the system cannot
    // set is not worth an error box before the window even opens.
    wxLogNull quiet;
    locale.Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
}

bool VallixApp::OnInit() {
    auto* frame = new Simple(otf::toWx(otf::kDesktopTitle), wxSize(400, 300));
    SetTopWindow(frame);
    frame->DragAcceptFiles(true);
    frame->Show(true);
    return true;
}
