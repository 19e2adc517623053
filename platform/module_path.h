// Where the running program's file is.
#pragma once

#include <string>

namespace otf {

// The full path of the running program (Windows: GetModuleFileNameW of
// `instance`, null for the process's .exe, at most 260 characters; POSIX: the
// target of /proc/self/exe). Empty on failure.
std::u16string modulePath(void* instance = nullptr);

// Where the user started the program: on POSIX `argv0` made absolute
// against the current folder (or found on PATH) without resolving links, so
// a program run through a link is placed beside the link; `modulePath()`
// when that fails or on Windows. Empty on failure.
std::u16string invokedPath(const char* argv0);

// Whether a file shipped with the program (the browser page) may be looked
// for above the program's folder: the prefix's share/vallix of the .deb, the
// build folders. Not on Windows, where the zip and the installer put it beside
// the program, and any user may create a folder at the top of a drive, where
// those places lead from a program unpacked there.
bool shippedFilesAboveProgram();

// The usual suffix of a self-extracting program file here: ".exe" on
// Windows, ".run" elsewhere.
std::u16string selfExtractSuffix();

}  // namespace otf
