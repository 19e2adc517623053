// vallix list: the entries of an archive, as text columns or as JSON.
#include <cstdio>

#include "archive/file_path.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/iso_time.h"
#include "cli/json.h"
#include "cli/open_archive.h"
#include "platform/console.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// One entry as list prints it.
struct Listed {
    std::string path;  // UTF-8, "/" separators
    const char* kind;
    bool hasSize;
    bool hasTime;
    std::int64_t size;
    std::int64_t modified;
};

// The entry's path with "/" separators, relative to wherever the archive is
// restored: the drive-root alias (a top-level entry with an empty name) adds
// no leading "/".
std::u16string relativePath(const Archive& archive) {
    std::u16string path = FilePath::toSlashes(archive.currentEntryPath());
    const std::size_t start = path.find_first_not_of(u'/');
    path.erase(0, start == std::u16string::npos ? path.size() : start);
    return path;
}

Listed listed(const Archive& archive, bool json) {
    const ArchiveEntry& entry = archive.currentEntry();
    // JSON escapes control characters itself; text shows them as escapes.
    const std::u16string path = relativePath(archive);
    return {toUtf8(json ? path : shownName(path)),
            entry.isFolder ? "folder" : "file",
            !entry.isFolder && entry.sourceSize >= 0,
            entry.modifiedTime != -1,
            entry.sourceSize,
            entry.modifiedTime};
}

std::string jsonLine(const Listed& entry) {
    return "  {\"path\": " + jsonString(entry.path) + ", \"kind\": \"" + entry.kind +
           "\", \"size\": " + (entry.hasSize ? std::to_string(entry.size) : "null") +
           ", \"modified\": " + (entry.hasTime ? "\"" + isoTime(entry.modified) + "\"" : "null") +
           "}";
}

std::string textLine(const Listed& entry) {
    char line[96];
    std::snprintf(line, sizeof line, "%-6s %12s  %-20s  ", entry.kind,
                  entry.hasSize ? std::to_string(entry.size).c_str() : "-",
                  entry.hasTime ? isoTime(entry.modified).c_str() : "-");
    return line + entry.path + "\n";
}

}  // namespace

ExitStatus listCommand(const Options& options) {
    OpenedArchive opened;
    const ExitStatus status = openArchive(options, opened);
    if (status != ExitStatus::Ok) return status;

    // Written as it goes, a piece at a time: a table of a million entries
    // never becomes one text. The version of the JSON layout rises with a
    // change that breaks a reader.
    std::string out = options.json ? "{\"version\": 1, \"entries\": [" : "";
    int writeError = -1;  // the system's reason once a write failed
    const auto flush = [&](std::size_t atLeast) {
        if (out.size() < atLeast) return;
        if (writeError < 0 && !writeText(StdStream::Output, fromUtf8(out)))
            writeError = lastSystemError();
        out.clear();
    };
    bool first = true;
    while (opened.archive->nextEntry()) {
        const Listed entry = listed(*opened.archive, options.json);
        if (options.json) {
            out += (first ? "\n" : ",\n") + jsonLine(entry);
        } else {
            out += textLine(entry);
        }
        first = false;
        flush(1 << 16);
    }
    if (options.json) out += first ? "]}\n" : "\n]}\n";
    flush(0);
    // A listing that did not reach its reader (a full disk, a closed pipe) is
    // no listing.
    if (writeError >= 0) {
        complain(withReason(text(Text::OutputUnwritable), writeError));
        return ExitStatus::Incomplete;
    }
    return ExitStatus::Ok;
}

}  // namespace otf::cli
