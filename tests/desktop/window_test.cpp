// The main window and the overwrite dialog as built, in a real wx
// application on a display: controls, layout facts, how each way of ending
// the overwrite dialog sets its answer, the busy cursor of a drop, the
// real folder chooser cancelled, and the job runner: its worker's questions
// on the GUI thread, its progress window and the ways of cancelling there.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>  // wxGenericProgressDialog on every port
#include <wx/timer.h>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "archive/extraction.h"
#include "archive/job_progress.h"
#include "desktop/busy_cursor.h"
#include "desktop/simple.h"
#include "desktop/update_dlg.h"
#include "desktop/wx_job_runner.h"
#include "desktop/wx_text.h"
#include "texts/ui_texts.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace otf;

#ifdef _WIN32
// The shell's folder chooser is a system dialog window of this thread.
HWND systemDialogOfThisThread() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (IsWindowVisible(window) && std::wstring(name) == L"#32770") {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
#endif

// Cancels the modal dialogs the code under test shows, once each is up, as
// its Cancel button would: wx's own dialogs and GTK's choosers through wx,
// the Windows shell's chooser through its window.
class CancelDialogs : public wxTimer, public wxModalDialogHook {
  public:
    CancelDialogs() {
        Register();
        Start(200);
    }
    ~CancelDialogs() override {
        Stop();
        Unregister();
    }
    std::function<void()> whileShown;  // runs once per dialog, before cancelling
    int cancelled = 0;
    wxDialog* shown() const { return shown_; }

  protected:
    int Enter(wxDialog* dialog) override {
        shown_ = dialog;
        done_ = false;
        return wxID_NONE;  // show it for real
    }
    void Exit(wxDialog*) override { shown_ = nullptr; }
    void Notify() override {
        if (!shown_) return;
        if (shown_->IsModal()) {
            if (done_) return;
            done_ = true;
            if (whileShown) whileShown();
            ++cancelled;
            shown_->EndModal(wxID_CANCEL);
            return;
        }
#ifdef _WIN32
        // Asked again until the window is gone: it may not take the first
        // command while it is still being built.
        if (HWND window = systemDialogOfThisThread()) {
            if (!done_) {
                done_ = true;
                if (whileShown) whileShown();
                ++cancelled;
            }
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
#endif
    }

  private:
    wxDialog* shown_ = nullptr;
    bool done_ = false;
};

// The main window's drop handler, as the file manager's drop reaches it.
void sendDrop(Simple& frame, const wxString& path) {
    auto* files = new wxString[1]{path};  // owned by the event
    wxDropFilesEvent event(wxEVT_DROP_FILES, 1, files);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
}

// A drop and the work it leaves for the event loop.
void drop(Simple& frame, const wxString& path) {
    sendDrop(frame, path);
    wxTheApp->ProcessPendingEvents();
}

TEST(Simple, ControlsAsBuilt) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    EXPECT_EQ(frame->GetTitle(), toWx(kDesktopTitle));
    EXPECT_EQ(frame->GetSize(), wxSize(260, 200));  // whatever the constructor was given
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE, long(wxDEFAULT_FRAME_STYLE));
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(frame->GetIcon().GetWidth(), 32);

    // Children of the frame in creation (tab) order.
    const wxWindowList& children = frame->GetChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], frame->outerPanel);
    EXPECT_EQ(children[1], frame->selfExtractToggle);
    EXPECT_EQ(children[2], frame->stayOnTopToggle);
    EXPECT_EQ(frame->dropPanel->GetParent(), frame->outerPanel);
    EXPECT_EQ(frame->dropLabel->GetParent(), frame->dropPanel);
    EXPECT_EQ(frame->versionLabel->GetParent(), frame->outerPanel);

    EXPECT_EQ(frame->selfExtractToggle->GetId(), 0);
    EXPECT_EQ(frame->stayOnTopToggle->GetId(), 1);
    EXPECT_EQ(frame->selfExtractToggle->GetLabel(), toWx(kSelfExtractToggle));
    EXPECT_EQ(frame->stayOnTopToggle->GetLabel(), toWx(kStayOnTopToggle));
    EXPECT_FALSE(frame->selfExtractToggle->GetValue());
    EXPECT_FALSE(frame->stayOnTopToggle->GetValue());
    EXPECT_EQ(frame->dropLabel->GetLabel(), toWx(kDropHere));
    EXPECT_EQ(frame->versionLabel->GetLabel(), toWx(kVersionLabel));
    EXPECT_EQ(frame->dropLabel->GetForegroundColour(), wxColour(192, 192, 192));
    EXPECT_EQ(frame->versionLabel->GetForegroundColour(), wxColour(192, 192, 192));
    EXPECT_EQ(frame->outerPanel->GetBackgroundColour(), wxColour(240, 240, 240));

    // The option buttons share the bottom row below the panel, side by side
    // across the whole width (how it is shared depends on the theme's
    // minimum button widths).
    frame->Show();
    frame->Layout();
    const wxRect left = frame->selfExtractToggle->GetRect();
    const wxRect right = frame->stayOnTopToggle->GetRect();
    EXPECT_EQ(left.y, right.y);
    EXPECT_GT(left.y, frame->outerPanel->GetRect().GetBottom());
    EXPECT_EQ(left.x, 0);
    EXPECT_EQ(right.x, left.GetRight() + 1);
    EXPECT_EQ(right.GetRight(), frame->GetClientSize().x - 1);
    EXPECT_EQ(left.GetBottom(), frame->GetClientSize().y - 1);
    // Each label whole (GTK's padding cut 常に最前面に表示 off). GTK cuts a
    // label when its button gets less than its best size; a Windows button
    // asks for wide margins it does not need and draws its label whole while
    // it fits inside the border.
    for (wxToggleButton* toggle : {frame->selfExtractToggle, frame->stayOnTopToggle}) {
        SCOPED_TRACE(toggle->GetLabel().utf8_string());
#ifdef _WIN32
        EXPECT_GE(toggle->GetSize().x,
                  toggle->GetTextExtent(toggle->GetLabel()).x + 2 * toggle->GetCharWidth());
#else
        EXPECT_GE(toggle->GetSize().x, toggle->GetBestSize().x);
#endif
    }
    // The panel keeps a border of 3 inside the frame.
    EXPECT_EQ(frame->outerPanel->GetRect().GetTopLeft(), wxPoint(3, 3));

    frame->Destroy();
}

// The file manager hears that the drop was taken when the handler returns;
// its work comes after, from the event loop.
TEST(Simple, DropIsTakenBeforeItsWorkRuns) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    std::vector<std::vector<std::u16string>> built;
    frame->selfExtractToggle->SetValue(true);
    frame->session().selfExtractor = [&](otf::DesktopSession&,
                                         const std::vector<std::u16string>& paths) {
        built.push_back(paths);
    };
    sendDrop(*frame, wxT("/tmp/report.txt"));
    EXPECT_TRUE(built.empty());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(built, (std::vector<std::vector<std::u16string>>{{u"/tmp/report.txt"}}));
    frame->Destroy();
}

// Without a mouse: the drop area takes the focus, says its shortcuts, and
// Enter or Space there (like Ctrl+O) opens the file picker, Ctrl+Shift+O the
// folder picker; each cancelled, nothing else is asked.
TEST(Simple, KeyboardOpensThePickers) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    EXPECT_TRUE(frame->dropPanel->AcceptsFocusFromKeyboard());
    EXPECT_EQ(frame->dropPanel->GetToolTipText(), toWx(kDropTip));

    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const auto key = [&](int code) {
        return [frame, code] {
            wxKeyEvent event(wxEVT_KEY_DOWN);
            event.m_keyCode = code;
            event.SetEventObject(frame->dropPanel);
            frame->dropPanel->GetEventHandler()->ProcessEvent(event);
        };
    };
    const auto command = [&](int id) {
        return [frame, id] {
            wxCommandEvent event(wxEVT_MENU, id);
            event.SetEventObject(frame);
            frame->GetEventHandler()->ProcessEvent(event);
        };
    };
    const Case cases[] = {
        {"Enter", key(WXK_RETURN)},
        {"Space", key(WXK_SPACE)},
        {"files", command(Simple::PickFilesId)},
        {"folders", command(Simple::PickFoldersId)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelDialogs cancel;
        c.send();
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(cancel.cancelled, 1) << "the picker was shown and cancelled";
        EXPECT_FALSE(frame->session().busy());
    }
    frame->Destroy();
}

TEST(Simple, StayOnTopToggleReplacesTheWholeStyle) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    for (bool pressed : {true, false, true, false}) {
        frame->stayOnTopToggle->SetValue(pressed);
        wxCommandEvent click(wxEVT_TOGGLEBUTTON, Simple::StayOnTopId);
        click.SetEventObject(frame->stayOnTopToggle);
        click.SetInt(pressed);
        frame->stayOnTopToggle->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(frame->GetWindowStyleFlag(), pressed ? long(wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP)
                                                       : long(wxDEFAULT_FRAME_STYLE));
    }
    frame->Destroy();
}

// The busy cursor is up while the drop runs and gone after it, whether the
// job returns, throws, or the password question is cancelled.
TEST(Simple, BusyCursorEndsOnEveryWayOutOfADrop) {
    auto* frame = new Simple(wxT("VALLIX DT"), wxSize(400, 300));
    frame->Show();
    struct Case {
        const char* name;
        bool selfExtract;
        std::function<void()> builder;
    };
    const Case cases[] = {
        {"builder returns", true, [] {}},
        {"builder throws", true, [] { throw std::bad_alloc(); }},
        {"password question cancelled", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool busyInside = false;
        frame->selfExtractToggle->SetValue(c.selfExtract);
        frame->session().selfExtractor = [&](otf::DesktopSession&,
                                             const std::vector<std::u16string>&) {
            busyInside = otf::BusyCursor::shown();
            c.builder();
        };
        CancelDialogs cancel;
        cancel.whileShown = [&] { busyInside = otf::BusyCursor::shown(); };
        try {
            drop(*frame, wxT("report.txt"));
        } catch (const std::bad_alloc&) {
        }
        EXPECT_TRUE(busyInside);
        EXPECT_FALSE(otf::BusyCursor::shown());
        EXPECT_EQ(cancel.cancelled, c.selfExtract ? 0 : 1);
    }
    frame->Destroy();
}

// Save-as on an existing folder opens the real folder chooser; cancelled, it
// still holds the folder, which is the answer.
TEST(Prompter, SaveAsOnAFolderWithTheChooserCancelledKeepsTheFolder) {
    namespace fs = std::filesystem;
    struct SaveAsPrompter : otf::WxPrompter {
        using WxPrompter::WxPrompter;
        OverwriteAnswer askOverwrite(const std::u16string&, bool) override {
            return {otf::OverwriteChoice::SaveAs, false};
        }
    };
    const fs::path folder =
        fs::temp_directory_path() / ("vallix-window-test-" + std::to_string(wxGetProcessId()));
    fs::create_directories(folder);
    auto* frame = new Simple(wxT("VALLIX DT"), wxSize(400, 300));
    frame->Show();
    SaveAsPrompter prompter(frame);
    otf::WxReporter reporter;
    otf::DesktopSession session(prompter, reporter);
    {
        CancelDialogs cancel;
        EXPECT_EQ(session.resolveOutputPath(folder.u16string(), false), folder.u16string());
        EXPECT_EQ(cancel.cancelled, 1) << "the chooser was shown and cancelled";
    }
    frame->Destroy();
    fs::remove(folder);
}

struct DialogCase {
    const char* name;
    bool tickFirst;
    std::function<void(UpdateDlg&)> action;  // run inside the modal loop
    otf::OverwriteChoice choice;
};

void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void press(UpdateDlg& dlg, int key) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetEventObject(&dlg);
    dlg.GetEventHandler()->ProcessEvent(event);
}

TEST(UpdateDlg, EachWayOfEndingItSetsTheAnswer) {
    using otf::OverwriteChoice;
    const DialogCase cases[] = {
        {"replace", false, [](UpdateDlg& d) { click(d.replaceButton); }, OverwriteChoice::Replace},
        {"replace ticked", true, [](UpdateDlg& d) { click(d.replaceButton); },
         OverwriteChoice::Replace},
        {"cancel", false, [](UpdateDlg& d) { click(d.cancelButton); }, OverwriteChoice::Cancel},
        {"save as", false, [](UpdateDlg& d) { click(d.saveAsButton); }, OverwriteChoice::SaveAs},
        {"escape", false, [](UpdateDlg& d) { press(d, WXK_ESCAPE); }, OverwriteChoice::Cancel},
        {"escape ticked", true, [](UpdateDlg& d) { press(d, WXK_ESCAPE); },
         OverwriteChoice::Cancel},
        {"close box", true, [](UpdateDlg& d) { d.Close(); }, OverwriteChoice::Cancel},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDlg dlg(nullptr, toWx(kDesktopTitle));
        EXPECT_EQ(dlg.GetTitle(), toWx(kDesktopTitle));
        EXPECT_EQ(dlg.choice, int(OverwriteChoice::Cancel));
        EXPECT_FALSE(dlg.applyToAllCheck->IsEnabled());
        dlg.setFileName(wxT("report.txt"));
        dlg.applyToAllCheck->Enable(true);
        dlg.applyToAllCheck->SetValue(c.tickFirst);
        bool ran = false;
        dlg.CallAfter([&] {
            ran = true;
            c.action(dlg);
        });
        dlg.ShowModal();
        EXPECT_TRUE(ran);
        EXPECT_EQ(dlg.choice, int(c.choice));
        EXPECT_EQ(dlg.applyToAllCheck->GetValue(), c.tickFirst);
    }
}

TEST(UpdateDlg, TextsAndIds) {
    UpdateDlg dlg(nullptr, toWx(kDesktopTitle));
    EXPECT_EQ(dlg.fileNameLabel->GetLabel(), wxT("label_1"));
    EXPECT_EQ(dlg.messageLabel->GetLabel(), toWx(kOverwriteQuestion));
    EXPECT_EQ(dlg.applyToAllCheck->GetLabel(), toWx(kApplyToAll));
    EXPECT_FALSE(dlg.applyToAllCheck->GetValue());
    const std::pair<wxWindow*, int> ids[] = {{dlg.applyToAllCheck, 1},
                                             {dlg.replaceButton, 2},
                                             {dlg.cancelButton, 3},
                                             {dlg.saveAsButton, 4}};
    for (const auto& [control, id] : ids) EXPECT_EQ(control->GetId(), id);
    EXPECT_EQ(dlg.replaceButton->GetLabel(), toWx(kReplace));
    EXPECT_EQ(dlg.cancelButton->GetLabel(), toWx(kCancel));
    EXPECT_EQ(dlg.saveAsButton->GetLabel(), toWx(kSaveAs));
    EXPECT_EQ(dlg.GetWindowStyleFlag() & wxRESIZE_BORDER, 0);
    // A long name makes the dialog wider rather than being cut off.
    const int before = dlg.GetSize().x;
    dlg.setFileName(wxString(wxT('w'), 50) + wxT(".txt"));
    EXPECT_GT(dlg.GetSize().x, before);
    EXPECT_GE(dlg.fileNameLabel->GetSize().x, dlg.fileNameLabel->GetBestSize().x);
}

// A question the job asks from its worker thread is shown on the GUI thread
// (where the modal hook sees it) and its answer goes back to the worker.
TEST(JobRunner, WorkerQuestionsAreAskedOnTheGuiThread) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    otf::WxPrompter prompter(frame);
    otf::WxJobRunner runner(frame);
    CancelDialogs cancel;
    bool shownOnGuiThread = false;
    cancel.whileShown = [&] { shownOnGuiThread = wxThread::IsMain(); };
    std::thread::id worker;
    otf::OverwriteAnswer answer{otf::OverwriteChoice::Replace, true};
    runner.run(kDecrypting, [&](ArchiveProgress&) {
        worker = std::this_thread::get_id();
        answer = prompter.askOverwrite(u"report.txt", true);
    });
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(cancel.cancelled, 1);
    EXPECT_TRUE(shownOnGuiThread);
    EXPECT_EQ(answer.choice, otf::OverwriteChoice::Cancel);  // the dialog was cancelled
    EXPECT_FALSE(answer.applyToAll);
    frame->Destroy();
}

// Watches the runner's progress window from the GUI thread while a job runs.
class ProgressWatch : public wxTimer {
  public:
    ProgressWatch(Simple& frame, std::function<void(wxGenericProgressDialog&)> act)
        : frame_(frame), act_(std::move(act)) {
        Start(20);
    }
    ~ProgressWatch() override { Stop(); }

    std::chrono::steady_clock::duration firstSeen{};
    wxString title, message, cancelLabel;
    bool frameEnabled = false, stayOnTopEnabled = false;
    int seen = 0;

  protected:
    void Notify() override {
        wxGenericProgressDialog* window = frame_.jobRunner().progressWindow();
        if (window == nullptr || !window->IsShown()) return;
        if (seen++ == 0) firstSeen = std::chrono::steady_clock::now() - start_;
        // Let it show figures for a few refreshes first.
        if (seen != 8) return;
        title = window->GetTitle();
        message = window->GetMessage();
        if (wxWindow* cancel = window->FindWindow(wxID_CANCEL)) cancelLabel = cancel->GetLabel();
        frameEnabled = frame_.IsEnabled();
        stayOnTopEnabled = frame_.stayOnTopToggle->IsThisEnabled();
        act_(*window);
    }

  private:
    Simple& frame_;
    std::function<void(wxGenericProgressDialog&)> act_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A job that reports until it is cancelled (or gives up after a while).
bool reportUntilCancelled(ArchiveProgress& progress) {
    progress.beginJob(1'000'000'000);
    progress.beginItem(u"/work/photos/holiday.jpg");
    for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!progress.advance(1'000'000)) return true;
    }
    return false;
}

// The progress window comes after the delay, over a main window that stays
// live, says what the job does and how far it is, and each way of closing
// it cancels the job.
TEST(JobRunner, ProgressWindowAndEachWayOfCancelling) {
    struct Case {
        const char* name;
        std::function<void(wxGenericProgressDialog&)> act;
    };
    const Case cases[] = {
        {"cancel button",
         [](wxGenericProgressDialog& w) {
             auto* button = dynamic_cast<wxButton*>(w.FindWindow(wxID_CANCEL));
             ASSERT_NE(button, nullptr);
             click(button);
         }},
        {"escape",
         [](wxGenericProgressDialog& w) {
             wxKeyEvent event(wxEVT_CHAR_HOOK);
             event.m_keyCode = WXK_ESCAPE;
             event.SetEventObject(&w);
             w.GetEventHandler()->ProcessEvent(event);
         }},
        {"close box", [](wxGenericProgressDialog& w) { w.Close(); }},
    };
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressWatch watch(*frame, c.act);
        bool stopped = false;
        frame->jobRunner().run(kDecrypting,
                               [&](ArchiveProgress& p) { stopped = reportUntilCancelled(p); });
        EXPECT_TRUE(stopped);
        EXPECT_GE(watch.seen, 8);
        EXPECT_GE(watch.firstSeen, otf::kProgressWindowDelay);
        EXPECT_EQ(watch.title, wxT("VALLIX"));
        EXPECT_EQ(watch.cancelLabel, toWx(kCancel));
        EXPECT_TRUE(watch.message.StartsWith(toWx(kDecrypting) + wxT("\n"))) << watch.message;
        EXPECT_NE(watch.message.Find(wxT("holiday.jpg")), wxNOT_FOUND) << watch.message;
        EXPECT_NE(watch.message.Find(wxT(" / 953.7 MiB")), wxNOT_FOUND) << watch.message;
        EXPECT_TRUE(watch.frameEnabled);
        EXPECT_TRUE(watch.stayOnTopEnabled);
        EXPECT_EQ(frame->jobRunner().progressWindow(), nullptr);
    }
    frame->Destroy();
}

// A job shorter than the delay never shows the window.
TEST(JobRunner, ShortJobShowsNoWindow) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    ProgressWatch watch(*frame, [](wxGenericProgressDialog&) {});
    bool ran = false;
    frame->jobRunner().run(kEncrypting, [&](ArchiveProgress& p) {
        p.beginJob(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ran = p.advance(10);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(watch.seen, 0);
    frame->Destroy();
}

// A job's outcome is a box under our title, in the interface's language,
// with the text as it is (also when it looks like a format), shown once the
// caller is back in the event loop.
TEST(Reporter, ShowsTheOutcomeUnderItsOwnTitle) {
    // Each box as it is about to show (answered at once: a native box of
    // GTK has no wx modal loop to end).
    struct Boxes : wxModalDialogHook {
        std::vector<std::pair<wxString, wxString>> shown;  // (title, message)
        int Enter(wxDialog* dialog) override {
            auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
            shown.emplace_back(dialog->GetTitle(), box ? box->GetMessage() : wxString("?"));
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}
    } boxes;
    boxes.Register();
    otf::WxReporter reporter;
    reporter.report(kEncrypted);
    reporter.report(u"100%s %d");
    EXPECT_TRUE(boxes.shown.empty()) << "not inside the caller";
    wxTheApp->ProcessPendingEvents();
    boxes.Unregister();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].first, toWx(kResultCaption));
    EXPECT_EQ(boxes.shown[0].second, toWx(kEncrypted));
    EXPECT_EQ(boxes.shown[1].second, wxT("100%s %d"));
}

// The password question's buttons carry our texts, not the toolkit's stock
// labels (English on Windows in the Japanese interface).
TEST(Prompter, PasswordQuestionButtonsSpeakTheInterfaceLanguage) {
    auto* frame = new Simple(toWx(kDesktopTitle), wxSize(400, 300));
    frame->Show();
    otf::WxPrompter prompter(frame);
    wxString ok, cancelLabel, title;
    CancelDialogs cancel;
    cancel.whileShown = [&] {
        wxDialog* dialog = cancel.shown();
        title = dialog->GetTitle();
        if (auto* b = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK))) ok = b->GetLabel();
        if (auto* b = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL)))
            cancelLabel = b->GetLabel();
    };
    EXPECT_FALSE(prompter.enterPassword(kAskNewPassword, kPasswordCaption, u"").has_value());
    EXPECT_EQ(cancel.cancelled, 1);
    EXPECT_EQ(title, toWx(kPasswordCaption));
    EXPECT_EQ(ok, toWx(kOk));
    EXPECT_EQ(cancelLabel, toWx(kCancel));
    frame->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases (ctest's discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
#ifndef _WIN32
    // GTK's folder chooser saves its settings; there is no dconf service under Xvfb.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
#endif
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "window_test: cannot start the GUI (no display?)\n");
        return 1;
    }
    // Errors on stderr, never as message boxes that would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
