#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/filesystem.h"
#include "platform/text.h"
#include "test_support.h"

using namespace vxtest;
using otf::ExtractionEvent;
using otf::FilePath;
using otf::Outcome;
namespace format = otf::format;

namespace {

TEST(Extraction, OutcomeTransitions) {
    struct Case {
        Outcome from;
        ExtractionEvent event;
        Outcome to;
    };
    const Case cases[] = {
        {Outcome::None, ExtractionEvent::FileExtracted, Outcome::Extracted},
        {Outcome::Extracted, ExtractionEvent::FileExtracted, Outcome::Extracted},
        {Outcome::AllSkipped, ExtractionEvent::FileExtracted, Outcome::PartlySkipped},
        {Outcome::PartlySkipped, ExtractionEvent::FileExtracted, Outcome::PartlySkipped},
        {Outcome::None, ExtractionEvent::EntrySkipped, Outcome::AllSkipped},
        {Outcome::Extracted, ExtractionEvent::EntrySkipped, Outcome::PartlySkipped},
        {Outcome::AllSkipped, ExtractionEvent::EntrySkipped, Outcome::AllSkipped},
        {Outcome::PartlySkipped, ExtractionEvent::EntrySkipped, Outcome::PartlySkipped},
        {Outcome::None, ExtractionEvent::FolderCreated, Outcome::None},
        {Outcome::Extracted, ExtractionEvent::FolderCreated, Outcome::Extracted},
        {Outcome::AllSkipped, ExtractionEvent::FolderCreated, Outcome::AllSkipped},
        {Outcome::PartlySkipped, ExtractionEvent::FolderCreated, Outcome::PartlySkipped},
        {Outcome::None, ExtractionEvent::Failure, Outcome::Failed},
        {Outcome::Extracted, ExtractionEvent::Failure, Outcome::Failed},
        {Outcome::AllSkipped, ExtractionEvent::Failure, Outcome::Failed},
        {Outcome::PartlySkipped, ExtractionEvent::Failure, Outcome::Failed},
        // The run goes on past a failure, which stays the outcome.
        {Outcome::Failed, ExtractionEvent::FileExtracted, Outcome::Failed},
        {Outcome::Failed, ExtractionEvent::EntrySkipped, Outcome::Failed},
        {Outcome::Failed, ExtractionEvent::FolderCreated, Outcome::Failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(otf::nextOutcome(c.from, c.event), c.to)
            << static_cast<int>(c.from) << " " << static_cast<int>(c.event);
    }
    EXPECT_EQ(static_cast<int>(Outcome::PartlySkipped), 4);
    EXPECT_EQ(static_cast<int>(otf::OverwriteChoice::SaveAs), 2);
}

// An archive of folder F (files a, b) and a top-level file t, and where it restores.
struct Fixture {
    TempDir source, dest;
    Bytes archive;
    std::vector<std::u16string> listed;  // F's children in listing order
    Fixture(bool withTop = true) {
        makeFolder(source / u"F");
        writeFile(source / u"F/a", textBytes(10, 1));
        writeFile(source / u"F/b", textBytes(20, 2));
        writeFile(source / u"t", textBytes(30, 3));
        listed = *FilePath(source / u"F").childNames();
        std::vector<std::u16string> items{source / u"F"};
        if (withTop) items.push_back(source / u"t");
        archive = writeArchive(items);
    }
    Outcome run(ScriptedResolver& resolver, const std::u16string& password = kPassword) {
        std::stringstream in(std::string(archive.begin(), archive.end()),
                             std::ios::in | std::ios::binary);
        return otf::extractArchive(in, password, FilePath(dest.path()).nativeName(), resolver)
            .outcome;
    }
    std::u16string target(const std::u16string& relative) const {
        return FilePath(dest / relative).nativeName();
    }
};

TEST(Extraction, RestoresEverythingInIdOrder) {
    Fixture f;
    ScriptedResolver resolver;
    EXPECT_EQ(f.run(resolver), Outcome::Extracted);
    const std::vector<std::u16string> expected = {f.target(u"F"), f.target(u"F/" + f.listed[1]),
                                                  f.target(u"F/" + f.listed[0]), f.target(u"t")};
    EXPECT_EQ(resolver.asked, expected);
    EXPECT_EQ(resolver.flags, std::vector<bool>(4, true));
    EXPECT_EQ(readFile(f.dest / u"F/a"), textBytes(10, 1));
    EXPECT_EQ(readFile(f.dest / u"t"), textBytes(30, 3));
}

TEST(Extraction, SkipsAndOutcomes) {
    struct Case {
        const char* what;
        std::map<std::u16string, std::u16string> answers;
        bool folderExists;
        Outcome outcome;
        std::vector<std::u16string> present;  // top-level names afterwards
    };
    const Case cases[] = {
        {"skip one file", {{u"t", u""}}, false, Outcome::PartlySkipped, {u"F"}},
        {"skip an existing folder", {{u"F", u""}}, true, Outcome::PartlySkipped, {u"F", u"t"}},
        // Its files still go below the folder's path, which is not there;
        // the rest of the archive is restored all the same.
        {"skip a missing folder", {{u"F", u""}}, false, Outcome::Failed, {u"t"}},
        {"skip every file",
         {{u"a", u""}, {u"b", u""}, {u"t", u""}},
         false,
         Outcome::AllSkipped,
         {u"F"}},
        {"skip everything",
         {{u"F", u""}, {u"a", u""}, {u"b", u""}, {u"t", u""}},
         false,
         Outcome::AllSkipped,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (c.folderExists) makeFolder(f.dest / u"F");
        ScriptedResolver resolver;
        resolver.answers = c.answers;
        EXPECT_EQ(f.run(resolver), c.outcome);
        EXPECT_EQ(folderNames(f.dest.path()), c.present);
    }
}

TEST(Extraction, OneEntryDisablesApplyToAll) {
    TempDir source, dest;
    writeFile(source / u"only", {1});
    const Bytes archive = writeArchive({source / u"only"});
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    ScriptedResolver resolver;
    resolver.answers[u"only"] = u"";
    EXPECT_EQ(otf::extractArchive(in, kPassword, dest.path(), resolver).outcome,
              Outcome::AllSkipped);
    EXPECT_EQ(resolver.flags, std::vector<bool>{false});
    EXPECT_TRUE(folderNames(dest.path()).empty());
}

TEST(Extraction, OnlyFoldersEndWithNone) {
    TempDir source, dest;
    makeFolder(source / u"A/B");
    const Bytes archive = writeArchive({source / u"A"});
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    ScriptedResolver resolver;
    EXPECT_EQ(otf::extractArchive(in, kPassword, dest.path(), resolver).outcome, Outcome::None);
    EXPECT_TRUE(FilePath(dest / u"A/B").isFolder());
}

TEST(Extraction, FolderSavedUnderAnotherNameCarriesItsContents) {
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "in another folder" : "beside it");
        Fixture f;
        TempDir other;
        const std::u16string chosen =
            elsewhere ? FilePath(other / u"G").nativeName() : f.target(u"G");
        ScriptedResolver resolver;
        resolver.answers[u"F"] = chosen;
        EXPECT_EQ(f.run(resolver), Outcome::Extracted);
        EXPECT_EQ(readFile(chosen + u"/b"), textBytes(20, 2));
        EXPECT_EQ(readFile(chosen + u"/a"), textBytes(10, 1));
        EXPECT_EQ(resolver.asked[1], FilePath(chosen + u"/" + f.listed[1]).nativeName());
        const std::vector<std::u16string> top =
            elsewhere ? std::vector<std::u16string>{u"t"} : std::vector<std::u16string>{u"G", u"t"};
        EXPECT_EQ(folderNames(f.dest.path()), top);
    }
}

// An archive made of hand-placed records: entries the writer would never make.
Bytes recordsArchive(const std::function<void(otf::Archive&)>& add) {
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        otf::Archive archive(kPassword, otf::ArchiveMode::Write);
        archive.output = &out;
        add(archive);
        EXPECT_TRUE(archive.close());
    }
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

Outcome restore(const Bytes& archive, const std::u16string& dest, ScriptedResolver& resolver,
                otf::ArchiveError* error = nullptr) {
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    const otf::ExtractionResult result =
        otf::extractArchive(in, kPassword, FilePath(dest).nativeName(), resolver);
    if (error != nullptr) *error = result.error;
    return result.outcome;
}

// An entry that cannot be restored fails with its subtree; the rest of the
// archive is still restored and the run ends Failed, with the first cause.
TEST(Extraction, FailedEntriesDoNotEndTheRun) {
    using otf::ArchiveError;
    {
        SCOPED_TRACE("folder cannot be created");
        Fixture f;
        writeFile(f.dest / u"blocker", {1});
        ScriptedResolver resolver;
        resolver.answers[u"F"] = f.target(u"blocker/F");
        EXPECT_EQ(f.run(resolver), Outcome::Failed);
        EXPECT_EQ(resolver.asked, (std::vector<std::u16string>{f.target(u"F"), f.target(u"t")}));
        EXPECT_EQ(folderNames(f.dest.path()), (std::vector<std::u16string>{u"blocker", u"t"}));
    }
    {
        SCOPED_TRACE("file cannot be written");
        Fixture f;
        ScriptedResolver resolver;
        resolver.answers[f.listed[1]] = f.target(u"missing/x");
        EXPECT_EQ(f.run(resolver), Outcome::Failed);
        EXPECT_EQ(resolver.asked.size(), 4u);
        EXPECT_EQ(folderNames(f.dest.path()), (std::vector<std::u16string>{u"F", u"t"}));
        EXPECT_EQ(folderNames(f.dest / u"F"), std::vector<std::u16string>{f.listed[0]});
    }
    {
        // A file of 10 bytes whose record holds no unit: never an empty file.
        SCOPED_TRACE("record promises data it does not hold");
        TempDir source, dest;
        writeFile(source / u"ten", textBytes(10, 1));
        writeFile(source / u"ok", textBytes(5, 2));
        const Bytes archive = recordsArchive([&](otf::Archive& a) {
            EXPECT_NE(a.beginEntry(source / u"ten", 0), -1);
            EXPECT_TRUE(a.addItem(source / u"ok"));
        });
        ScriptedResolver resolver;
        ArchiveError error = ArchiveError::None;
        EXPECT_EQ(restore(archive, dest.path(), resolver, &error), Outcome::Failed);
        EXPECT_EQ(error, ArchiveError::Damaged);
        EXPECT_EQ(folderNames(dest.path()), std::vector<std::u16string>{u"ok"});
    }
#ifndef _WIN32
    {
        // 100 three-byte characters: within the format's 127 units, over
        // Linux's 255 bytes.
        SCOPED_TRACE("name this system cannot create");
        TempDir source, dest;
        writeFile(source / u"ok", textBytes(5, 2));
        const std::u16string longName(100, u'あ');
        const Bytes archive = recordsArchive([&](otf::Archive& a) {
            EXPECT_NE(a.beginEntry(source / longName, 0), -1);
            EXPECT_TRUE(a.addItem(source / u"ok"));
        });
        ScriptedResolver resolver;
        EXPECT_EQ(restore(archive, dest.path(), resolver), Outcome::Failed);
        EXPECT_EQ(folderNames(dest.path()), std::vector<std::u16string>{u"ok"});
    }
    {
        // dest/F is a link elsewhere: F\a must not land there.
        SCOPED_TRACE("link where a folder is expected");
        Fixture f;
        TempDir elsewhere;
        std::filesystem::create_symlink(native(elsewhere.path()), native(f.dest / u"F"));
        ScriptedResolver resolver;
        otf::ArchiveError error = otf::ArchiveError::None;
        EXPECT_EQ(restore(f.archive, f.dest.path(), resolver, &error), Outcome::Failed);
        EXPECT_EQ(error, ArchiveError::WriteFailed);
        EXPECT_TRUE(folderNames(elsewhere.path()).empty());
        EXPECT_EQ(readFile(f.dest / u"t"), textBytes(30, 3));
    }
#endif
}

TEST(Extraction, ArchivesThatDoNotOpenSayWhy) {
    using otf::ArchiveError;
    Fixture f;
    Bytes truncated(f.archive.begin(), f.archive.end() - 7);
    Bytes damagedTable = f.archive;
    const RawArchive raw = parseRaw(f.archive);
    // The last byte of the table's next-to-last block: the padding of its
    // last block no longer holds.
    damagedTable[static_cast<std::size_t>(raw.indexOffset + format::kVerifierSize +
                                          format::kLengthPrefix + raw.tableUnitLengths[0] - 17)] ^=
        0x40;
    struct Case {
        const char* what;
        Bytes archive;
        std::u16string password;
        ArchiveError error;
    };
    const Case cases[] = {
        {"wrong password", f.archive, u"wrong", ArchiveError::WrongPassword},
        {"not an archive", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, kPassword,
         ArchiveError::NotArchive},
        {"truncated", truncated, kPassword, ArchiveError::NotArchive},
        {"damaged table", damagedTable, kPassword, ArchiveError::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        std::stringstream in(std::string(c.archive.begin(), c.archive.end()),
                             std::ios::in | std::ios::binary);
        ScriptedResolver resolver;
        const otf::ExtractionResult result =
            otf::extractArchive(in, c.password, dest.path(), resolver);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(resolver.asked.empty());
        EXPECT_TRUE(folderNames(dest.path()).empty());
    }
    // Never the current folder by accident.
    std::stringstream in(std::string(f.archive.begin(), f.archive.end()),
                         std::ios::in | std::ios::binary);
    ScriptedResolver resolver;
    EXPECT_EQ(otf::extractArchive(in, kPassword, u"", resolver).outcome, Outcome::Failed);
    EXPECT_TRUE(resolver.asked.empty());
}

TEST(Extraction, ReplacesExistingFiles) {
    Fixture f;
    makeFolder(f.dest / u"F");
    writeFile(f.dest / u"t", {'o', 'l', 'd'});
    setMode(f.dest / u"t", 0640);
    ScriptedResolver resolver;
    EXPECT_EQ(f.run(resolver), Outcome::Extracted);
    EXPECT_EQ(readFile(f.dest / u"t"), textBytes(30, 3));
    EXPECT_EQ(folderNames(f.dest.path()), (std::vector<std::u16string>{u"F", u"t"}));
#ifndef _WIN32
    // A replaced file keeps its permissions; a new one gets the usual ones.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(native(f.dest / u"t")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(native(f.dest / u"F/a")).permissions()), 0666 & ~mask);
#endif
}

}  // namespace
