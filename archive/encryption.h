// The encrypt run shared by the desktop program and vallix: items into one
// archive at a target, which takes the target's place only when it may.
#pragma once

#include <string>
#include <vector>

#include "archive/archive.h"

namespace otf {

struct EncryptionResult {
    bool written = false;                     // the archive is at the target
    bool itemsFailed = false;                 // items were left out (named through the progress)
    bool skippedNames = false;                // items were left out for their names
    ArchiveError error = ArchiveError::None;  // WriteFailed or Cancelled: nothing written
};

// Packs `paths` into a new archive written beside `target` and moved over it
// when complete, so a failed run never costs the file that was there. When
// items fail, the others make an archive that is kept only when nothing was
// at the target before; a failed output, a cancel or nothing stored at all
// leaves no archive.
EncryptionResult encryptItems(const std::u16string& target, const std::u16string& password,
                              const std::vector<std::u16string>& paths,
                              ArchiveProgress* progress = nullptr);

}  // namespace otf
