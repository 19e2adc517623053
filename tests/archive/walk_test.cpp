// Where the encrypt run and the restore stop when asked to, and how often the
// walk enters a folder that links lead to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "archive/encryption.h"
#include "archive/job_progress.h"
#include "platform/text.h"
#include "tests/support/archives.h"

using namespace otf::test;

namespace {

// Three folders of twenty empty files: nothing in it ever reports a byte.
struct EmptyTree {
    static constexpr std::int64_t kFiles = 60;
    TempDir dir;
    std::u16string top = dir / u"tree";
    EmptyTree() {
        for (const char16_t* folder : {u"a", u"b", u"c"}) {
            for (int i = 0; i < 20; ++i) {
                const std::u16string name = otf::fromUtf8(std::to_string(100 + i));
                if (i == 0) makeFolder(top + u"/" + folder);
                writeBytes(top + u"/" + folder + u"/" + name, {});
            }
        }
    }
};

// A stop is seen at the next item, whatever its size: the walk goes no
// further, and the archive it was to replace stays as it was.
TEST(Walk, AStopEndsTheEncryptAtTheNextItem) {
    struct Case {
        const char* name;
        std::int64_t stopAfterItems;  // -1: never
    };
    const Case cases[] = {
        {"before anything, in the size count", 0},
        {"after the first file", 1},
        {"in the second folder", 30},
        {"not stopped", -1},
    };
    EmptyTree tree;
    const std::u16string target = tree.dir / u"tree.vxar";
    const Bytes earlier = textBytes(100, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(target, earlier);
        RecordingProgress progress;
        progress.stopAfterItems = c.stopAfterItems;
        const otf::EncryptionResult result =
            otf::encryptItems(target, kPassword, {tree.top}, &progress);
        // Nothing but the tree and the archive: no temporary file.
        EXPECT_EQ(folderNames(tree.dir.path()),
                  (std::vector<std::u16string>{u"tree", u"tree.vxar"}));
        if (c.stopAfterItems < 0) {
            EXPECT_TRUE(result.written);
            EXPECT_EQ(result.error, otf::ArchiveError::None);
            EXPECT_EQ(static_cast<std::int64_t>(progress.items.size()), EmptyTree::kFiles);
            const auto restored = readAll(readBytes(target));
            ASSERT_TRUE(restored.has_value());
            EXPECT_EQ(static_cast<std::int64_t>(restored->size()), EmptyTree::kFiles + 4);
        } else {
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.error, otf::ArchiveError::Cancelled);
            EXPECT_EQ(static_cast<std::int64_t>(progress.items.size()), c.stopAfterItems);
            EXPECT_TRUE(readBytes(target) == earlier) << "the earlier archive was replaced";
        }
    }
}

// The same for a restore: the entries before the stop are restored, the one
// in progress is dropped, no later one is asked about or made.
TEST(Walk, AStopEndsTheRestoreAtTheNextEntry) {
    EmptyTree tree;
    const Bytes archive = writeArchive({tree.top});
    const std::int64_t entries = EmptyTree::kFiles + 4;
    for (const std::int64_t stopAfter :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{10}, std::int64_t{40}, std::int64_t{-1}}) {
        SCOPED_TRACE(stopAfter);
        TempDir dest;
        RecordingProgress progress;
        progress.stopAfterItems = stopAfter;
        ScriptedResolver resolver;
        std::stringstream in(std::string(archive.begin(), archive.end()),
                             std::ios::in | std::ios::binary);
        const otf::ExtractionResult result =
            otf::extractArchive(in, kPassword, dest.path(), resolver, &progress);
        std::int64_t made = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(native(dest.path()));
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            ++made;
        }
        const std::int64_t expected = stopAfter < 0 ? entries : stopAfter;
        EXPECT_EQ(static_cast<std::int64_t>(progress.items.size()), expected);
        EXPECT_EQ(static_cast<std::int64_t>(resolver.asked.size()), expected);
        // The entry in progress when the stop came is dropped.
        EXPECT_EQ(made, stopAfter > 0 ? expected - 1 : expected);
        if (stopAfter < 0) {
            EXPECT_EQ(result.outcome, otf::Outcome::Extracted);
            EXPECT_EQ(result.error, otf::ArchiveError::None);
        } else {
            EXPECT_EQ(result.error, otf::ArchiveError::Cancelled);
        }
    }
}

#ifndef _WIN32
// Six sibling folders d1..d6 of one 1,000-byte file each, every folder with
// two links to the next, and d1 with a link to a folder outside the tree:
// each folder is stored once, under its own path where it has one, and
// every other way to it is a link left out. The link outside is left out
// too, and said, unless every link is followed. The progress counts what is
// stored.
TEST(Walk, EachFolderIsWalkedOncePerJob) {
    namespace fs = std::filesystem;
    for (const bool followAll : {true, false}) {
        SCOPED_TRACE(followAll ? "all links followed" : "links inside followed");
        TempDir dir;
        const std::u16string top = dir / u"top";
        makeFolder(dir / u"outside");
        writeBytes(dir / u"outside/o", textBytes(500, 99));
        std::vector<std::u16string> expectedPaths = {u"top"};
        std::vector<std::pair<std::u16string, otf::ItemProblem>> expectedFailures;
        if (followAll) {
            expectedPaths.push_back(u"top\\d1\\out");
            expectedPaths.push_back(u"top\\d1\\out\\o");
        } else {
            expectedFailures.emplace_back(top + u"/d1/out", otf::ItemProblem::LinkOutside);
        }
        for (int i = 1; i <= 6; ++i) {
            const std::u16string name = u"d" + otf::fromUtf8(std::to_string(i));
            makeFolder(top + u"/" + name);
            writeBytes(top + u"/" + name + u"/f", textBytes(1000, static_cast<std::uint32_t>(i)));
            expectedPaths.push_back(u"top\\" + name);
            expectedPaths.push_back(u"top\\" + name + u"\\f");
            if (i == 1) fs::create_symlink("../../outside", native(top + u"/d1/out"));
            if (i == 6) continue;
            const std::string next = "../d" + std::to_string(i + 1);
            for (const char16_t* link : {u"la", u"lb"}) {
                fs::create_symlink(next, native(top + u"/" + name + u"/" + link));
                expectedFailures.emplace_back(top + u"/" + name + u"/" + link,
                                              otf::ItemProblem::RepeatedFolder);
            }
        }
        const std::int64_t storedBytes = 6 * 1000 + (followAll ? 500 : 0);
        EXPECT_EQ(otf::sourceBytes({top}, nullptr, followAll), storedBytes);

        RecordingProgress progress;
        const otf::EncryptionResult result =
            otf::encryptItems(dir / u"top.vxar", kPassword, {top}, &progress, followAll);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(result.itemsFailed, !followAll);
        EXPECT_EQ(progress.total, storedBytes);
        EXPECT_EQ(progress.bytes, storedBytes);
        std::vector<std::pair<std::u16string, otf::ItemProblem>> failures = progress.failures;
        std::sort(failures.begin(), failures.end());
        std::sort(expectedFailures.begin(), expectedFailures.end());
        EXPECT_EQ(failures, expectedFailures);

        const auto restored = readAll(readBytes(dir / u"top.vxar"));
        ASSERT_TRUE(restored.has_value());
        std::vector<std::u16string> paths;
        for (const Restored& r : *restored) paths.push_back(r.path);
        std::sort(paths.begin(), paths.end());
        std::sort(expectedPaths.begin(), expectedPaths.end());
        EXPECT_EQ(paths, expectedPaths);
    }
}
#endif

}  // namespace

namespace {

// Grows or shrinks a file as the encrypt begins to read it (after the walk
// took its size and time): the archive stores what was read and says so.
// The file is larger than what is read ahead with the walk, so that it is
// read after its beginItem.
class ChangingProgress : public RecordingProgress {
  public:
    std::u16string changed;
    Bytes grownTo;
    void beginItem(const std::u16string& path) override {
        RecordingProgress::beginItem(path);
        if (path == changed) writeBytes(path, grownTo);
    }
};

TEST(Walk, AFileThatChangesWhileItIsReadIsReported) {
    TempDir dir;
    const std::u16string steady = dir / u"steady.txt", changing = dir / u"changing.txt";
    writeBytes(steady, textBytes(5000, 1));
    const struct {
        const char* what;
        Bytes now;
    } cases[] = {{"grows", textBytes(400'000, 2)}, {"shrinks", textBytes(10, 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(changing, textBytes(300'000, 4));
        const std::u16string target = dir / u"out.vxar";
        std::filesystem::remove(otf::toNativePath(target));
        ChangingProgress progress;
        progress.changed = changing;
        progress.grownTo = c.now;
        const otf::EncryptionResult result =
            otf::encryptItems(target, kPassword, {steady, changing}, &progress);
        EXPECT_TRUE(result.written);
        EXPECT_TRUE(result.itemsFailed);
        EXPECT_EQ(progress.failures, (std::vector<std::pair<std::u16string, otf::ItemProblem>>{
                                         {changing, otf::ItemProblem::ChangedWhileRead}}));
        // Stored as far as it was read: here, all of its new content.
        const auto back = readAll(readBytes(target));
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->size(), 2u);
        EXPECT_EQ((*back)[0].data, textBytes(5000, 1));
        EXPECT_EQ((*back)[1].path, u"changing.txt");
        EXPECT_EQ((*back)[1].data, c.now);
    }
}

}  // namespace
