// Where vallix meets the archive library's error and progress reports: the
// only file that knows their shape.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "cli/exit_status.h"
#include "cli/texts.h"

namespace otf::cli {

// Why the last open, add or extraction of `archive` failed.
ArchiveError errorOf(const Archive& archive);
// Reports of `archive`'s work go to `progress` (null: none).
void attachProgress(Archive& archive, ArchiveProgress* progress);
ExtractionResult extract(std::istream& input, const std::u16string& password,
                         const std::u16string& destinationFolder, OutputPathResolver& resolver,
                         ArchiveProgress* progress);

// The exit status for an error, and its message naming `path`.
ExitStatus exitStatusFor(ArchiveError error);
std::u16string messageFor(ArchiveError error, const std::u16string& path);
// What the user can do about it; empty when nothing is worth saying.
std::u16string hintFor(ArchiveError error);
// Why an item was left out of a new archive, naming it.
std::u16string messageFor(ItemProblem problem, const std::u16string& path);

}  // namespace otf::cli
