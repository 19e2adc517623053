// The desktop program's jobs: the work on a worker thread while the GUI
// thread keeps the windows alive in an event loop of its own; a job that
// runs past kProgressWindowDelay gets a progress window with a cancel button.
#pragma once

#include <wx/window.h>

#include "desktop/job_runner.h"

class wxGenericProgressDialog;

namespace otf {

class WxJobRunner : public JobRunner {
  public:
    // The progress window opens over `parent`, which stays enabled: it can be
    // moved and its stay-on-top button works; its owner refuses new drops.
    explicit WxJobRunner(wxWindow* parent) : parent_(parent) {}

    void run(const std::u16string& text, const Work& work) override;

    // The progress window of the running job; null while none is shown.
    wxGenericProgressDialog* progressWindow() const { return window_; }

  private:
    wxWindow* parent_;
    wxGenericProgressDialog* window_ = nullptr;
};

}  // namespace otf
