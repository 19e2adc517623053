#include "archive/job_progress.h"

#include <cstdio>
#include <set>
#include <utility>

#include "archive/file_path.h"
#include "archive/walk_rules.h"
#include "texts/ui_texts.h"

namespace otf {
namespace {

std::u16string ascii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// Rates over the first moments swing too much to promise a time.
constexpr std::chrono::seconds kSteadyAfter{1};

}  // namespace

JobProgress::JobProgress(ArchiveProgress* forward) : forward_(forward) {}

void JobProgress::beginJob(std::int64_t totalBytes) {
    total_.store(totalBytes > 0 ? totalBytes : 0);
    if (forward_ != nullptr) forward_->beginJob(totalBytes);
}

void JobProgress::beginItem(const std::u16string& path) {
    {
        const std::lock_guard<std::mutex> lock(itemLock_);
        item_ = path;
    }
    if (forward_ != nullptr) forward_->beginItem(path);
}

bool JobProgress::advance(std::int64_t bytes) {
    done_.fetch_add(bytes);
    const bool goOn = forward_ == nullptr || forward_->advance(bytes);
    return goOn && !cancelled();
}

void JobProgress::itemFailed(const std::u16string& path, ItemProblem problem, int systemError) {
    if (forward_ != nullptr) forward_->itemFailed(path, problem, systemError);
}

JobProgress::Snapshot JobProgress::snapshot() const {
    Snapshot out;
    out.done = done_.load();
    out.total = total_.load();
    out.elapsed = std::chrono::steady_clock::now() - start_;
    {
        const std::lock_guard<std::mutex> lock(itemLock_);
        out.item = item_;
    }
    const double seconds = std::chrono::duration<double>(out.elapsed).count();
    if (out.total > 0 && out.done > 0 && out.done <= out.total && out.elapsed >= kSteadyAfter) {
        const double rate = static_cast<double>(out.done) / seconds;
        out.secondsLeft =
            static_cast<std::int64_t>(static_cast<double>(out.total - out.done) / rate + 0.5);
    }
    return out;
}

int JobProgress::Snapshot::permille() const {
    if (total <= 0) return 0;
    if (done >= total) return 1000;
    return static_cast<int>(done * 1000 / total);
}

std::u16string formatBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return ascii(buffer);
}

std::u16string formatDuration(std::int64_t seconds) {
    char buffer[32];
    if (seconds >= 3600) {
        std::snprintf(
            buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return ascii(buffer);
}

std::u16string progressFigures(const JobProgress::Snapshot& snapshot) {
    std::u16string out = formatBytes(static_cast<double>(snapshot.done));
    if (snapshot.total > 0) out += ui(kBytesOf) + formatBytes(static_cast<double>(snapshot.total));
    if (snapshot.secondsLeft >= 0) out += ui(kTimeLeft) + formatDuration(snapshot.secondsLeft);
    return out;
}

std::int64_t sourceBytes(const std::vector<std::u16string>& paths, ArchiveProgress* progress,
                         bool followAllLinks) {
    std::int64_t total = 0;
    WalkedFolders walked;
    struct Pending {
        PendingPath where;
        std::size_t item;  // the top-level item it is below
        bool link;
    };
    std::vector<LinkScope> scopes(paths.begin(), paths.end());
    std::vector<Pending> stack;
    for (std::size_t i = paths.size(); i-- > 0;) stack.push_back({{nullptr, paths[i]}, i, false});
    while (!stack.empty()) {
        if (progress != nullptr && !progress->keepGoing()) return -1;
        const Pending pending = std::move(stack.back());
        stack.pop_back();
        const std::u16string path = pending.where.path();
        // The walk leaves such a link out.
        if (pending.link && !followsLink(scopes[pending.item], path, followAllLinks)) continue;
        const std::u16string native = FilePath(path).nativeName();
        FileStatus status;
        if (readFileStatus(native, status) != StatusResult::Ok) continue;
        if (status.kind == FileKind::Regular) {
            if (status.size > 0) total += status.size;
            continue;
        }
        if (!status.isFolder) continue;
        // The writer enters each folder once, whichever links lead to it.
        if (walked.walked(status.identity)) continue;
        walked.add(status.identity);
        std::vector<FolderItem> children;
        if (!listFolder(native, children)) continue;
        pushChildren(path, children, stack, [&](PendingPath where, const FolderItem& child) {
            return Pending{std::move(where), pending.item, child.link};
        });
    }
    return total;
}

}  // namespace otf
