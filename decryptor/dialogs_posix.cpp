// The decryptor's windows in GTK 3: the three dialogs laid out as on Windows
// (dialog units scaled by the font, as the Windows dialog manager does), the
// GTK folder and save choosers, and message boxes.
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/file_path.h"
#include "decryptor/dialogs.h"
#include "decryptor/resource_ids.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace otf {
namespace {

std::string utf8(std::u16string_view s) { return toUtf8(s); }

// Dialog units in pixels: horizontal = average character width / 4,
// vertical = font height / 8, measured on the dialog's font.
struct DialogUnits {
    double x = 1.5;
    double y = 1.625;
};

DialogUnits measureUnits(GtkWidget* widget) {
    DialogUnits units;
    PangoLayout* layout = gtk_widget_create_pango_layout(
        widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    if (width > 0 && height > 0) {
        units.x = (width / 52.0) / 4.0;
        units.y = height / 8.0;
    }
    return units;
}

// Places `child` at a rectangle given in dialog units.
void place(GtkFixed* fixed, const DialogUnits& u, GtkWidget* child, int x, int y, int w, int h) {
    gtk_widget_set_size_request(child, static_cast<int>(w * u.x), static_cast<int>(h * u.y));
    gtk_fixed_put(fixed, child, static_cast<int>(x * u.x), static_cast<int>(y * u.y));
}

GtkWidget* label(std::u16string_view text) {
    GtkWidget* l = gtk_label_new(utf8(text).c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(l), 0.0f);
    return l;
}

// Tab order as in the dialog resources (the order the controls were put in),
// not GTK's top-to-bottom order of positions.
gboolean focusInOrder(GtkWidget* container, GtkDirectionType direction, gpointer) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    std::vector<GtkWidget*> chain;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* w = GTK_WIDGET(c->data);
        if (gtk_widget_get_can_focus(w) && gtk_widget_is_sensitive(w)) chain.push_back(w);
    }
    g_list_free(children);
    if (chain.empty()) return FALSE;
    GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(container));
    std::size_t at = chain.size();
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i] == current) at = i;
    std::size_t next;
    if (at == chain.size())
        next = direction == GTK_DIR_TAB_FORWARD ? 0 : chain.size() - 1;
    else if (direction == GTK_DIR_TAB_FORWARD)
        next = (at + 1) % chain.size();
    else
        next = (at + chain.size() - 1) % chain.size();
    gtk_widget_grab_focus(chain[next]);
    return TRUE;
}

// The progress window of the running job, while it is up: what a question
// during the job opens above.
GtkWidget* progressWindow = nullptr;

void aboveProgress(GtkWidget* dialog) {
    if (progressWindow != nullptr && gtk_widget_get_visible(progressWindow))
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(progressWindow));
}

// The X window role (WM_WINDOW_ROLE) of a window with the program's caption:
// all of them share the caption, so the role is what tells them apart
// ("dialog-103", "message").
void setRole(GtkWidget* window, const std::string& role) {
    gtk_window_set_role(GTK_WINDOW(window), role.c_str());
}

// A modal, fixed-size dialog centred on the screen with the program's caption,
// for dialog resource `id`.
GtkWidget* newDialog(int id, DialogUnits& units, int w, int h, GtkFixed*& fixed) {
    GtkWidget* dialog = gtk_dialog_new();
    aboveProgress(dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), utf8(ui(kDecryptorCaption)).c_str());
    setRole(dialog, "dialog-" + std::to_string(id));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    units = measureUnits(dialog);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 0);
    fixed = GTK_FIXED(gtk_fixed_new());
    gtk_widget_set_size_request(GTK_WIDGET(fixed), static_cast<int>(w * units.x),
                                static_cast<int>(h * units.y));
    gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(fixed), TRUE, TRUE, 0);
    g_signal_connect(fixed, "focus", G_CALLBACK(focusInOrder), nullptr);
    return dialog;
}

GtkWidget* responseButton(GtkWidget* dialog, std::u16string_view text, int response) {
    GtkWidget* button = gtk_button_new_with_label(utf8(text).c_str());
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](GtkWidget* d, GtkWidget* b) {
                                 gtk_dialog_response(
                                     GTK_DIALOG(d),
                                     GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "response")));
                             }),
                             dialog);
    g_object_set_data(G_OBJECT(button), "response", GINT_TO_POINTER(response));
    return button;
}

// Lets the closed dialog vanish from the screen before the run goes on.
void finish(GtkWidget* dialog) {
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

// Dialog 102. OK gives 1, Cancel, Esc and the close box give 2.
int passwordDialogProc(std::u16string& password) {
    DialogUnits units;
    const DialogUnits* u = &units;
    GtkFixed* fixed;
    GtkWidget* dialog = newDialog(IDD_PASSWORD, units, 161, 57, fixed);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(kMaxDecryptorPassword));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* ok = responseButton(dialog, ui(kOk), 1);
    GtkWidget* cancel = responseButton(dialog, ui(kCancel), 2);
    place(fixed, *u, entry, 7, 18, 147, 14);
    place(fixed, *u, ok, 51, 36, 50, 14);
    place(fixed, *u, cancel, 104, 36, 50, 14);
    place(fixed, *u, label(ui(kEnterDecryptPassword)), 7, 7, 147, 8);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(dialog), ok);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entry);
    int result = gtk_dialog_run(GTK_DIALOG(dialog)) == 1 ? 1 : 2;
    if (result == 1) {
        password = fromUtf8(gtk_entry_get_text(GTK_ENTRY(entry)));
        if (password.size() > kMaxDecryptorPassword) password.resize(kMaxDecryptorPassword);
    }
    gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
    finish(dialog);
    return result;
}

// Dialog 103. Esc and the close box act as "キャンセル", check box included.
DecryptorDialogs::OverwriteAnswer overwriteDialogProc(const std::u16string& target,
                                                      bool moreThanOneEntry) {
    DialogUnits units;
    const DialogUnits* u = &units;
    GtkFixed* fixed;
    GtkWidget* dialog = newDialog(IDD_OVERWRITE, units, 189, 80, fixed);
    GtkWidget* replace = responseButton(dialog, ui(kReplace), IDC_REPLACE);
    GtkWidget* cancel = responseButton(dialog, ui(kCancel), IDC_CANCEL_ENTRY);
    GtkWidget* saveAs = responseButton(dialog, ui(kSaveAs), IDC_SAVE_AS);
    GtkWidget* check = gtk_check_button_new_with_label(utf8(ui(kApplyToAll)).c_str());
    GtkWidget* path = label(target);
    place(fixed, *u, replace, 13, 58, 50, 14);
    place(fixed, *u, cancel, 70, 58, 50, 14);
    place(fixed, *u, saveAs, 127, 58, 50, 14);
    place(fixed, *u, check, 73, 43, 109, 10);
    place(fixed, *u, label(ui(kOverwriteQuestion)), 7, 20, 175, 18);
    // The whole path stays readable: a long one widens the dialog.
    gtk_fixed_put(fixed, path, static_cast<int>(7 * u->x), static_cast<int>(7 * u->y));
    if (!moreThanOneEntry) gtk_widget_set_sensitive(check, FALSE);
    gtk_widget_show_all(dialog);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    DecryptorDialogs::OverwriteAnswer answer;
    answer.applyToAll = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
    answer.choice = response == IDC_REPLACE   ? OverwriteChoice::Replace
                    : response == IDC_SAVE_AS ? OverwriteChoice::SaveAs
                                              : OverwriteChoice::Cancel;
    finish(dialog);
    return answer;
}

std::u16string browseForFolder(const std::u16string& folder) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        utf8(ui(kChooseFolder)).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        utf8(ui(kCancel)).c_str(), GTK_RESPONSE_CANCEL, utf8(ui(kOk)).c_str(), GTK_RESPONSE_ACCEPT,
        nullptr);
    aboveProgress(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);  // Enter chooses
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), utf8(folder).c_str());
    std::u16string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = fromUtf8(name);
            g_free(name);
        }
    }
    finish(dialog);
    return chosen;
}

std::u16string askSaveFileName(const std::u16string& file) {
    FilePath path(file);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        utf8(ui(kSaveFileTitle)).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        utf8(ui(kCancel)).c_str(), GTK_RESPONSE_CANCEL, utf8(ui(kSave)).c_str(),
        GTK_RESPONSE_ACCEPT, nullptr);
    aboveProgress(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);  // Enter saves
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, utf8(ui(kAllFilesFilter)).c_str());
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    gtk_file_chooser_set_current_folder(chooser, utf8(path.parent()).c_str());
    gtk_file_chooser_set_current_name(chooser, utf8(path.name()).c_str());
    std::u16string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = fromUtf8(name);
            g_free(name);
        }
    }
    finish(dialog);
    // As the Windows dialog's default extension: added when the name has none.
    std::u16string extension = path.extension();
    if (!chosen.empty() && !extension.empty() && FilePath(chosen).extension().empty() &&
        FilePath(chosen).name().find(u'.') == std::u16string::npos)
        chosen += u"." + extension;
    return chosen;
}

namespace {

// Dialog 104 of a running job, with what it shows now (set only on change,
// so that nothing flickers or resizes needlessly).
struct ProgressWindow {
    explicit ProgressWindow(BackgroundJob& j) : job(j) {}
    BackgroundJob& job;
    GtkWidget* dialog = nullptr;
    GtkWidget* item = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* figures = nullptr;
    GtkWidget* cancel = nullptr;
    std::string itemText, figuresText;
    int permille = -1;
    bool ended = false;
};

constexpr guint kRefreshMilliseconds = 100;

void setLabel(GtkWidget* label, std::string& shown, std::string text) {
    if (text == shown) return;
    shown = std::move(text);
    gtk_label_set_text(GTK_LABEL(label), shown.c_str());
}

void refresh(ProgressWindow& window) {
    const JobProgress::Snapshot snapshot = window.job.progress().snapshot();
    const ProgressLines lines = progressLines(snapshot);
    setLabel(window.item, window.itemText, utf8(lines.item));
    setLabel(window.figures, window.figuresText, utf8(lines.figures));
    if (snapshot.permille() != window.permille) {
        window.permille = snapshot.permille();
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window.bar), window.permille / 1000.0);
    }
}

gboolean onRefreshTimer(gpointer data) {
    ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    if (gtk_widget_get_visible(window.dialog)) {
        refresh(window);
    } else if (window.job.windowDue()) {
        refresh(window);
        gtk_widget_show_all(window.dialog);
        gtk_widget_grab_focus(window.cancel);
    }
    return G_SOURCE_CONTINUE;
}

// The job stops at its next report; the window stays until then.
void cancelJob(ProgressWindow& window) {
    window.job.progress().cancel();
    gtk_widget_set_sensitive(window.cancel, FALSE);
}

// Dialog 104 (hidden until the job is due to show it): the job's text, the
// item, the bar, the figures and キャンセル; Esc and the close box cancel too.
void buildProgressWindow(ProgressWindow& window) {
    DialogUnits units;
    GtkFixed* fixed;
    window.dialog = newDialog(IDD_PROGRESS, units, 230, 76, fixed);
    window.item = label(u"");
    gtk_label_set_ellipsize(GTK_LABEL(window.item), PANGO_ELLIPSIZE_MIDDLE);
    window.bar = gtk_progress_bar_new();
    window.figures = label(u"");
    window.cancel = gtk_button_new_with_label(utf8(ui(kCancel)).c_str());
    place(fixed, units, label(window.job.text()), 7, 7, 216, 8);
    place(fixed, units, window.item, 7, 19, 216, 8);
    place(fixed, units, window.bar, 7, 31, 216, 10);
    place(fixed, units, window.figures, 7, 45, 216, 8);
    place(fixed, units, window.cancel, 173, 55, 50, 14);
    g_signal_connect_swapped(window.cancel, "clicked",
                             G_CALLBACK(+[](ProgressWindow* w) { cancelJob(*w); }), &window);
    // Esc reaches here too: GtkDialog turns it into a delete event.
    g_signal_connect(window.dialog, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, ProgressWindow* w) -> gboolean {
                         cancelJob(*w);
                         return TRUE;
                     }),
                     &window);
}

class GtkDialogs : public DecryptorDialogs {
  public:
    bool askPassword(std::u16string& password) override {
        return passwordDialogProc(password) == 1;
    }
    OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override {
        return overwriteDialogProc(target, moreThanOneEntry);
    }
    std::u16string browseForFolder(const std::u16string& folder) override {
        return otf::browseForFolder(folder);
    }
    std::u16string askSaveFileName(const std::u16string& file) override {
        return otf::askSaveFileName(file);
    }
    void showMessage(const std::u16string& text) override {
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                GTK_BUTTONS_OK, "%s", utf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(box), utf8(ui(kDecryptorCaption)).c_str());
        setRole(box, "message");
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
        gtk_dialog_run(GTK_DIALOG(box));
        finish(box);
    }
    void runJob(BackgroundJob& job) override {
        ProgressWindow window(job);
        buildProgressWindow(window);
        progressWindow = window.dialog;
        const guint timer = g_timeout_add(kRefreshMilliseconds, onRefreshTimer, &window);
        // The worker's wake, from its own thread: the main loop serves it.
        job.start([&window] {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* w = static_cast<ProgressWindow*>(data);
                    if (w->job.serve()) w->ended = true;
                    return G_SOURCE_REMOVE;
                },
                &window, nullptr);
        });
        while (!window.ended) gtk_main_iteration();
        g_source_remove(timer);
        progressWindow = nullptr;
        finish(window.dialog);
    }
};

}  // namespace

int runDecryptor(void*, const char* argv0) {
    GtkDialogs dialogs;
    return runDecryptor(dialogs, ResourceModule::running(), invokedPath(argv0));
}

}  // namespace otf
