// The extraction run shared by the desktop program and the stand-alone
// decryptor: every entry of an archive restored below one folder, each
// target passing through the program's own overwrite question.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "archive/archive.h"

namespace otf {

enum class Outcome { None = 0, Extracted = 1, Failed = 2, AllSkipped = 3, PartlySkipped = 4 };

enum class OverwriteChoice : std::uint8_t { Replace = 0, Cancel = 1, SaveAs = 2 };

enum class ExtractionEvent { FileExtracted, EntrySkipped, FolderCreated, Failure };

// What a restore found at a target, looked at through the held handle of
// its folder (a link is Other); Unknown leaves the rule to look by path.
enum class TargetFound : std::uint8_t { Unknown, Nothing, Folder, Other };

// The outcome after `event` when the run stood at `current`. A failure stays
// a failure whatever follows.
Outcome nextOutcome(Outcome current, ExtractionEvent event);

// Each program answers with its own dialogs.
class OutputPathResolver {
  public:
    virtual ~OutputPathResolver() = default;
    // The path to write `target` to, or "" to skip the entry.
    // `moreThanOneEntry` enables the apply-to-all choice.
    virtual std::u16string resolveOutputPath(const std::u16string& target,
                                             bool moreThanOneEntry) = 0;
    // Whether the path last returned may replace what is found there when
    // the entry is written: an answer of replace. Otherwise it is written
    // only while the name is free, and a file that appeared there since the
    // question is kept (the entry counts as skipped).
    virtual bool mayReplace() const { return true; }
    // Told of each file once it is in place under its final name (native
    // form): what the archive gives its files beyond their bytes, such as
    // Windows' zone mark (archive/zone_mark.h), goes there.
    virtual void fileRestored(const std::u16string& nativePath) { (void)nativePath; }
    // The question of a restore, which says what is at `target`: the answer
    // rests on what the run's own handle saw, never on the path looked up
    // again.
    virtual std::u16string resolveRestorePath(const std::u16string& target, bool moreThanOneEntry,
                                              TargetFound found) {
        (void)found;
        return resolveOutputPath(target, moreThanOneEntry);
    }
    // Whether the answer last given was "the next free name beside the
    // target" ("name (N).ext", folders "name (N)"), given as `target` itself:
    // the restore picks the name through the folder's handle when it writes
    // the entry and tells it through `savedAs`.
    virtual bool wantsFreeName() const { return false; }
    virtual void savedAs(const std::u16string& target, const std::u16string& written) {
        (void)target;
        (void)written;
    }
};

struct ExtractionResult {
    ExtractionResult(Outcome outcome = Outcome::None, ArchiveError error = ArchiveError::None)
        : outcome(outcome), error(error) {}

    Outcome outcome = Outcome::None;
    ArchiveError error = ArchiveError::None;  // why, for Failed (the first cause)
    // The first entry that failed, as a path below the destination in the
    // system's form ("" when the run failed as a whole), and the system's
    // code for why (errno, GetLastError; 0 when the system had no part in
    // it: a damaged entry, a name this system refuses).
    std::u16string failedPath;
    int systemError = 0;
};

// Opens the archive on `input` with `password` and restores every entry below
// `destinationFolder` (no trailing separator; "" is refused). Fails at once
// when the archive does not open or holds no entry. An entry that cannot be
// restored (a damaged one, a name this system cannot create, a link or a file
// where its folder should be) fails with everything below it, and the run goes
// on with the rest and ends Failed. Folders are entered and created without
// following links, so nothing is written outside `destinationFolder` but where
// the resolver chose. A folder saved under another path carries that whole
// path to everything inside it. A cancel through `progress` ends the run;
// the entry in progress is discarded. `threads` is Archive::setThreadCount's
// (0: one per usable processor); the result is the same for every count.
ExtractionResult extractArchive(std::istream& input, const std::u16string& password,
                                const std::u16string& destinationFolder,
                                OutputPathResolver& resolver, ArchiveProgress* progress = nullptr,
                                unsigned threads = 0);

}  // namespace otf
