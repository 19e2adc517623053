// Archives for the tests, made and read through the library: in memory or
// as files, with recording progress and scripted overwrite answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "archive/overwrite.h"
#include "tests/support/files.h"

namespace otf::test {

inline const std::u16string kPassword = u"secret-パス";

// Records what an archive reports while it works.
class RecordingProgress : public ArchiveProgress {
  public:
    std::vector<std::pair<std::u16string, ItemProblem>> failures;
    std::vector<std::u16string> items;
    std::int64_t bytes = 0;
    std::int64_t stopAfter = -1;  // bytes after which `advance` asks to stop
    // Items (files written, entries read) after which every report asks to stop.
    std::int64_t stopAfterItems = -1;
    std::int64_t total = -1;  // as told by beginJob
    void beginJob(std::int64_t t) override { total = t; }
    void beginItem(const std::u16string& path) override { items.push_back(path); }
    bool advance(std::int64_t n) override {
        bytes += n;
        if (stopAfterItems >= 0 && static_cast<std::int64_t>(items.size()) >= stopAfterItems) {
            return false;
        }
        return stopAfter < 0 || bytes < stopAfter;
    }
    void itemFailed(const std::u16string& path, ItemProblem problem, int) override {
        failures.emplace_back(path, problem);
    }
};

// Writes an archive of `items` in memory; `closed` receives close()'s result.
Bytes writeArchive(const std::vector<std::u16string>& items,
                   const std::u16string& password = kPassword, bool* closed = nullptr);

// Every entry path of an archive with its restored bytes (folders: nullopt),
// or nothing when it does not open. Entries that fail to extract are listed
// as "FAILED".
struct Restored {
    std::u16string path;
    bool isFolder = false;
    bool extracted = false;
    Bytes data;
};
std::optional<std::vector<Restored>> readAll(const Bytes& archive,
                                             const std::u16string& password = kPassword);

// Writes an archive file of `items` with `password`; true when complete.
bool writeArchive(const fs::path& archive, const std::u16string& password,
                  const std::vector<fs::path>& items);

// The overwrite question's answers as a dialog gives them; the flag is the
// apply-to-all box.
constexpr OverwriteAnswer kReplaceAnswer{OverwriteChoice::Replace, false};
constexpr OverwriteAnswer kReplaceAllAnswer{OverwriteChoice::Replace, true};
constexpr OverwriteAnswer kCancelAnswer{OverwriteChoice::Cancel, false};
constexpr OverwriteAnswer kCancelAllAnswer{OverwriteChoice::Cancel, true};
constexpr OverwriteAnswer kSaveAsAnswer{OverwriteChoice::SaveAs, false};
constexpr OverwriteAnswer kSaveAsTickedAnswer{OverwriteChoice::SaveAs, true};

// Answers every question with the target, except where a scripted answer for
// the path's last component is given ("" skips).
class ScriptedResolver : public OutputPathResolver {
  public:
    std::map<std::u16string, std::u16string> answers;
    std::vector<std::u16string> asked;
    std::vector<bool> flags;
    // What `mayReplace` says for every answer.
    bool replaces = true;
    // Runs after each answer (the target, the answer), before anything is written.
    std::function<void(const std::u16string&, const std::u16string&)> afterAnswer;
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override;
    bool mayReplace() const override { return replaces; }
};

}  // namespace otf::test
