// Progress of one long job, shared by the worker thread that runs it and the
// window that shows it: the worker reports through ArchiveProgress, the
// window polls `snapshot` and may `cancel`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace otf {

// A job shorter than this never shows its progress window.
inline constexpr std::chrono::milliseconds kProgressWindowDelay{300};

class JobProgress : public ArchiveProgress {
  public:
    // Where item failures go as well (the CLI's listing, a test's record); may be null.
    explicit JobProgress(ArchiveProgress* forward = nullptr);

    void beginJob(std::int64_t totalBytes) override;
    void beginItem(const std::u16string& path) override;
    bool advance(std::int64_t bytes) override;
    // Only the cancel: the forward hears of bytes, not of these checks.
    bool keepGoing() override { return !cancelled(); }
    void itemFailed(const std::u16string& path, ItemProblem problem, int systemError) override;

    // From any thread: the job stops at its next report.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

    struct Snapshot {
        std::int64_t done = 0;
        std::int64_t total = 0;  // 0 while unknown
        std::u16string item;     // the file or entry being processed
        std::chrono::steady_clock::duration elapsed{};
        std::int64_t secondsLeft = -1;  // -1 while it cannot be told
        // 0..1000 of the total; 0 while the total is unknown.
        int permille() const;
    };
    Snapshot snapshot() const;

  private:
    ArchiveProgress* forward_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex itemLock_;
    std::u16string item_;
};

// "12.3 MiB" and the like.
std::u16string formatBytes(double bytes);
// "1:05" or "1:02:05".
std::u16string formatDuration(std::int64_t seconds);
// The progress window's figures: bytes done of the total and the time left.
std::u16string progressFigures(const JobProgress::Snapshot& snapshot);

// The bytes of source a walk of `paths` will read (regular files, links
// followed where the walk follows them, each folder once per job as the walk
// does); what an encrypt job's progress counts. `progress` is asked before
// every item; -1 when it asked to stop.
std::int64_t sourceBytes(const std::vector<std::u16string>& paths,
                         ArchiveProgress* progress = nullptr, bool followAllLinks = false);

}  // namespace otf
