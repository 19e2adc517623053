#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "platform/interrupt.h"

namespace otf {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

extern "C" void onInterrupt(int) { interrupted.store(true); }

}  // namespace

void installInterruptHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocking terminal read returns, so a password
        // question ends at Ctrl-C too.
        action.sa_flags = 0;
        // A closed terminal (SIGHUP), a reader gone from a pipe (SIGPIPE; the
        // write then fails with EPIPE), Ctrl-\ (SIGQUIT), a file-size limit (SIGXFSZ;
        // the write fails with EFBIG) and every other signal whose default
        // ends the process without a fault stop the job as Ctrl-C does, so
        // that no temporary file is left behind.
        for (const int signal : {
                 SIGINT,
                 SIGTERM,
                 SIGHUP,
                 SIGPIPE,
                 SIGQUIT,
                 SIGUSR1,
                 SIGUSR2,
                 SIGALRM,
                 SIGVTALRM,
                 SIGPROF,
                 SIGXCPU,
                 SIGXFSZ,
                 SIGIO,
#ifdef SIGPWR
                 SIGPWR,
#endif
#ifdef SIGSTKFLT
                 SIGSTKFLT,
#endif
             }) {
            sigaction(signal, &action, nullptr);
        }
#ifdef SIGRTMIN
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            sigaction(signal, &action, nullptr);
#endif
        return true;
    }();
    (void)installed;
}

bool interruptRequested() { return interrupted.load(); }

void requestInterrupt() { interrupted.store(true); }

// The process is not ended behind the program's back here.
void interruptHandled() {}

}  // namespace otf
