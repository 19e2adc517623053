// The encrypt run shared by the desktop program and vallix: items into one
// archive at a target, which takes the target's place only when it may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace otf {

struct EncryptionResult {
    bool written = false;        // the archive is at the target
    bool itemsFailed = false;    // items were left out (named through the progress)
    bool skippedNames = false;   // items were left out for their names
    bool nothingStored = false;  // every item was left out: no archive, though none failed to write
    // WriteFailed, Cancelled or TooLarge (known before the first byte): nothing written
    ArchiveError error = ArchiveError::None;
    std::int64_t sourceBytes = 0;  // what the items come to (see `sourceBytes`)
    int systemError = 0;           // for WriteFailed: the system's code, 0 when none
};

// Two top-level items that would be entries of the same name; a restore
// could give only one of them its place.
struct NameClash {
    std::size_t first;   // indices into the items
    std::size_t second;  // the later one, which is left out
};
std::vector<NameClash> topLevelNameClashes(const std::vector<std::u16string>& paths);

// Packs `paths` into a new archive written beside `target` and moved over it
// when complete, so a failed run never costs the file that was there. When
// items fail, the others make an archive that is kept only when nothing was
// at the target before; a failed output, a cancel or nothing stored at all
// leaves no archive. Sources that come to more than an archive holds are
// refused before anything is written (TooLarge); a top-level item named like
// an earlier one is left out (ItemProblem::DuplicateName). Links that lead
// outside their item are left out unless `followAllLinks`.
EncryptionResult encryptItems(const std::u16string& target, const std::u16string& password,
                              const std::vector<std::u16string>& paths,
                              ArchiveProgress* progress = nullptr, bool followAllLinks = false);

}  // namespace otf
