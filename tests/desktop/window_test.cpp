// The main window and the overwrite dialog as built, in a real wx
// application on a display: controls, layout facts, and how each way of
// ending the overwrite dialog sets its answer.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <functional>
#include <utility>
#include <vector>

#include "archive/extraction.h"
#include "desktop/simple.h"
#include "desktop/update_dlg.h"
#include "vallix/version.h"

namespace {

wxString utf8(const char* text) { return wxString::FromUTF8(text); }

TEST(MainWindow, ControlsAsBuilt) {
    auto* frame = new Simple(wxT("VALLIX DT"), wxSize(400, 300));
    EXPECT_EQ(frame->GetTitle(), wxT("VALLIX DT"));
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
    EXPECT_EQ(frame->selfExtractToggle->GetLabel(), utf8("自己解凍形式で出力"));
    EXPECT_EQ(frame->stayOnTopToggle->GetLabel(), utf8("常に最前面に表示"));
    EXPECT_FALSE(frame->selfExtractToggle->GetValue());
    EXPECT_FALSE(frame->stayOnTopToggle->GetValue());
    EXPECT_EQ(frame->dropLabel->GetLabel(), utf8("ここにファイルをドロップ"));
    EXPECT_EQ(frame->versionLabel->GetLabel(), wxT("Ver." VALLIX_VERSION_TEXT));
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
    // The panel keeps a border of 3 inside the frame.
    EXPECT_EQ(frame->outerPanel->GetRect().GetTopLeft(), wxPoint(3, 3));

    frame->Destroy();
}

TEST(MainWindow, StayOnTopToggleReplacesTheWholeStyle) {
    auto* frame = new Simple(wxT("VALLIX DT"), wxSize(400, 300));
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

TEST(OverwriteDialog, EachWayOfEndingItSetsTheAnswer) {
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
        UpdateDlg dlg(nullptr, wxT("VALLIX DT"));
        EXPECT_EQ(dlg.GetTitle(), wxT("VALLIX DT"));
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

TEST(OverwriteDialog, TextsAndIds) {
    UpdateDlg dlg(nullptr, wxT("VALLIX DT"));
    EXPECT_EQ(dlg.fileNameLabel->GetLabel(), wxT("label_1"));
    EXPECT_EQ(dlg.messageLabel->GetLabel(), utf8("この場所には同じ名前のファイルが既にあります。\n"
                                                 "復号化したファイルで置き換えますか？"));
    EXPECT_EQ(dlg.applyToAllCheck->GetLabel(), utf8("以降全ての処理に適用する。"));
    EXPECT_FALSE(dlg.applyToAllCheck->GetValue());
    const std::pair<wxWindow*, int> ids[] = {{dlg.applyToAllCheck, 1},
                                             {dlg.replaceButton, 2},
                                             {dlg.cancelButton, 3},
                                             {dlg.saveAsButton, 4}};
    for (const auto& [control, id] : ids) EXPECT_EQ(control->GetId(), id);
    EXPECT_EQ(dlg.replaceButton->GetLabel(), utf8("置換"));
    EXPECT_EQ(dlg.cancelButton->GetLabel(), utf8("キャンセル"));
    EXPECT_EQ(dlg.saveAsButton->GetLabel(), utf8("別名保存"));
    EXPECT_EQ(dlg.GetWindowStyleFlag() & wxRESIZE_BORDER, 0);
    // A long name makes the dialog wider rather than being cut off.
    const int before = dlg.GetSize().x;
    dlg.setFileName(wxString(wxT('w'), 50) + wxT(".txt"));
    EXPECT_GT(dlg.GetSize().x, before);
    EXPECT_GE(dlg.fileNameLabel->GetSize().x, dlg.fileNameLabel->GetBestSize().x);
}

// Job outcomes go to the framework's log at message level, text unchanged
// (also when it looks like a format).
TEST(Reporter, LogsAtMessageLevel) {
    struct Capture : wxLog {
        std::vector<std::pair<wxLogLevel, wxString>> records;
        void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
            records.emplace_back(level, text);
        }
    };
    auto* capture = new Capture;
    wxLog* previous = wxLog::SetActiveTarget(capture);
    otf::WxReporter reporter;
    reporter.report(u"暗号化が完了しました。");
    reporter.report(u"100%s %d");
    wxLog::FlushActive();
    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].first, wxLOG_Message);
    EXPECT_EQ(capture->records[0].second, utf8("暗号化が完了しました。"));
    EXPECT_EQ(capture->records[1].second, wxT("100%s %d"));
    wxLog::SetActiveTarget(previous);
    delete capture;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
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
