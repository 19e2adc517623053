// vallix_win's entry point: a plain Win32 GUI program without a command line.
#include <windows.h>

#include "decryptor/dialogs.h"
#include "platform/console.h"
#include "texts/ui_texts.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The dialog resources follow the same language (1041 or 1033).
    otf::chooseUiLanguage(otf::userPrefersJapanese());
    return otf::runDecryptor(instance);
}
