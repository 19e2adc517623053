#include <gtest/gtest.h>

#include <filesystem>

#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

using otf::FilePath;
using otf::test::Bytes;
using otf::test::TempDir;

namespace {

std::u16string sep(std::u16string text) {
    // Expected parents in the OS's own separator form.
    for (auto& c : text) {
        if (c == u'/') c = otf::nativeSeparator();
    }
    return text;
}

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

struct SplitCase {
    std::u16string path, name, parent, stemOfFile, extension;
    bool windowsOnly = false;  // "\\" separates there; elsewhere it is part of a name
};

TEST(FilePath, SplitsPathsAtTheOsSeparators) {
    const SplitCase cases[] = {
        {u"C:/a/b.txt", u"b.txt", sep(u"C:/a"), u"b", u"txt"},
        {u"C:\\a\\b.txt", u"b.txt", sep(u"C:/a"), u"b", u"txt", true},
        {u"dir\\sub/archive.tar.gz", u"archive.tar.gz", sep(u"dir/sub"), u"archive.tar", u"gz",
         true},
        {u"plain", u"plain", u"plain", u"plain", u""},
        {u"d/.profile", u".profile", u"d", u"", u"profile"},
        {u"d/noext", u"noext", u"d", u"noext", u""},
        {u"d/日本語.テキスト", u"日本語.テキスト", u"d", u"日本語", u"テキスト"},
        {u"E:/", u"", u"E:", u"", u""},
        // A name with a backslash in it, as POSIX allows.
        {u"bs2/o\\p/data.bin", u"data.bin", u"bs2/o\\p", u"data", u"bin"},
        {u"bs2/o\\p", u"o\\p", u"bs2", u"o\\p", u""},
    };
    for (const auto& c : cases) {
        if (c.windowsOnly && !kBackslashSeparates) continue;
        if (!c.windowsOnly && kBackslashSeparates && c.path.find(u'\\') != std::u16string::npos) {
            continue;
        }
        const FilePath p(c.path);
        SCOPED_TRACE(otf::toUtf8(c.path));
        EXPECT_EQ(p.name(), c.name);
        EXPECT_EQ(p.parent(), c.parent);
        EXPECT_EQ(p.stem(), c.stemOfFile);  // none of these exist, so none is a folder
        EXPECT_EQ(p.extension(), c.extension);
        if (kBackslashSeparates) {
            EXPECT_EQ(p.text().find(u'\\'), std::u16string::npos);
        }
    }
}

TEST(FilePath, NativeNameUsesTheOsSeparator) {
    const FilePath p(u"a\\b/c");
    const char16_t s = otf::nativeSeparator();
    if (kBackslashSeparates) {
        EXPECT_EQ(p.nativeName(), u"a\\b\\c");
        EXPECT_EQ(p.text(), u"a/b/c");
    } else {
        EXPECT_EQ(p.nativeName(), u"a\\b/c");
        EXPECT_EQ(p.text(), u"a\\b/c");
    }
    EXPECT_EQ(FilePath(u"a/b").nativeName(), std::u16string(u"a") + s + u"b");
    // Archive paths are joined with "\\" whatever the OS.
    EXPECT_EQ(FilePath::fromArchivePath(u"F\\a"), std::u16string(u"F") + s + u"a");
    EXPECT_EQ(FilePath::toSlashes(u"a\\b\\c"), u"a/b/c");
    EXPECT_EQ(FilePath::toBackslashes(u"a/b/c"), u"a\\b\\c");
}

TEST(FilePath, ReplaceAllAndSplit) {
    EXPECT_EQ(FilePath::replaceAll(u"a/b/c", u"/", u"\\"), u"a\\b\\c");
    EXPECT_EQ(FilePath::replaceAll(u"aaa", u"a", u"aa"), u"aaaaaa");  // ends
    EXPECT_EQ(FilePath::replaceAll(u"abab", u"ab", u""), u"");
    EXPECT_EQ(FilePath::replaceAll(u"none", u"x", u"y"), u"none");

    struct Case {
        std::u16string text, delimiters;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"0.0.1", u".", {u"0", u"0", u"1"}},
        {u"a.b.", u".", {u"a", u"b"}},
        {u"..x", u".", {u"", u"", u"x"}},
        {u"a/b\\c", u"/\\", {u"a", u"b", u"c"}},
        {u"", u".", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePath::split(c.text, c.delimiters), c.pieces);
}

TEST(FilePath, ArchiveNames) {
    struct Case {
        std::u16string path;
        bool isArchive;
    };
    const Case cases[] = {{u"d/x.vxar", true}, {u"x.VXAR", false}, {u".vxar", true},
                          {u"vxar", false},    {u"", false},       {u"d/x.vxar.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(otf::isArchivePath(c.path), c.isArchive) << otf::toUtf8(c.path);

    TempDir dir;
    otf::test::writeBytes(dir / u"report.docx", {1});
    otf::test::writeBytes(dir / u".profile", {1});
    otf::test::makeFolder(dir / u"my.dir");
    const std::u16string base = FilePath(dir.path()).nativeName() + otf::nativeSeparator();
    EXPECT_EQ(otf::makeArchivePath(dir / u"report.docx"), base + u"report.vxar");
    EXPECT_EQ(otf::makeArchivePath(dir / u"archive.tar.gz"), base + u"archive.tar.vxar");
    EXPECT_EQ(otf::makeArchivePath(dir / u"my.dir"), base + u"my.dir.vxar");
    EXPECT_EQ(otf::makeArchivePath(dir / u".profile"), base + u".vxar");
}

TEST(FilePath, StatusQueries) {
    TempDir dir;
    otf::test::writeBytes(dir / u"five", {1, 2, 3, 4, 5});
    otf::test::makeFolder(dir / u"folder.d");
    const FilePath file(dir / u"five"), folder(dir / u"folder.d"), missing(dir / u"missing");

    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isFolder());
    EXPECT_EQ(file.size(), 5);
    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.isFolder());
    EXPECT_EQ(folder.stem(), u"folder.d");
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isFolder());
    EXPECT_EQ(missing.size(), -1);
    EXPECT_EQ(missing.modifiedTime(), -1);
    EXPECT_FALSE(missing.setModifiedTime(1000));

    for (std::int64_t t : {std::int64_t{946684800}, std::int64_t{1700000123}}) {
        EXPECT_TRUE(file.setModifiedTime(t));
        EXPECT_EQ(file.modifiedTime(), t);
    }
}

// Windows' hidden and system attributes hide items; a leading dot is data.
TEST(FilePath, ListingSkipsHiddenItems) {
    TempDir dir;
    EXPECT_EQ(FilePath(dir.path()).childNames(), std::vector<std::u16string>{});
    otf::test::writeBytes(dir / u"a", {});
    otf::test::writeBytes(dir / u"ファイル", {});
    otf::test::makeFolder(dir / u"sub");
    otf::test::writeBytes(dir / u".hidden", {});
#ifdef _WIN32
    SetFileAttributesW(otf::test::native(dir / u".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    otf::test::writeBytes(dir / u"sys", {});
    SetFileAttributesW(otf::test::native(dir / u"sys").c_str(), FILE_ATTRIBUTE_SYSTEM);
#endif
    otf::test::writeBytes(dir / u".env", {});
    auto names = FilePath(dir.path()).childNames();
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
#ifdef _WIN32
    const std::vector<std::u16string> visible = {u".env", u"a", u"sub", u"ファイル"};
#else
    const std::vector<std::u16string> visible = {u".env", u".hidden", u"a", u"sub", u"ファイル"};
#endif
    EXPECT_EQ(*names, visible);
    const auto list = FilePath(dir.path()).list();
    ASSERT_EQ(list.size(), visible.size());
    for (const auto& child : list) EXPECT_EQ(FilePath(child.parent()).text(), dir.path());

    EXPECT_FALSE(FilePath(dir / u"a").childNames().has_value());
    EXPECT_TRUE(FilePath(dir / u"a").list().empty());
    EXPECT_FALSE(FilePath(dir / u"missing").childNames().has_value());
}

TEST(FilePath, MakeFolders) {
    TempDir dir;
    EXPECT_TRUE(FilePath(dir / u"x/y/z").makeFolders());
    EXPECT_TRUE(FilePath(dir / u"x/y/z").isFolder());
    EXPECT_TRUE(FilePath(dir / u"x/y/z").makeFolders());  // nothing missing
    EXPECT_TRUE(FilePath(dir / u"x/y/z/").makeFolders());

    otf::test::writeBytes(dir / u"file", {1});
    EXPECT_FALSE(FilePath(dir / u"file/sub").makeFolders());
    EXPECT_FALSE(FilePath(u"no-separator-and-missing").makeFolders());
}

TEST(StagedFile, ReplacesOnlyWhenCommitted) {
    TempDir dir;
    const std::u16string target = dir / u"target.txt";
    otf::test::writeBytes(target, {'o', 'l', 'd'});
    {
        otf::StagedFile staged(target);
        ASSERT_TRUE(staged.isOpen());
        EXPECT_EQ(FilePath(staged.tempPath()).parent(), FilePath(target).parent());
        staged.stream() << "partial";
        // Abandoned: the old file stays, the temporary one goes.
    }
    EXPECT_EQ(otf::test::readBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(otf::test::folderNames(dir.path()), std::vector<std::u16string>{u"target.txt"});
    {
        otf::StagedFile staged(target);
        staged.stream() << "new";
        EXPECT_TRUE(staged.commit());
    }
    EXPECT_EQ(otf::test::readBytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(otf::test::folderNames(dir.path()), std::vector<std::u16string>{u"target.txt"});
}

TEST(StagedFile, FailedCommitKeepsTheTarget) {
    TempDir dir;
    otf::test::makeFolder(dir / u"taken/inner");
    {
        otf::StagedFile staged(dir / u"taken");  // a non-empty folder cannot be replaced
        ASSERT_TRUE(staged.isOpen());
        staged.stream() << "x";
        EXPECT_FALSE(staged.commit());
    }
    EXPECT_TRUE(FilePath(dir / u"taken/inner").isFolder());
    EXPECT_EQ(otf::test::folderNames(dir.path()), std::vector<std::u16string>{u"taken"});

    otf::StagedFile nowhere(dir / u"missing-folder/file");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.commit());
}

}  // namespace
