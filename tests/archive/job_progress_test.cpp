#include "archive/job_progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/encryption.h"
#include "archive/extraction.h"
#include "tests/support/archives.h"

namespace {

using otf::JobProgress;
using namespace otf::test;

class NoQuestions : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

// A tree whose totals are known: files at several depths, an empty file and
// a link back to the top that the walk must not count twice.
struct Tree {
    TempDir dir;
    std::int64_t bytes = 0;
    Tree() {
        makeFolder(dir / u"top");
        makeFolder(dir / u"top/sub");
        writeBytes(dir / u"top/a.txt", textBytes(100000, 1));
        writeBytes(dir / u"top/sub/b.bin", randomBytes(70001, 2));
        writeBytes(dir / u"top/sub/empty", {});
        bytes = 100000 + 70001;
#ifndef _WIN32
        std::filesystem::create_directory_symlink(native(dir / u"top"),
                                                  native(dir / u"top/sub/up"));
#endif
    }
};

TEST(JobProgress, EncryptAndRestoreCountTheirWholeTotal) {
    Tree tree;
    EXPECT_EQ(otf::sourceBytes({tree.dir / u"top"}), tree.bytes);

    JobProgress writing;
    const auto written =
        otf::encryptItems(tree.dir / u"top.vxar", kPassword, {tree.dir / u"top"}, &writing);
    ASSERT_TRUE(written.written);
    const JobProgress::Snapshot wrote = writing.snapshot();
    EXPECT_EQ(wrote.total, tree.bytes);
    EXPECT_EQ(wrote.done, tree.bytes);
    EXPECT_EQ(wrote.permille(), 1000);

    makeFolder(tree.dir / u"out");
    std::ifstream in(native(tree.dir / u"top.vxar"), std::ios::binary);
    NoQuestions resolver;
    JobProgress reading;
    const auto restored = otf::extractArchive(in, kPassword, tree.dir / u"out", resolver, &reading);
    EXPECT_EQ(restored.outcome, otf::Outcome::Extracted);
    const JobProgress::Snapshot read = reading.snapshot();
    EXPECT_GT(read.total, 0);
    EXPECT_EQ(read.done, read.total);
    EXPECT_FALSE(read.item.empty());
}

TEST(JobProgress, ACancelLeavesNoOutput) {
    Tree tree;
    JobProgress progress;
    progress.cancel();  // as the window's button would, before the first unit
    const auto result =
        otf::encryptItems(tree.dir / u"top.vxar", kPassword, {tree.dir / u"top"}, &progress);
    EXPECT_EQ(result.error, otf::ArchiveError::Cancelled);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(folderNames(tree.dir.path()), std::vector<std::u16string>{u"top"});
}

TEST(JobProgress, FiguresShowDoneTotalAndTimeLeft) {
    struct Case {
        std::int64_t done, total, secondsLeft;
        std::u16string figures;
        int permille;
    };
    const Case cases[] = {
        {0, 0, -1, u"0 B", 0},
        {512, 0, -1, u"512 B", 0},
        {1536, 1048576, -1, u"1.5 KiB / 1.0 MiB", 1},
        {1073741824, 2147483648, 65, u"1.0 GiB / 2.0 GiB　残り 1:05", 500},
        {5, 4, 3725, u"5 B / 4 B　残り 1:02:05", 1000},
    };
    for (const Case& c : cases) {
        JobProgress::Snapshot snapshot;
        snapshot.done = c.done;
        snapshot.total = c.total;
        snapshot.secondsLeft = c.secondsLeft;
        EXPECT_EQ(otf::progressFigures(snapshot), c.figures) << c.done;
        EXPECT_EQ(snapshot.permille(), c.permille) << c.done;
    }
}

}  // namespace
