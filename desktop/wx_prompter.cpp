#include "desktop/wx_prompter.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <exception>
#include <functional>
#include <future>
#include <utility>

#include "desktop/accessible.h"
#include "desktop/update_dlg.h"
#include "desktop/wx_text.h"
#include "texts/ui_texts.h"

namespace otf {
namespace {

// The typed password leaves the dialog only as a SecretText; the dialog's
// own copy is wiped with it. (What the toolkit's text control keeps is its
// own: GTK zeroes a password entry's buffer when it frees it.)
class PasswordDialog : public wxTextEntryDialog {
  public:
    PasswordDialog(wxWindow* parent, const wxString& message, const wxString& caption,
                   const wxString& value)
        : wxTextEntryDialog(parent, message, caption, value,
                            wxOK | wxCANCEL | wxCENTRE | wxTE_PASSWORD) {
        // Our texts, not the toolkit's stock labels: wxMSW's are English
        // whatever the interface language.
        for (const auto& [id, text] : {std::pair{wxID_OK, kOk}, std::pair{wxID_CANCEL, kCancel}}) {
            if (auto* button = dynamic_cast<wxButton*>(FindWindow(id)))
                button->SetLabel(toWx(ui(text)));
        }
        Fit();
        // A screen reader names the field by the question, not "text".
        describeForAssistiveTech(*this, caption, AccessibleRole::Dialog);
        describeForAssistiveTech(*m_textctrl, message.BeforeFirst(wxT('\n')),
                                 AccessibleRole::PasswordText);
    }
    ~PasswordDialog() override { wipe(m_value); }
    SecretText take() { return takeSecret(m_value); }
};

// Runs `ask` on the GUI thread and waits for its answer: a job asks from its
// worker thread, and only the GUI thread may show windows. The GUI thread
// meanwhile waits for the job in an event loop, which runs this.
template <typename Answer>
Answer onGuiThread(const std::function<Answer()>& ask) {
    if (wxThread::IsMain()) return ask();
    std::promise<Answer> promise;
    std::future<Answer> answer = promise.get_future();
    wxTheApp->CallAfter([&promise, &ask] {
        try {
            promise.set_value(ask());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return answer.get();
}

}  // namespace

std::optional<SecretText> WxPrompter::enterPassword(const std::u16string& message,
                                                    const std::u16string& caption,
                                                    const std::u16string& initialValue) {
    return onGuiThread<std::optional<SecretText>>(
        [&] { return askPassword(message, caption, initialValue); });
}

void WxPrompter::showMessage(const std::u16string& message, const std::u16string& caption) {
    onGuiThread<bool>([&] {
        // wxICON_NONE: without it the framework adds an information icon.
        wxMessageBox(toWx(message), toWx(caption), wxOK | wxICON_NONE, parent_);
        return true;
    });
}

void WxPrompter::showError(const std::u16string& message, const std::u16string& caption) {
    onGuiThread<bool>([&] {
        wxMessageBox(toWx(message), toWx(caption), wxOK | wxICON_ERROR, nullptr);
        return true;
    });
}

Prompter::OverwriteAnswer WxPrompter::askOverwrite(const std::u16string& fileName,
                                                   bool offerApplyToAll) {
    return onGuiThread<OverwriteAnswer>([&] { return overwriteDialog(fileName, offerApplyToAll); });
}

std::u16string WxPrompter::chooseFolder(const std::u16string& defaultPath) {
    return onGuiThread<std::u16string>([&] { return folderDialog(defaultPath); });
}

std::u16string WxPrompter::chooseSaveFile(const std::u16string& folder,
                                          const std::u16string& fileName) {
    return onGuiThread<std::u16string>([&] { return saveDialog(folder, fileName); });
}

std::optional<SecretText> WxPrompter::askPassword(const std::u16string& message,
                                                  const std::u16string& caption,
                                                  const std::u16string& initialValue) {
    wxString initial;
    secretToWx(initialValue, initial);
    PasswordDialog dialog(parent_, toWx(message), toWx(caption), initial);
    wipe(initial);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.take();
}

Prompter::OverwriteAnswer WxPrompter::overwriteDialog(const std::u16string& fileName,
                                                      bool offerApplyToAll) {
    UpdateDlg dialog(parent_, toWx(ui(kDesktopTitle)));
    dialog.setFileName(toWx(fileName));
    dialog.applyToAllCheck->Enable(offerApplyToAll);
    dialog.ShowModal();
    OverwriteAnswer answer;
    answer.choice = static_cast<OverwriteChoice>(dialog.choice);
    answer.applyToAll = dialog.applyToAllCheck->GetValue();
    return answer;
}

std::u16string WxPrompter::folderDialog(const std::u16string& defaultPath) {
    wxDirDialog dialog(parent_, wxEmptyString, toWx(defaultPath), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return defaultPath;
    return fromWx(dialog.GetPath());
}

std::u16string WxPrompter::saveDialog(const std::u16string& folder,
                                      const std::u16string& fileName) {
    wxFileDialog dialog(parent_, wxEmptyString, toWx(folder), toWx(fileName), wxT("*.*"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::u16string();
    return fromWx(dialog.GetPath());
}

std::vector<std::u16string> WxPrompter::chooseItems(bool folders) {
    return onGuiThread<std::vector<std::u16string>>([&] { return itemsDialog(folders); });
}

std::vector<std::u16string> WxPrompter::itemsDialog(bool folders) {
    if (pickFrom_.empty()) pickFrom_ = wxGetHomeDir();
    wxArrayString chosen;
    if (folders) {
        wxDirDialog dialog(parent_, toWx(ui(kPickFolderTitle)), pickFrom_,
                           wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | wxDD_MULTIPLE);
        if (dialog.ShowModal() == wxID_OK) dialog.GetPaths(chosen);
    } else {
        wxFileDialog dialog(parent_, toWx(ui(kPickFilesTitle)), pickFrom_, wxEmptyString,
                            wxFileSelectorDefaultWildcardStr,
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
        if (dialog.ShowModal() == wxID_OK) dialog.GetPaths(chosen);
    }
    if (!chosen.empty()) pickFrom_ = wxFileName(chosen[0]).GetPath();
    std::vector<std::u16string> paths;
    for (const wxString& path : chosen) paths.push_back(fromWx(path));
    return paths;
}

// Shown once the caller is back in the event loop, as wx's log would show
// it, but under our own title: the log's "<program> Information" is English
// in every interface language.
void WxReporter::report(const std::u16string& message) {
    const wxString text = toWx(message);
    const wxString caption = toWx(ui(kResultCaption));
    wxTheApp->CallAfter([text, caption] {
        wxMessageBox(text, caption, wxOK | wxICON_INFORMATION, wxTheApp->GetTopWindow());
    });
}

}  // namespace otf
