// vallix_win's entry point on POSIX: GTK for the dialogs, no command line.
#include <gtk/gtk.h>

#include <cstdio>

#include "archive/messages.h"
#include "decryptor/dialogs.h"
#include "platform/console.h"
#include "platform/secret.h"

int main(int argc, char** argv) {
    otf::forbidCoreDumps();  // it holds a password
    // Without its dialogs nothing can be restored: say so and fail, so that a
    // caller does not take the run for a success.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("vallix_win: no display to show its dialogs on\n", stderr);
        return 1;
    }
    otf::chooseUiLanguage(otf::userPrefersJapanese());
    return otf::runDecryptor(nullptr, argv[0]);
}
