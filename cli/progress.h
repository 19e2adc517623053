// What vallix shows while it works: a progress bar on a terminal, the items
// with -v; and where Ctrl-C reaches the library: a stop answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/archive_seam.h"

namespace otf::cli {

class ProgressMeter : public ArchiveProgress {
  public:
    // `total` bytes expected (0: unknown, no time left shown), or as the job
    // tells it.
    ProgressMeter(bool showBar, bool listItems, std::int64_t total = 0);
    ~ProgressMeter() override;
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void beginJob(std::int64_t totalBytes) override;
    void beginItem(const std::u16string& path) override;
    bool advance(std::int64_t bytes) override;
    // Ctrl-C, between items that report no bytes.
    bool keepGoing() override;
    // Says which item was left out and why, one line each.
    void itemFailed(const std::u16string& path, ItemProblem problem, int systemError) override;
    // Takes the bar off the terminal line (before a message).
    void clearLine();

    // The item being worked on, for messages about a failure.
    const std::u16string& currentItem() const { return currentItem_; }
    int failedItems() const { return failedItems_; }

  private:
    void draw();

    using Clock = std::chrono::steady_clock;
    bool showBar_;
    bool listItems_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
    bool drawn_ = false;
    std::u16string currentItem_;
    int failedItems_ = 0;
};

}  // namespace otf::cli
