// Ctrl-C (and a console close on Windows) as a request to stop: the handler
// only raises a flag that long jobs poll between blocks, so that they can
// end cleanly instead of dying with half-written files.
#pragma once

namespace otf {

// Installs the handler once; later calls do nothing.
void installInterruptHandler();
bool interruptRequested();
// Raises the flag as the handler would (tests).
void requestInterrupt();

}  // namespace otf
