#pragma once

#include <wx/app.h>
#include <wx/intl.h>

#include <string>
#include <vector>

class VallixApp : public wxApp {
  public:
    VallixApp();
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

  private:
    wxLocale locale;
    // FILE... from the command line, absolute, dropped once the window shows.
    std::vector<std::u16string> startPaths_;
};

wxDECLARE_APP(VallixApp);
