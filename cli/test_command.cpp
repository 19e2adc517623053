// vallix test: every entry decrypted and inflated, nothing written.
#include <streambuf>

#include "archive/file_path.h"
#include "cli/archive_seam.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/open_archive.h"
#include "cli/progress.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// Swallows what it is given: the test command writes nothing.
class DiscardBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

ExitStatus cancelled(ProgressMeter& meter) {
    meter.clearLine();
    say(text(Text::Cancelled));
    return ExitStatus::Cancelled;
}

// Reads every entry to its end; Ok with their count, or the first failure.
ExitStatus readEntries(Archive& archive, ProgressMeter& meter, const Options& options,
                       std::size_t& count) {
    DiscardBuffer discard;
    std::ostream sink(&discard);
    while (archive.nextEntry()) {
        // Folders and empty entries report no bytes: each entry asks.
        if (!meter.keepGoing()) return cancelled(meter);
        ++count;
        const std::u16string path = FilePath::toSlashes(archive.currentEntryPath());
        meter.beginItem(path);
        if (archive.currentEntry().isFolder || archive.extractEntryData(sink)) continue;
        if (errorOf(archive) == ArchiveError::Cancelled) return cancelled(meter);
        meter.clearLine();
        complain(text(Text::DamagedEntry, {u16(options.archive) + u": " + path}));
        return ExitStatus::Damaged;
    }
    return ExitStatus::Ok;
}

}  // namespace

ExitStatus testCommand(const Options& options) {
    OpenedArchive opened;
    ExitStatus status = openArchive(options, opened);
    if (status != ExitStatus::Ok) return status;

    Archive& archive = *opened.archive;
    ProgressMeter meter(showBar(options), options.verbose, archive.payloadBytes());
    attachProgress(archive, &meter);
    std::size_t count = 0;
    status = readEntries(archive, meter, options, count);
    meter.clearLine();
    if (status != ExitStatus::Ok) return status;
    if (!options.quiet) {
        say(count == 1
                ? text(Text::IntactOne, {u16(options.archive)})
                : text(Text::Intact, {u16(options.archive), fromUtf8(std::to_string(count))}));
    }
    return ExitStatus::Ok;
}

}  // namespace otf::cli
