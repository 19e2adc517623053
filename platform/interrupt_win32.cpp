#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace otf {
namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleEvent(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            interrupted.store(true);
            return TRUE;  // handled: the job stops at its next block
        default:
            return FALSE;
    }
}

}  // namespace

void installInterruptHandler() {
    static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    (void)installed;
}

bool interruptRequested() { return interrupted.load(); }

void requestInterrupt() { interrupted.store(true); }

}  // namespace otf
