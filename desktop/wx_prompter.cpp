#include "desktop/wx_prompter.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "archive/messages.h"
#include "desktop/update_dlg.h"
#include "desktop/wx_text.h"

namespace otf {

std::optional<std::u16string> WxPrompter::enterPassword(const std::u16string& message,
                                                        const std::u16string& caption,
                                                        const std::u16string& initialValue) {
    wxTextEntryDialog dialog(parent_, toWx(message), toWx(caption), toWx(initialValue),
                             wxOK | wxCANCEL | wxCENTRE | wxTE_PASSWORD, wxDefaultPosition);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return fromWx(dialog.GetValue());
}

void WxPrompter::showMessage(const std::u16string& message, const std::u16string& caption) {
    // wxICON_NONE: without it the framework adds an information icon.
    wxMessageBox(toWx(message), toWx(caption), wxOK | wxICON_NONE, parent_);
}

void WxPrompter::showError(const std::u16string& message, const std::u16string& caption) {
    wxMessageBox(toWx(message), toWx(caption), wxOK | wxICON_ERROR, nullptr);
}

Prompter::OverwriteAnswer WxPrompter::askOverwrite(const std::u16string& fileName,
                                                   bool offerApplyToAll) {
    UpdateDlg dialog(parent_, toWx(kDesktopTitle));
    dialog.setFileName(toWx(fileName));
    dialog.applyToAllCheck->Enable(offerApplyToAll);
    dialog.ShowModal();
    OverwriteAnswer answer;
    answer.choice = static_cast<OverwriteChoice>(dialog.choice);
    answer.applyToAll = dialog.applyToAllCheck->GetValue();
    return answer;
}

std::u16string WxPrompter::chooseFolder(const std::u16string& defaultPath) {
    wxDirDialog dialog(parent_, wxEmptyString, toWx(defaultPath), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return defaultPath;
    return fromWx(dialog.GetPath());
}

std::u16string WxPrompter::chooseSaveFile(const std::u16string& folder,
                                          const std::u16string& fileName) {
    wxFileDialog dialog(parent_, wxEmptyString, toWx(folder), toWx(fileName), wxT("*.*"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::u16string();
    return fromWx(dialog.GetPath());
}

void WxReporter::report(const std::u16string& message) { wxLogMessage(wxT("%s"), toWx(message)); }

}  // namespace otf
