// Staged files and folders: what a commit puts on the disk and in which
// order, what it never replaces, and folders held while they are used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/disk_sync.h"
#include "platform/native_file.h"
#include "platform/staged_file.h"
#include "platform/text.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

class Dir {
  public:
    Dir() {
        std::random_device device;
        path_ = fs::temp_directory_path() / ("vallix-staged-" + std::to_string(device()));
        fs::create_directories(path_);
    }
    ~Dir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const char* name) const { return path_ / name; }

  private:
    fs::path path_;
};

std::u16string u16(const fs::path& path) { return fromNativePath(path); }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Records every flush as it passes and runs the test's own step first.
class RecordingSync : public DiskSync {
  public:
    struct Call {
        SyncStep step;
        std::u16string path;
    };
    RecordingSync() { previous_ = setDiskSync(this); }
    ~RecordingSync() override { setDiskSync(previous_); }
    bool sync(SyncStep step, const std::u16string& path,
              const std::function<bool()>& flush) override {
        calls.push_back({step, path});
        if (before) before(step);
        return flush();
    }
    std::vector<Call> calls;
    std::function<void(SyncStep)> before;

  private:
    DiskSync* previous_ = nullptr;
};

// A commit flushes the file while the target still holds what was there,
// then moves it, then syncs the folder the new name is in.
TEST(StagedFile, FlushesTheFileBeforeTheMoveAndTheFolderAfter) {
    struct Case {
        const char* what;
        bool existing;    // a target is there to be replaced
        bool closeEarly;  // written by path after closeStream, as the self-extracting builder does
        bool replace;     // commit, else commitNew
    };
    const Case cases[] = {
        {"replace a file", true, false, true},
        {"a new name", false, false, false},
        {"closed early, then written by path", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const fs::path target = dir / "out.bin";
        if (c.existing) put(target, "old");
        RecordingSync sync;
        std::vector<std::string> seen;  // the target's contents at each step
        sync.before = [&](SyncStep) {
            seen.push_back(fs::exists(target) ? contents(target) : "-");
        };
        StagedFile staged(u16(target));
        ASSERT_TRUE(staged.isOpen());
        if (c.closeEarly) {
            ASSERT_TRUE(staged.closeStream());
            put(toNativePath(staged.tempPath()), "new");
        } else {
            staged.stream() << "new";
        }
        const bool committed =
            c.replace ? staged.commit() : staged.commitNew() == RenameResult::Done;
        ASSERT_TRUE(committed);
        ASSERT_EQ(sync.calls.size(), 2u);
        EXPECT_EQ(sync.calls[0].step, SyncStep::File);
        EXPECT_EQ(sync.calls[0].path, staged.tempPath());
        EXPECT_EQ(sync.calls[1].step, SyncStep::Folder);
        EXPECT_EQ(sync.calls[1].path, u16(dir.path()));
        const std::string before = c.existing ? "old" : "-";
        EXPECT_EQ(seen, (std::vector<std::string>{before, "new"}));
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out.bin"});
    }
}

// A name that is taken between the question and the commit is never
// replaced by a commit for a new name; one for a replace goes ahead.
TEST(StagedFile, NewNameNeverReplacesWhatAppeared) {
    struct Case {
        const char* what;
        bool replace;
        RenameResult result;
        std::string after;
    };
    const Case cases[] = {
        {"new name", false, RenameResult::Taken, "theirs"},
        {"replace", true, RenameResult::Done, "ours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        const fs::path target = dir / "data.bin";
        RecordingSync sync;
        // The last moment before the move: someone else's file appears.
        sync.before = [&](SyncStep step) {
            if (step == SyncStep::File) put(target, "theirs");
        };
        {
            StagedFile staged(u16(target));
            staged.stream() << "ours";
            const RenameResult result =
                c.replace ? (staged.commit() ? RenameResult::Done : RenameResult::Failed)
                          : staged.commitNew();
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(contents(target), c.after);
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"data.bin"});  // no temporary file
    }
}

#ifndef _WIN32
// A replaced file's permission bits are kept, but never its set-user-ID,
// set-group-ID or sticky bit; staged in a held folder (nameless until the
// commit) or beside a path alike.
TEST(StagedFile, KeptModeDropsSpecialBits) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held folder" : "path");
        Dir dir;
        const fs::path target = dir / "tool";
        put(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 07750), 0);
        const Folder folder = Folder::open(u16(dir.path()));
        std::unique_ptr<StagedFile> staged = held ? std::make_unique<StagedFile>(folder, u"tool")
                                                  : std::make_unique<StagedFile>(u16(target));
        staged->stream() << "new";
        EXPECT_TRUE(staged->commit());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        EXPECT_EQ(contents(target), "new");
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"tool"});
    }
}

// The time is given through the file's own descriptor: a link put at the
// target right after the move does not lead it to another file.
TEST(StagedFile, TimeIsNeverSetThroughALink) {
    Dir dir;
    const fs::path target = dir / "out.bin";
    const fs::path victim = dir / "victim";
    const fs::path moved = dir / "moved";
    put(victim, "v");
    fs::last_write_time(victim, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto victimTime = fs::last_write_time(victim);
    RecordingSync sync;
    sync.before = [&](SyncStep step) {
        if (step != SyncStep::Folder) return;
        fs::rename(target, moved);
        fs::create_symlink(victim, target);
    };
    StagedFile staged(u16(target));
    ASSERT_TRUE(staged.closeStream());
    put(toNativePath(staged.tempPath()), "new");
    staged.setModifiedTime(1'000'000'000);
    EXPECT_TRUE(staged.commit());
    EXPECT_EQ(fs::last_write_time(victim), victimTime);
    struct stat st {};
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1'000'000'000);
}
#endif

// A folder is checked on the handle that was opened, and while a Folder
// holds it, its name keeps leading to it.
TEST(Folder, HeldFolderKeepsItsName) {
    Dir dir;
    fs::create_directories(dir / "root" / "child");
    const Folder root = Folder::open(u16(dir / "root"));
    ASSERT_TRUE(root.isOpen());
    const Folder child = root.enter(u"child", false);
    ASSERT_TRUE(child.isOpen());
    std::u16string name;
    NativeFile file = child.createUnique(u"f", name);
    ASSERT_TRUE(file.isOpen());
    file.close();
#ifdef _WIN32
    // Neither can be renamed or replaced while held.
    for (const char* held : {"root", "root/child"}) {
        SCOPED_TRACE(held);
        const fs::path from = dir / held;
        const fs::path to = from.parent_path() / "elsewhere";
        EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
        EXPECT_TRUE(fs::is_directory(from));
    }
    // A junction in a folder's place is refused on the handle.
    const fs::path junction = dir / "root" / "junction";
    const std::wstring target = (dir / "root" / "child").wstring();
    // Wine reports the link made but leaves nothing at its name.
    const bool linked =
        CreateSymbolicLinkW(junction.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
        GetFileAttributesW(junction.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (linked) {
        EXPECT_FALSE(root.enter(u"junction", false).isOpen());
        EXPECT_FALSE(root.enter(u"junction", true).isOpen());
    }
#else
    // Renamed away, the held folder is still the one written to.
    fs::rename(dir / "root", dir / "moved");
    fs::create_directories(dir / "root" / "child");
    NativeFile again = child.createUnique(u"g", name);
    ASSERT_TRUE(again.isOpen());
    EXPECT_TRUE(fs::exists(dir / "moved" / "child" / toNativePath(name)));
    EXPECT_TRUE(fs::is_empty(dir / "root" / "child"));
    fs::create_symlink(dir / "root", dir / "moved" / "link");
    EXPECT_FALSE(root.enter(u"link", false).isOpen());
#endif
}

}  // namespace
}  // namespace otf
