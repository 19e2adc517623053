// The system's reason for the last failed file call: the platform's backends
// keep errno (GetLastError on Windows) where they report a failure, so that
// the code survives the clean-up calls made after it (a temporary file
// removed, a handle closed) and reaches the message that names the file.
#pragma once

#include <string>

namespace otf {

// Keeps errno (GetLastError) as this thread's last failure; called right
// where a backend returns its failure. A code of 0 is not kept.
void keepSystemError();
// The same for a code in hand (not 0).
void keepSystemErrorCode(int code);
// This thread's last kept code, 0 when none since `clearSystemError`.
int lastSystemError();
void clearSystemError();
// The system's own words for `code` ("No space left on device"), in its
// language; "" for 0.
std::u16string systemErrorText(int code);

}  // namespace otf
