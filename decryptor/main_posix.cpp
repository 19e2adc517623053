// vallix_win's entry point on POSIX: GTK for the dialogs, no command line;
// without a display, the questions on the terminal it was started from.
#include <gtk/gtk.h>

#include <cstdio>

#include "archive/file_path.h"
#include "decryptor/dialogs.h"
#include "decryptor/terminal_dialogs.h"
#include "platform/console.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "texts/ui_texts.h"

int main(int argc, char** argv) {
    otf::forbidCoreDumps();  // it holds a password
    otf::chooseUiLanguage(otf::userPrefersJapanese());
    const std::u16string self = otf::invokedPath(argv[0]);
    if (!gtk_init_check(&argc, &argv)) {
        if (otf::hasTerminal()) {
            otf::TerminalDialogs dialogs;
            return otf::runDecryptor(dialogs, otf::ResourceModule::running(), self);
        }
        // Nothing can be restored: say so under the name the user started,
        // and fail, so that a caller does not take the run for a success.
        const std::u16string name =
            otf::FilePath(self.empty() ? otf::fromUtf8(argv[0]) : self).name();
        std::fputs(otf::toUtf8(otf::noDisplayNorTerminalMessage(name) + u"\n").c_str(), stderr);
        return 1;
    }
    return otf::runDecryptor(nullptr, argv[0]);
}
