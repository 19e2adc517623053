#include <windows.h>

#include <string>
#include <vector>

#include "cli/vallix_cli.h"
#include "platform/wide_win32.h"

// Unicode arguments: every name the user can type reaches the library intact.
int wmain(int argc, wchar_t** argv) {
    // The progress bar redraws its line with escape sequences.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(otf::fromWide(argv[i]));
    return otf::cli::runVallix(args);
}
