#include <windows.h>

#include <string>
#include <vector>

#include "cli/vallix_cli.h"

// Unicode arguments: every name the user can type reaches the library intact.
int wmain(int argc, wchar_t** argv) {
    // The progress bar redraws its line with escape sequences.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg(argv[i]);
        args.emplace_back(arg.begin(), arg.end());
    }
    return otf::cli::runVallix(args);
}
