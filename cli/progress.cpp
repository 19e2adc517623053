#include "cli/progress.h"

#include <cstdio>

#include "archive/job_progress.h"
#include "cli/common.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

std::u16string ascii(const char* text) { return fromUtf8(text); }

}  // namespace

ProgressMeter::ProgressMeter(bool showBar, bool listItems, std::int64_t total)
    : showBar_(showBar), listItems_(listItems), total_(total) {}

ProgressMeter::~ProgressMeter() { clearLine(); }

void ProgressMeter::beginJob(std::int64_t totalBytes) {
    if (totalBytes > 0) total_ = totalBytes;
}

void ProgressMeter::beginItem(const std::u16string& path) {
    currentItem_ = path;
    if (!listItems_) return;
    clearLine();
    writeText(StdStream::Error, shownName(path) + u"\n");
}

bool ProgressMeter::advance(std::int64_t bytes) {
    done_ += bytes;
    if (showBar_) {
        const Clock::time_point now = Clock::now();
        if (!drawn_ || now - lastDraw_ >= std::chrono::milliseconds(100)) {
            lastDraw_ = now;
            draw();
        }
    }
    return !interruptRequested();
}

bool ProgressMeter::keepGoing() { return !interruptRequested(); }

void ProgressMeter::itemFailed(const std::u16string& path, ItemProblem problem, int systemError) {
    // A clamped time is stored all the same: said, not counted.
    if (problem != ItemProblem::TimeClamped) ++failedItems_;
    clearLine();
    writeText(StdStream::Error,
              u"vallix: " + withReason(messageFor(problem, path), systemError) + u"\n");
}

void ProgressMeter::draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    std::u16string figures =
        formatBytes(static_cast<double>(done_)) + u"  " + formatBytes(rate) + u"/s";
    const bool known = total_ > 0 && done_ <= total_;
    if (known && rate > 0) {
        const auto left = static_cast<std::int64_t>(static_cast<double>(total_ - done_) / rate);
        figures += u"  " + text(Text::TimeLeft, {formatDuration(left)});
    }
    // Leave a column free: a full line would wrap on some terminals.
    const int width = terminalWidth() - 1;
    const int barWidth = width - static_cast<int>(figures.size()) - 9;
    std::u16string line = u"\r";
    if (known && barWidth >= 10) {
        const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
        const int filled = static_cast<int>(fraction * barWidth);
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(fraction * 100));
        line += ascii(percent) + u"[" + std::u16string(filled, u'#') +
                std::u16string(barWidth - filled, u' ') + u"] ";
    }
    line += figures + u"\x1b[K";
    writeText(StdStream::Error, line);
    drawn_ = true;
}

void ProgressMeter::clearLine() {
    if (!drawn_) return;
    writeText(StdStream::Error, u"\r\x1b[K");
    drawn_ = false;
}

}  // namespace otf::cli
