// vallix list: the entries of an archive, as text columns or as JSON.
#include <cstdio>

#include "archive/file_path.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/iso_time.h"
#include "cli/json.h"
#include "cli/open_archive.h"
#include "platform/console.h"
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

Listed listed(const Archive& archive) {
    const ArchiveEntry& entry = archive.currentEntry();
    return {toUtf8(FilePath::toSlashes(archive.currentEntryPath())),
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
    const auto flush = [&out](std::size_t atLeast) {
        if (out.size() < atLeast) return;
        writeText(StdStream::Output, fromUtf8(out));
        out.clear();
    };
    bool first = true;
    while (opened.archive->nextEntry()) {
        const Listed entry = listed(*opened.archive);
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
    return ExitStatus::Ok;
}

}  // namespace otf::cli
