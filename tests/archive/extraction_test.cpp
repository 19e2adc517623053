#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

#include "archive/file_path.h"
#include "platform/disk_sync.h"
#include "platform/filesystem.h"
#include "platform/staged_file.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "tests/support/raw_format.h"

using namespace otf::test;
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
        writeBytes(source / u"F/a", textBytes(10, 1));
        writeBytes(source / u"F/b", textBytes(20, 2));
        writeBytes(source / u"t", textBytes(30, 3));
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
    EXPECT_EQ(readBytes(f.dest / u"F/a"), textBytes(10, 1));
    EXPECT_EQ(readBytes(f.dest / u"t"), textBytes(30, 3));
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
    writeBytes(source / u"only", {1});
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
        EXPECT_EQ(readBytes(chosen + u"/b"), textBytes(20, 2));
        EXPECT_EQ(readBytes(chosen + u"/a"), textBytes(10, 1));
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
        archive.setOutput(out);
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
        writeBytes(f.dest / u"blocker", {1});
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
        writeBytes(source / u"ten", textBytes(10, 1));
        writeBytes(source / u"ok", textBytes(5, 2));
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
        writeBytes(source / u"ok", textBytes(5, 2));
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
        EXPECT_EQ(readBytes(f.dest / u"t"), textBytes(30, 3));
    }
#endif
}

#ifndef _WIN32
// The run names the entry that failed, not the last one begun, with the
// system's reason, which the clean-up after the failure does not overwrite.
TEST(Extraction, AFailureNamesItsEntryAndTheSystemsReason) {
    struct Case {
        const char* name;
        int error;
        std::function<void(const std::u16string& dest)> prepare;  // then restored
        std::function<void()> undo;
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const Case cases[] = {
        // dest/bin is there and cannot be written into.
        {"read-only folder", EACCES,
         [](const std::u16string& dest) {
             makeFolder(dest + u"/bin");
             setMode(dest + u"/bin", 0555);
         },
         [] {}},
        // A file-size limit stands in for a full disk: the write itself fails.
        {"write fails", EFBIG,
         [&](const std::u16string&) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             small.rlim_cur = 64 * 1024;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &saved);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source, dest;
        makeFolder(source / u"bin");
        writeBytes(source / u"bin/gzip", randomBytes(200 * 1024, 1));
        writeBytes(source / u"small.txt", textBytes(10, 2));
        writeBytes(source / u".hidden", textBytes(10, 3));  // the last entry begun
        const Bytes archive =
            writeArchive({source / u"bin", source / u"small.txt", source / u".hidden"});
        setMode(dest.path(), 0777);  // open to the unprivileged run below
        c.prepare(dest.path());
        otf::ExtractionResult result;
        {
            // Root passes every mode: this thread checks them as "nobody".
            WithoutPrivileges unprivileged;
            std::stringstream in(std::string(archive.begin(), archive.end()),
                                 std::ios::in | std::ios::binary);
            ScriptedResolver resolver;
            result =
                otf::extractArchive(in, kPassword, FilePath(dest.path()).nativeName(), resolver);
        }
        c.undo();
        setMode(dest / u"bin", 0755);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.error, otf::ArchiveError::WriteFailed);
        EXPECT_EQ(result.failedPath, u"bin/gzip");
        EXPECT_EQ(result.systemError, c.error);
        EXPECT_EQ(otf::systemErrorText(result.systemError), otf::fromUtf8(std::strerror(c.error)));
        EXPECT_EQ(readBytes(dest / u".hidden"), textBytes(10, 3));  // the rest goes on
        EXPECT_EQ(folderNames(dest / u"bin"), std::vector<std::u16string>{});
    }
}
#endif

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
    writeBytes(f.dest / u"t", {'o', 'l', 'd'});
    setMode(f.dest / u"t", 0640);
    ScriptedResolver resolver;
    EXPECT_EQ(f.run(resolver), Outcome::Extracted);
    EXPECT_EQ(readBytes(f.dest / u"t"), textBytes(30, 3));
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

// What a restore puts on the disk before it reports: POSIX syncs each file
// system written to once, after the last file; Windows flushes every file
// before its move and writes the move through.
TEST(Extraction, FlushesWhatItWroteBeforeItReports) {
    Fixture f;
    struct Recorder : otf::DiskSync {
        std::vector<otf::SyncStep> steps;
        std::vector<std::u16string> restoredAtFileSystemSync;
        const Fixture* fixture = nullptr;
        bool sync(otf::SyncStep step, const std::u16string&,
                  const std::function<bool()>& flush) override {
            steps.push_back(step);
            if (step == otf::SyncStep::FileSystem) {
                for (const char16_t* name : {u"F/a", u"F/b", u"t"}) {
                    if (FilePath(fixture->dest / name).exists()) {
                        restoredAtFileSystemSync.push_back(name);
                    }
                }
            }
            return flush();
        }
    } recorder;
    recorder.fixture = &f;
    otf::DiskSync* const previous = otf::setDiskSync(&recorder);
    ScriptedResolver resolver;
    const Outcome outcome = f.run(resolver);
    otf::setDiskSync(previous);
    EXPECT_EQ(outcome, Outcome::Extracted);
    using otf::SyncStep;
#ifdef _WIN32
    const std::vector<SyncStep> expected = {SyncStep::File,   SyncStep::Folder, SyncStep::File,
                                            SyncStep::Folder, SyncStep::File,   SyncStep::Folder};
    EXPECT_EQ(recorder.steps, expected);
#else
    EXPECT_EQ(recorder.steps, std::vector<SyncStep>{SyncStep::FileSystem});
    EXPECT_EQ(recorder.restoredAtFileSystemSync,
              (std::vector<std::u16string>{u"F/a", u"F/b", u"t"}));
#endif
}

// Only an answer of replace replaces: a file that appears after the
// question under a new name, or under a save-as name, is kept.
TEST(Extraction, NewNamesNeverReplaceWhatAppearedAfterTheQuestion) {
    struct Case {
        const char* what;
        std::map<std::u16string, std::u16string> answers;  // for "t"
        bool replaces;                                     // what the resolver agreed to
        std::u16string appears;                            // where a file appears after the answer
        Outcome outcome;
        Bytes expected;  // at `appears` afterwards
    };
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    const Case cases[] = {
        {"nothing was there", {}, false, u"t", Outcome::PartlySkipped, theirs},
        {"save as", {{u"t", u"t-other"}}, false, u"t-other", Outcome::PartlySkipped, theirs},
        {"replace", {}, true, u"t", Outcome::Extracted, textBytes(30, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ScriptedResolver resolver;
        for (const auto& [name, answer] : c.answers) resolver.answers[name] = f.target(answer);
        resolver.replaces = c.replaces;
        resolver.afterAnswer = [&](const std::u16string& target, const std::u16string&) {
            if (FilePath(target).name() == u"t") writeBytes(f.dest / c.appears, theirs);
        };
        EXPECT_EQ(f.run(resolver), c.outcome);
        EXPECT_EQ(readBytes(f.dest / c.appears), c.expected);
        EXPECT_EQ(readBytes(f.dest / u"F/a"), textBytes(10, 1));
        std::vector<std::u16string> top = {u"F", c.appears};
        std::sort(top.begin(), top.end());
        EXPECT_EQ(folderNames(f.dest.path()), top);  // and no temporary file
    }
}

// The destination and a folder saved under another name are held open from
// the moment they are placed: swapped for a link to elsewhere mid-run, they
// still receive what belongs in them.
TEST(Extraction, HeldFoldersAreNotLookedUpAgain) {
    struct Case {
        const char* what;
        std::u16string swapped;  // relative to the destination ("": the destination itself)
    };
    const Case cases[] = {{"the destination", u""}, {"a folder saved as another", u"F2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        TempDir outside;
        const std::u16string dest = f.dest / u"d";
        makeFolder(dest);
        ScriptedResolver resolver;
        resolver.answers[u"F"] = FilePath(dest + u"/F2").nativeName();
        const std::u16string swapped = c.swapped.empty() ? dest : dest + u"/" + c.swapped;
        // The swap comes with the question for the next file to be written
        // there: "t" last, or F's first file.
        const std::u16string trigger = c.swapped.empty() ? u"t" : f.listed[1];
        resolver.afterAnswer = [&](const std::u16string& target, const std::u16string&) {
            if (FilePath(target).name() != trigger) return;
            std::error_code error;
            std::filesystem::rename(native(swapped), native(f.dest / u"moved"), error);
            if (!error) {
                std::filesystem::create_directory_symlink(native(outside.path()), native(swapped),
                                                          error);
            }
        };
        std::stringstream in(std::string(f.archive.begin(), f.archive.end()),
                             std::ios::in | std::ios::binary);
        const otf::ExtractionResult result =
            otf::extractArchive(in, kPassword, FilePath(dest).nativeName(), resolver);
        EXPECT_EQ(result.outcome, Outcome::Extracted);
        EXPECT_TRUE(folderNames(outside.path()).empty());
        // Where the swap could not be made (Windows: the folder is held), it stayed.
        const std::u16string held =
            FilePath(f.dest / u"moved").exists() ? f.dest / u"moved" : swapped;
        const std::map<std::u16string, Bytes> contents = {
            {u"a", textBytes(10, 1)}, {u"b", textBytes(20, 2)}, {u"t", textBytes(30, 3)}};
        EXPECT_EQ(readBytes(held + u"/" + trigger), contents.at(trigger));
    }
}

// A top-level entry with an empty name (a dropped drive root) is the
// destination itself: its contents go inside, with no question about the
// destination and nothing beside it.
TEST(Extraction, DriveRootRestoresIntoTheDestination) {
    const Bytes archive = buildDriveRootArchive(u"inside.txt");

    TempDir dir;
    const std::u16string out = dir / u"out";
    makeFolder(out);
    ScriptedResolver resolver;
    // As `--overwrite rename` would answer for anything already there.
    resolver.answers[u"out"] = FilePath(dir / u"out (1)").nativeName();
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    const otf::ExtractionResult result =
        otf::extractArchive(in, kPassword, FilePath(out).nativeName(), resolver);
    EXPECT_EQ(result.outcome, Outcome::Extracted);
    EXPECT_EQ(readBytes(out + u"/inside.txt"), (Bytes{'i', 'n'}));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::u16string>{u"out"});
    EXPECT_EQ(resolver.asked,
              std::vector<std::u16string>{FilePath(out + u"/inside.txt").nativeName()});
}

#ifndef _WIN32
// A backslash is a character of a name here: a destination, an item and an
// archive's folder with one in their names are those very folders.
TEST(Extraction, BackslashIsANameCharacter) {
    Fixture f;
    const std::u16string odd = f.dest / u"o\\p";
    makeFolder(odd);
    makeFolder(f.dest / u"o/p");
    std::stringstream in(std::string(f.archive.begin(), f.archive.end()),
                         std::ios::in | std::ios::binary);
    ScriptedResolver resolver;
    EXPECT_EQ(otf::extractArchive(in, kPassword, odd, resolver).outcome, Outcome::Extracted);
    EXPECT_EQ(readBytes(odd + u"/t"), textBytes(30, 3));
    EXPECT_EQ(readBytes(odd + u"/F/a"), textBytes(10, 1));
    EXPECT_EQ(resolver.asked.back(), odd + u"/t");
    EXPECT_TRUE(folderNames(f.dest / u"o/p").empty());

    // An item named so is that item; a name no entry can carry is left out,
    // never read from "o/p".
    writeBytes(f.dest / u"o/p/wrong", {1});
    writeBytes(odd + u"/right", {2});
    const std::optional<std::vector<Restored>> restored =
        readAll(writeArchive({odd + u"/right", f.dest / u"o\\p"}));
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->size(), 1u);
    EXPECT_EQ((*restored)[0].path, u"right");

    // A file in a folder so named is written there.
    otf::StagedFile staged(odd + u"/x.vxar");
    ASSERT_TRUE(staged.isOpen());
    staged.stream() << "x";
    EXPECT_TRUE(staged.commit());
    EXPECT_EQ(readBytes(odd + u"/x.vxar"), (Bytes{'x'}));
}
#endif

}  // namespace

namespace {

// An archive of one file per name (each holding "in"), all at the top;
// `folder` (when given) is a folder holding "inner.txt".
Bytes archiveOfNames(const std::vector<std::u16string>& names, const std::u16string& folder = {}) {
    Bytes data, table;
    std::int32_t id = 1;
    const auto add = [&](RawRecord record, bool file) {
        if (file) {
            const std::int32_t at = static_cast<std::int32_t>(data.size());
            appendUnits(data, {'i', 'n'}, record.iv.data());
            record.dataOffset = at;
            record.dataSize = static_cast<std::int32_t>(data.size()) - at;
            record.sourceSize = 2;
        }
        const Bytes bytes = serializeRecord(record);
        table.insert(table.end(), bytes.begin(), bytes.end());
    };
    for (const std::u16string& name : names) add(makeRecord(id++, 0, name, false), true);
    if (!folder.empty()) {
        const std::int32_t folderId = id++;
        add(makeRecord(folderId, 0, folder, true), false);
        add(makeRecord(id++, folderId, u"inner.txt", false), true);
    }
    return buildRaw(data, table);
}

otf::ExtractionResult restoreInto(const Bytes& archive, const std::u16string& out,
                                  RecordingProgress& progress) {
    ScriptedResolver resolver;
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    return otf::extractArchive(in, kPassword, FilePath(out).nativeName(), resolver, &progress);
}

// Names Windows changes or cannot create: the Windows build reports each by
// name before writing anything of it (a folder with what is inside) and
// restores the rest; natively they restore as they are.
TEST(Extraction, NamesWindowsChangesAreReportedThereAndRestoredElsewhere) {
    const std::vector<std::u16string> hazards = {
        u"trail.", u"trail ", u"COM\u00b9", u"LPT\u00b3.txt", u"CON", u"nul.txt",
        u"CONIN$", u"a*b",    u"q?",        u"x\x01y"};
    std::vector<std::u16string> names = hazards;
    names.push_back(u"ok.txt");
    TempDir dir;
    const std::u16string out = dir / u"out";
    makeFolder(out);
    RecordingProgress progress;
    const otf::ExtractionResult result = restoreInto(archiveOfNames(names, u"dir."), out, progress);
    std::vector<std::u16string> restored = folderNames(out);
    std::sort(restored.begin(), restored.end());
#ifdef _WIN32
    EXPECT_EQ(result.outcome, Outcome::Failed);
    std::vector<std::u16string> reported;
    for (const auto& [path, problem] : progress.failures) {
        EXPECT_EQ(problem, otf::ItemProblem::NotRestorableHere) << otf::toUtf8(path);
        reported.push_back(FilePath(path).name());
    }
    std::vector<std::u16string> expected = hazards;
    expected.push_back(u"dir.");
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(restored, std::vector<std::u16string>{u"ok.txt"});
#else
    EXPECT_EQ(result.outcome, Outcome::Extracted);
    EXPECT_TRUE(progress.failures.empty());
    std::vector<std::u16string> expected = names;
    expected.push_back(u"dir.");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(readBytes(out + u"/dir./inner.txt"), (Bytes{'i', 'n'}));
#endif
}

// A name holding NUL was cut at it ("a\0b" became "a") and an unpaired
// surrogate became U+FFFD, so two names could meet in one file: natively
// such an archive is damaged. (Windows names are UTF-16: a surrogate is a
// name Windows refuses, reported as above.)
TEST(Extraction, NamesCutOrConvertedOnTheirWayAreDamaged) {
    const struct {
        const char* what;
        std::u16string name;
        bool damagedEverywhere;
    } cases[] = {
        {"a NUL inside", std::u16string(u"a\0b", 3), true},
        {"an unpaired high surrogate",
         u"a\xd800"
         u"b",
         false},
        {"an unpaired low surrogate", u"\xdc00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::u16string out = dir / u"out";
        makeFolder(out);
        RecordingProgress progress;
        const otf::ExtractionResult result =
            restoreInto(archiveOfNames({u"a", c.name}), out, progress);
        EXPECT_EQ(result.outcome, Outcome::Failed);
#ifdef _WIN32
        if (!c.damagedEverywhere) {
            EXPECT_EQ(folderNames(out), std::vector<std::u16string>{u"a"});
            continue;
        }
#endif
        EXPECT_EQ(result.error, otf::ArchiveError::Damaged);
        EXPECT_TRUE(folderNames(out).empty());
    }
}

}  // namespace
