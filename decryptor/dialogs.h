// The platform's side of vallix_win: its dialogs over the running program.
#pragma once

#include "decryptor/decryptor.h"

namespace otf {

// Runs the decryptor with the platform's dialogs (Windows: `instance` is the
// program's HINSTANCE; POSIX: unused, GTK must be initialised, and `argv0`
// tells where the user started it). Returns the exit status.
int runDecryptor(void* instance, const char* argv0 = nullptr);

}  // namespace otf
