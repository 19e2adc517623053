#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace otf {
namespace {

std::atomic<bool> interrupted{false};

// Windows gives a closing console's handlers five seconds in all.
constexpr DWORD kCloseWaitMs = 4000;

HANDLE handledEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

}  // namespace

int handleConsoleEvent(unsigned long type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interrupted.store(true);
            return TRUE;  // handled: the job stops at its next block
        case CTRL_CLOSE_EVENT:
            // The process ends when this returns: the job stops and cleans
            // up first.
            interrupted.store(true);
            if (handledEvent() != nullptr) WaitForSingleObject(handledEvent(), kCloseWaitMs);
            return TRUE;
        default:
            return FALSE;
    }
}

namespace {

BOOL WINAPI onConsoleEvent(DWORD type) { return handleConsoleEvent(type); }

}  // namespace

void installInterruptHandler() {
    static const bool installed =
        (handledEvent(), SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0);
    (void)installed;
}

bool interruptRequested() { return interrupted.load(); }

void requestInterrupt() { interrupted.store(true); }

void interruptHandled() {
    if (handledEvent() != nullptr) SetEvent(handledEvent());
}

}  // namespace otf
