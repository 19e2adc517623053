// Temporary files: uniquely named, created empty and exclusively.
#pragma once

#include <string>

namespace otf {

// The name prefix of every temporary file the two programs make, so a stray
// one is recognisable.
inline constexpr char16_t kTempFilePrefix[] = u"vx";

// A new empty file in the user's temporary folder (Windows: GetTempPathW +
// GetTempFileNameW; POSIX: $TMPDIR or /tmp, mode 0600). Empty on failure.
std::u16string makeTempFileName();

// A new empty folder in the user's temporary folder that only the user may
// enter (POSIX: mode 0700), named with the same prefix. Empty on failure.
std::u16string makeTempFolder();

// Deletes a file; false when it could not be deleted (or was not there).
bool deleteFile(const std::u16string& path);
// Deletes an empty folder; false when it could not be deleted.
bool deleteEmptyFolder(const std::u16string& path);

}  // namespace otf
