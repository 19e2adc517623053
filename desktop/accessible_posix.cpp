#include <gtk/gtk.h>

#include "desktop/accessible.h"

namespace otf {
namespace {

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Dialog:
            return ATK_ROLE_DIALOG;
        case AccessibleRole::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::PasswordText:
            break;
    }
    return ATK_ROLE_PASSWORD_TEXT;
}

}  // namespace

// GTK's accessible object is the one the AT-SPI bridge publishes.
void describeForAssistiveTech(wxWindow& window, const wxString& name, AccessibleRole role) {
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    if (widget == nullptr) return;
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible == nullptr) return;
    atk_object_set_name(accessible, name.utf8_str());
    atk_object_set_role(accessible, atkRole(role));
}

}  // namespace otf
