// Ctrl-C, SIGTERM, a closed terminal (SIGHUP, a console close on Windows),
// a reader gone from a pipe (SIGPIPE) and every other signal that would end
// the process without a fault (SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, ...) as a
// request to stop: the handler
// only raises a flag that long jobs poll between blocks, so that they can
// end cleanly instead of dying with half-written files.
#pragma once

namespace otf {

// Installs the handler once; later calls do nothing.
void installInterruptHandler();
bool interruptRequested();
// Raises the flag as the handler would (tests).
void requestInterrupt();
// The program has ended its job and removed its temporary files. Windows
// ends a process as soon as its handler for a closed console window
// returns, so that handler waits for this (a few seconds at most).
void interruptHandled();

#ifdef _WIN32
// The console handler, as the system calls it (tests).
int handleConsoleEvent(unsigned long type);
#endif

}  // namespace otf
