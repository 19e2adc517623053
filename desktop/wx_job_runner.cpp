#include "desktop/wx_job_runner.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>  // wxGenericProgressDialog on every port
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "desktop/accessible.h"
#include "desktop/wx_text.h"
#include "texts/ui_texts.h"

namespace otf {
namespace {

// How soon the end of the job is noticed, and how often the window's
// figures change (about ten times a second).
constexpr int kTickMilliseconds = 25;
constexpr std::chrono::milliseconds kRefreshEvery{100};
constexpr int kGaugeRange = 1000;  // permille of the total
constexpr int kItemWidth = 420;    // pixels for the item's path

// wx's own progress dialog, generic on every platform: the native one of
// Windows runs on a thread of its own and its button says what the system
// language says, never "キャンセル". Our figures line replaces its time labels.
class ProgressWindow : public wxGenericProgressDialog {
  public:
    ProgressWindow(wxWindow* parent, const wxString& message) {
        Create(toWx(ui(kProgressCaption)), message, kGaugeRange, parent,
               wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_SMOOTH);
        if (auto* cancel = dynamic_cast<wxButton*>(FindWindow(wxID_CANCEL))) {
            cancel->SetLabel(toWx(ui(kCancel)));
            Fit();
        }
        // Without wxPD_APP_MODAL the dialog disables its parent; the main
        // window stays live instead (moved, repainted, stay-on-top toggled)
        // and refuses drops itself while the job runs.
        if (parent != nullptr) parent->Enable();
        describeForAssistiveTech(*this, GetTitle(), AccessibleRole::Dialog);
    }
};

wxString itemLine(wxWindow* window, const std::u16string& item) {
    if (item.empty()) return wxString(wxT(" "));
    if (window == nullptr) return toWx(FilePath(item).nativeName());
    const wxClientDC dc(window);
    return wxControl::Ellipsize(toWx(FilePath(item).nativeName()), dc, wxELLIPSIZE_MIDDLE,
                                kItemWidth);
}

wxString message(wxWindow* window, const std::u16string& text,
                 const JobProgress::Snapshot& snapshot) {
    return toWx(text) + wxT("\n") + itemLine(window, snapshot.item) + wxT("\n") +
           toWx(progressFigures(snapshot));
}

}  // namespace

void WxJobRunner::run(const std::u16string& text, const Work& work) {
    JobProgress progress;
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        wxWakeUpIdle();
    });

    // The GUI thread waits in a loop of its own, so the windows repaint and
    // the questions the worker sends here are shown.
    wxGUIEventLoop loop;
    std::unique_ptr<ProgressWindow> window;
    const auto start = std::chrono::steady_clock::now();
    auto refreshed = start;
    bool inTick = false;
    wxTimer ticker;
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The dialog's own updates yield to the loop, which may tick again.
        if (inTick) return;
        inTick = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{inTick};
        // A question of the job is up in its own loop: it has the user.
        if (wxEventLoopBase::GetActive() != &loop) return;
        if (finished.load()) {
            loop.Exit();
            return;
        }
        if (window && window->WasCancelled()) progress.cancel();
        const auto now = std::chrono::steady_clock::now();
        if (now - start < kProgressWindowDelay || now - refreshed < kRefreshEvery) return;
        refreshed = now;
        const JobProgress::Snapshot snapshot = progress.snapshot();
        if (!window) {
            window = std::make_unique<ProgressWindow>(parent_, message(parent_, text, snapshot));
            window_ = window.get();
        }
        if (progress.cancelled()) return;
        // Short of the end: the dialog hides itself at its maximum.
        window->Update(std::min(snapshot.permille(), kGaugeRange - 1),
                       message(window.get(), text, snapshot));
    });
    ticker.Start(kTickMilliseconds);
    loop.Run();
    ticker.Stop();
    window_ = nullptr;
    window.reset();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace otf
