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

// TEMPORARY until the library's own error and progress types arrive.
enum class ArchiveError : std::uint8_t {
    None,
    WrongPassword,
    Damaged,
    NotArchive,
    WriteFailed,
    Cancelled
};
class ArchiveProgress {
  public:
    virtual ~ArchiveProgress() = default;
    virtual void beginItem(const std::u16string& /*path*/) {}
    virtual bool advance(std::int64_t bytes) = 0;  // false stops
};
struct ExtractionResult {
    Outcome outcome;
    ArchiveError error;
};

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

}  // namespace otf::cli
