// The decryptor's windows on Win32: dialog resources 102, 103 and 104 (the
// progress window), the shell folder browser, the save-file common dialog and
// message boxes.
#include "decryptor/dialogs.h"

#include <windows.h>
// After windows.h, which they rely on.
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>

#include "archive/file_path.h"
#include "decryptor/resource_ids.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

// Copies `text` into a 260-unit shell buffer; a path that does not fit
// leaves it empty (the dialog then starts without a proposal).
void fillBuffer(wchar_t (&buffer)[MAX_PATH], const std::u16string& text) {
    buffer[0] = L'\0';
    if (text.size() < MAX_PATH) std::wcscpy(buffer, wide(text));
}

// Centre on the desktop, clamped into it, and set the program's caption.
void centreAndCaption(HWND dialog) {
    RECT desktop{}, own{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &own);
    LONG x = (desktop.left + desktop.right) / 2 - (own.right - own.left) / 2;
    LONG y = (desktop.top + desktop.bottom) / 2 - (own.bottom - own.top) / 2;
    if (x < desktop.left) x = desktop.left;
    if (x > desktop.right) x = desktop.right;
    if (y < desktop.top) y = desktop.top;
    if (y > desktop.bottom) y = desktop.bottom;
    SetWindowTextW(dialog, wide(ui(kDecryptorCaption)));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Handed to dialog 103 when it opens; its answer comes back in it.
struct DialogParameter {
    const std::u16string* target;
    bool moreThanOneEntry;
    DecryptorDialogs::OverwriteAnswer answer;
};

wchar_t passwordBuffer[kMaxDecryptorPassword + 1];

int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// Dialog 104 of a running job, with what it shows now (set only on change,
// so that the texts do not flicker).
struct ProgressWindow {
    BackgroundJob& job;
    std::u16string item, figures;
    int permille = -1;
};

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMilliseconds = 100;

void refresh(HWND dialog, ProgressWindow& window) {
    const JobProgress::Snapshot snapshot = window.job.progress().snapshot();
    ProgressLines lines = progressLines(snapshot);
    if (lines.item != window.item) {
        window.item = std::move(lines.item);
        SetDlgItemTextW(dialog, IDC_PROGRESS_ITEM, wide(window.item));
    }
    if (lines.figures != window.figures) {
        window.figures = std::move(lines.figures);
        SetDlgItemTextW(dialog, IDC_PROGRESS_FIGURES, wide(window.figures));
    }
    if (snapshot.permille() != window.permille) {
        window.permille = snapshot.permille();
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS,
                            static_cast<WPARAM>(window.permille), 0);
    }
}

}  // namespace

// Dialog 104, modeless and hidden until the job is due to show it. Its
// button is IDCANCEL, so Esc and the close box act as it.
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            centreAndCaption(dialog);
            SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
            SetTimer(dialog, kRefreshTimer, kRefreshMilliseconds, nullptr);
            return FALSE;
        case WM_TIMER:
            if (wParam != kRefreshTimer || window == nullptr) break;
            if (IsWindowVisible(dialog)) {
                refresh(dialog, *window);
            } else if (window->job.windowDue()) {
                refresh(dialog, *window);
                ShowWindow(dialog, SW_SHOW);
                SendMessageW(dialog, WM_NEXTDLGCTL,
                             reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)), TRUE);
            }
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL || window == nullptr) break;
            // The job stops at its next report; the window stays until then.
            window->job.progress().cancel();
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
        case WM_CLOSE:
            if (window != nullptr) window->job.progress().cancel();
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            centreAndCaption(dialog);
            return TRUE;  // the system sets the focus
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    GetDlgItemTextW(dialog, IDC_PASSWORD, passwordBuffer,
                                    static_cast<int>(kMaxDecryptorPassword + 1));
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:  // also Esc and the close box
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

INT_PTR CALLBACK overwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* parameter = reinterpret_cast<DialogParameter*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            parameter = reinterpret_cast<DialogParameter*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            centreAndCaption(dialog);
            SetDlgItemTextW(dialog, IDC_TARGET, wide(*parameter->target));
            if (!parameter->moreThanOneEntry)
                EnableWindow(GetDlgItem(dialog, IDC_APPLY_TO_ALL), FALSE);
            return FALSE;
        case WM_COMMAND: {
            WORD id = LOWORD(wParam);
            OverwriteChoice choice;
            switch (id) {
                case IDC_REPLACE:
                    choice = OverwriteChoice::Replace;
                    break;
                case IDC_CANCEL_ENTRY:
                case IDCANCEL:  // Esc and the close box act as the button
                    choice = OverwriteChoice::Cancel;
                    id = IDC_CANCEL_ENTRY;
                    break;
                case IDC_SAVE_AS:
                    choice = OverwriteChoice::SaveAs;
                    break;
                default:
                    return FALSE;
            }
            parameter->answer.choice = choice;
            parameter->answer.applyToAll =
                IsDlgButtonChecked(dialog, IDC_APPLY_TO_ALL) == BST_CHECKED;
            EndDialog(dialog, id);
            return TRUE;
        }
    }
    return FALSE;
}

void browseForFolder(const std::u16string& folder, wchar_t (&buffer)[MAX_PATH]) {
    fillBuffer(buffer, FilePath(folder).nativeName());
    BROWSEINFOW info{};
    info.hwndOwner = nullptr;
    info.pidlRoot = nullptr;
    info.pszDisplayName = buffer;
    info.lpszTitle = wide(ui(kChooseFolder));
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = browseCallback;
    std::wstring start(buffer);
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    buffer[0] = L'\0';
    if (!chosen) return;
    if (!SHGetPathFromIDListW(chosen, buffer)) buffer[0] = L'\0';
    CoTaskMemFree(chosen);
}

void askSaveFileName(const std::u16string& file, wchar_t (&buffer)[MAX_PATH]) {
    FilePath path(file);
    fillBuffer(buffer, path.nativeName());
    std::u16string extension = path.extension();
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    // Name and pattern, each ended by a zero, and a zero after the last pair.
    const std::u16string filter = std::u16string(ui(kAllFilesFilter)) + u'\0' + u"*.*" + u'\0';
    ofn.lpstrFilter = wide(filter);
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = extension.empty() ? nullptr : wide(extension);
    ofn.lpstrTitle = wide(ui(kSaveFileTitle));
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) buffer[0] = L'\0';
}

namespace {

class Win32Dialogs : public DecryptorDialogs {
  public:
    explicit Win32Dialogs(HINSTANCE instance) : instance_(instance) {}

    bool askPassword(std::u16string& password) override {
        passwordBuffer[0] = L'\0';
        INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_PASSWORD), nullptr,
                                         passwordDialogProc, 0);
        if (result != IDOK) return false;
        password = fromWide(passwordBuffer);
        SecureZeroMemory(passwordBuffer, sizeof passwordBuffer);
        return true;
    }

    OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override {
        DialogParameter parameter{&target, moreThanOneEntry, {}};
        INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_OVERWRITE), owner(),
                                         overwriteDialogProc, reinterpret_cast<LPARAM>(&parameter));
        if (result <= 0) return {OverwriteChoice::Cancel, false};  // the dialog could not open
        return parameter.answer;
    }

    std::u16string browseForFolder(const std::u16string& folder) override {
        wchar_t buffer[MAX_PATH];
        otf::browseForFolder(folder, buffer);
        return fromWide(buffer);
    }

    std::u16string askSaveFileName(const std::u16string& file) override {
        wchar_t buffer[MAX_PATH];
        otf::askSaveFileName(file, buffer);
        return fromWide(buffer);
    }

    void showMessage(const std::u16string& text) override {
        MessageBoxW(nullptr, wide(text), wide(ui(kDecryptorCaption)), MB_OK | MB_ICONINFORMATION);
    }

    void runJob(BackgroundJob& job) override {
        HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (wake == nullptr) return runWithoutWindow(job);
        ProgressWindow window{job, {}, {}, -1};
        progress_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_PROGRESS), nullptr,
                                       progressDialogProc, reinterpret_cast<LPARAM>(&window));
        job.start([wake] { SetEvent(wake); });
        for (bool ended = false; !ended;) {
            const DWORD woken =
                MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woken != WAIT_OBJECT_0 + 1) {
                ended = job.serve();
                continue;
            }
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (progress_ != nullptr && IsDialogMessageW(progress_, &message)) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (progress_ != nullptr) DestroyWindow(progress_);
        progress_ = nullptr;
        CloseHandle(wake);
    }

  private:
    // Questions during a job open above its window once that is up; before,
    // they stand alone (a hidden owner would keep them off the taskbar).
    HWND owner() const {
        return progress_ != nullptr && IsWindowVisible(progress_) ? progress_ : nullptr;
    }

    HINSTANCE instance_;
    HWND progress_ = nullptr;
};

}  // namespace

int runDecryptor(void* instance, const char*) {
    // The new-style folder browser needs COM in this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The progress bar of dialog 104.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    Win32Dialogs dialogs(static_cast<HINSTANCE>(instance));
    int result = runDecryptor(dialogs, ResourceModule::running(instance), modulePath(instance));
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

}  // namespace otf
