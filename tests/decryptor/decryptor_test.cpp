// vallix_win's run with scripted dialogs: payload from the program's own
// chunks, password, overwrite rules, the job on its worker and its cancel,
// messages, and no stray temporary file.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#endif

#include "archive/file_path.h"
#include "decryptor/decryptor.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/zone.h"
#include "tests/support/archives.h"
#include "tests/support/raw_format.h"

namespace otf {
namespace {

using namespace otf::test;

constexpr char16_t kPassword[] = u"パスワード1";
const std::u16string kDone = kDecrypted;
const std::u16string kWrongPassword = kDecryptWrongPassword;
const std::u16string kDamaged = kDecryptDamaged;
// Two texts with nearly the same name, easy to mix up: kPartly ends a run in which overwrite
// answers skipped some entries, kCancelled one that was stopped through the job's cancel.
const std::u16string kPartly = kDecryptorPartlySkipped;
const std::u16string kCancelled = kDecryptPartlySkipped;

using Answer = DecryptorDialogs::OverwriteAnswer;

// Answers in order; records what was asked.
class ScriptedDialogs : public DecryptorDialogs {
  public:
    std::deque<std::u16string> passwords;  // "" at the front cancels
    std::deque<Answer> overwriteAnswers;
    std::deque<std::u16string> chosenPaths;  // answers of both save-as dialogs

    // One overwrite question as it arrived: the path in the way, and whether the archive holds
    // more than one entry.
    struct Asked {
        std::u16string target;
        bool moreThanOneEntry;
    };
    std::vector<Asked> overwriteAsked;
    std::vector<std::u16string> folderAsked, fileAsked, messages;
    int passwordAsked = 0;

    // The job, run here as the GUI thread would run it behind its window.
    bool cancelBeforeStart = false;
    bool cancelWithFirstAnswer = false;  // as if キャンセル came right after the answer
    std::vector<std::u16string> jobTexts;
    // Set while runJob is running and null otherwise. The observers below reach the job through
    // it, and askOverwrite uses it to tell a question asked outside the job.
    BackgroundJob* job = nullptr;
    // Set by runJob before the job starts, so that code on the worker can compare itself with it.
    std::thread::id guiThread;

    // An empty queue cancels just as an empty string does, and the string stays at the front. On a
    // cancel `password` is left untouched.
    bool askPassword(std::u16string& password) override {
        ++passwordAsked;
        if (passwords.empty() || passwords.front().empty()) return false;
        password = passwords.front();
        passwords.pop_front();
        return true;
    }
    // Besides answering, checks where the question comes from: it must be asked on the thread that
    // runs the job, while the job runs, and no progress window may be due behind it. ADD_FAILURE
    // records the fault and lets the run go on.
    Answer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override {
        if (job == nullptr || std::this_thread::get_id() != guiThread)
            ADD_FAILURE() << "overwrite question outside the GUI thread's job";
        else if (job->windowDue())
            ADD_FAILURE() << "progress window due while the question is open";
        // Must come before the push_back below, since an empty `overwriteAsked` is what marks the
        // first question. The cancel is thus in place before the answer returns to the job.
        if (job != nullptr && cancelWithFirstAnswer && overwriteAsked.empty())
            job->progress().cancel();
        overwriteAsked.push_back({target, moreThanOneEntry});
        // With no answer left, the test fails but a default Answer is still returned, so the run
        // can end.
        if (overwriteAnswers.empty()) ADD_FAILURE() << "unexpected overwrite question";
        Answer a = overwriteAnswers.empty() ? Answer{} : overwriteAnswers.front();
        if (!overwriteAnswers.empty()) overwriteAnswers.pop_front();
        return a;
    }
    std::u16string browseForFolder(const std::u16string& folder) override {
        folderAsked.push_back(folder);
        return next();
    }
    std::u16string askSaveFileName(const std::u16string& file) override {
        fileAsked.push_back(file);
        return next();
    }
    void showMessage(const std::u16string& text) override { messages.push_back(text); }
    // Plays the GUI thread: notes the job's text, publishes thread and job for the observers, and
    // runs the job to its end on this thread's side. Both must be set before runWithoutWindow,
    // since the worker's reports read them.
    void runJob(BackgroundJob& j) override {
        jobTexts.push_back(j.text());
        guiThread = std::this_thread::get_id();
        job = &j;
        // Before the job is run, so the worker finds the cancel already there.
        if (cancelBeforeStart) j.progress().cancel();
        runWithoutWindow(j);
        // From here on, an overwrite question counts as asked outside the job.
        job = nullptr;
    }

  private:
    // Next scripted path of either save-as dialog. An exhausted queue gives "", the same as a
    // dialog that was cancelled.
    std::u16string next() {
        std::u16string s = chosenPaths.empty() ? u"" : chosenPaths.front();
        if (!chosenPaths.empty()) chosenPaths.pop_front();
        return s;
    }
};

// Cancels the job at the `unit`th report within `entry`, as the window's
// キャンセル would: on the GUI thread, while the worker waits at that report.
class CancelAt : public ArchiveProgress {
  public:
    CancelAt(ScriptedDialogs& dialogs, std::u16string entry, int unit)
        : dialogs_(dialogs), entry_(std::move(entry)), unit_(unit) {}
    // Starts the count again, so `unit_` counts the reports of one entry and not those of the
    // whole run.
    void beginItem(const std::u16string& path) override {
        item_ = path;
        units_ = 0;
    }
    // Units are counted only while the wanted entry is the current one, and the equality holds
    // once, so the cancel is sent a single time. With entry b.bin and unit 2, the reports of a.bin
    // pass, the first of b.bin makes the count 1, and the second cancels.
    bool advance(std::int64_t) override {
        if (item_ != entry_ || ++units_ != unit_) return true;
        fired = true;
        // Reports belong on the worker; from the GUI thread, the hand-over below would not be
        // tested at all.
        EXPECT_NE(std::this_thread::get_id(), dialogs_.guiThread) << "reported on the GUI thread";
        BackgroundJob& job = *dialogs_.job;
        // The snapshot is taken before the cancel, in the same call, so it holds the state at the
        // moment of the cancel.
        job.onGuiThread([&] {
            seen = job.progress().snapshot();
            job.progress().cancel();
        });
        return true;  // the job's own progress stops it now
    }
    bool fired = false;
    JobProgress::Snapshot seen;  // what the window showed when cancelled

  private:
    // A reference, so `job` and `guiThread` are read at the time of the report. They are not yet
    // set when the observer is made.
    ScriptedDialogs& dialogs_;
    const std::u16string entry_;
    const int unit_;
    std::u16string item_;
    int units_ = 0;
};

class Decryptor : public ::testing::Test {
  protected:
    void SetUp() override {
        decryptorState = DecryptorState{};
        src_ = scratch_.root() / "src";
        out_ = scratch_.root() / "out";
        fs::create_directories(src_ / "photos" / fs::u8path("深い"));
        fs::create_directories(out_);
        writeBytes(src_ / "report.txt", randomBytes(70'000, 1));
        writeBytes(src_ / "photos" / "a.jpg", randomBytes(1, 2));
        writeBytes(src_ / "photos" / fs::u8path("深い") / fs::u8path("空.bin"), {});
        setModifiedTime(src_ / "report.txt", 1'500'000'000);
        setModifiedTime(src_ / "photos" / "a.jpg", 1'400'000'000);
    }

    // A self-extracting program in out/ carrying `chunks` as "DATA" "0", "1", ...
    fs::path makeProgram(const std::vector<std::vector<unsigned char>>& chunks,
                         const std::vector<std::u16string>& names = {}) {
        // Makes the program in out/, beside which a run restores.
        fs::path program = makeProgramCopy(out_ / "x.program");
        ResourceUpdate update;
        EXPECT_TRUE(update.begin(u16(program)));
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // `names` replaces the index for as many chunks as it has entries: with {"0", "2"},
            // the second chunk is stored as "2" and "1" is missing.
            std::u16string name = i < names.size() ? names[i] : fromUtf8(std::to_string(i));
            EXPECT_TRUE(update.update(u"DATA", name, 1041, chunks[i].data(), chunks[i].size()));
        }
        // The chunks are in the program only after the commit; the tests run or read it after
        // this.
        EXPECT_TRUE(update.commit());
        return program;
    }
    // The archive is written outside out/, so restored() does not list it, and goes into the
    // program whole, as the single chunk "0".
    fs::path makeArchiveProgram(const std::vector<fs::path>& items) {
        fs::path archive = scratch_.root() / "payload.vxar";
        EXPECT_TRUE(writeArchive(archive, kPassword, items));
        return makeProgram({readBytes(archive)});
    }
    // One case of a table: a clean out/ holding `existing` (as `old`), fresh
    // dialogs that give the password, and the program carrying `items`.
    fs::path freshCase(const std::vector<fs::path>& items, const std::vector<const char*>& existing,
                       const std::vector<unsigned char>& old) {
        // The order matters. out/ is emptied before the program is made, because the program lives
        // there, and the earlier files come last. Replacing `dialogs_` drops every flag and
        // answer, so a test must set its own after this call.
        decryptorState = DecryptorState{};
        dialogs_ = ScriptedDialogs{};
        fs::remove_all(out_);
        fs::create_directories(out_);
        fs::path program = makeArchiveProgram(items);
        for (const char* e : existing) writeBytes(out_ / e, old);
        dialogs_.passwords = {kPassword};
        return program;
    }
    // The same path serves twice: as the module the payload is read from and as the program's own
    // path, which decides where the entries go. `observer` sees the job's reports.
    int run(const fs::path& program, ArchiveProgress* observer = nullptr) {
        ResourceModule module = ResourceModule::file(u16(program));
        return runDecryptor(dialogs_, module, u16(program), observer);
    }
    // Unpacks the payload alone, with no dialogs and no password, so the chunks need not form an
    // archive.
    std::vector<unsigned char> payloadOf(const fs::path& program) {
        ResourceModule module = ResourceModule::file(u16(program));
        std::ostringstream out;
        unpackPayload(module, out);
        std::string s = out.str();
        return {s.begin(), s.end()};
    }
    // Files and folders below out/, the program itself left out.
    std::vector<std::string> restored() {
        // Paths relative to out/ with forward slashes, folders included. Sorted, since a directory
        // is walked in no fixed order, so that tests can compare the list as a whole.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(out_))
            if (e.path().filename() != "x.program")
                names.push_back(fs::relative(e.path(), out_).generic_u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Scratch scratch_;
    fs::path src_, out_;
    ScriptedDialogs dialogs_;
};

TEST_F(Decryptor, RestoresBesideTheProgramWithTimesAndLeavesNoTempFile) {
    fs::path program = makeArchiveProgram({src_ / "report.txt", src_ / "photos"});
    dialogs_.passwords = {kPassword};
    EXPECT_EQ(run(program), 0);

    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kDone});
    EXPECT_EQ(dialogs_.jobTexts, std::vector<std::u16string>{kDecrypting});
    EXPECT_EQ(readBytes(out_ / "report.txt"), randomBytes(70'000, 1));
    EXPECT_EQ(readBytes(out_ / "photos" / "a.jpg"), randomBytes(1, 2));
    EXPECT_TRUE(fs::exists(out_ / "photos" / fs::u8path("深い") / fs::u8path("空.bin")));
    EXPECT_EQ(modifiedTime(out_ / "report.txt"), 1'500'000'000);
    EXPECT_EQ(modifiedTime(out_ / "photos" / "a.jpg"), 1'400'000'000);
    EXPECT_TRUE(dialogs_.overwriteAsked.empty());
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

TEST_F(Decryptor, FailuresSayWhyWriteNothingAndLeaveNoTempFile) {
    const auto archiveProgram = [&] { return makeArchiveProgram({src_ / "report.txt"}); };
    struct Case {
        const char* what;
        std::function<fs::path()> program;
        std::u16string password;
        std::u16string message;
    };
    const Case cases[] = {
        {"wrong password", archiveProgram, u"xパスワード", kWrongPassword},
        {"no chunk at all", [&] { return makeProgram({}); }, kPassword, kDamaged},
        {"payload that is no archive", [&] { return makeProgram({randomBytes(5000)}); }, kPassword,
         kDamaged},
        {"archive cut short",
         [&] {
             fs::path archive = scratch_.root() / "cut.vxar";
             EXPECT_TRUE(writeArchive(archive, kPassword, {src_ / "report.txt"}));
             auto bytes = readBytes(archive);
             bytes.resize(bytes.size() / 2);
             return makeProgram({bytes});
         },
         kPassword, kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_ = ScriptedDialogs{};
        dialogs_.passwords = {c.password};
        fs::path program = c.program();
        EXPECT_EQ(run(program), 1);  // scripts and installers can tell
        EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{c.message});
        EXPECT_EQ(restored(), std::vector<std::string>{});
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }
}

// Running out of memory on the worker or of room in the temporary folder is
// said as such, not as a damaged archive; nothing is restored and no
// temporary file stays.
TEST_F(Decryptor, OutOfMemoryOrAFullTempFolderSaySo) {
    // Built once, before any limit is set, and run twice: making it writes files that may not grow
    // as large as they need under the limit below.
    const fs::path program = makeArchiveProgram({src_ / "report.txt"});
    // The worker's first report finds no memory left.
    class NoMemory : public ArchiveProgress {
      public:
        // Thrown inside a report, thus on the worker. The message and status checked below show
        // that the failure reaches the run instead of ending the process.
        bool advance(std::int64_t) override { throw std::bad_alloc(); }
    } noMemory;
    dialogs_.passwords = {kPassword};
    EXPECT_EQ(run(program, &noMemory), 1);
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kDecryptOutOfMemory});
    EXPECT_EQ(restored(), std::vector<std::string>{});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());

#ifndef _WIN32
    // Files may grow to 16 KiB: the 70,000-byte payload does not fit.
    dialogs_ = ScriptedDialogs{};
    dialogs_.passwords = {kPassword};
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file size limit raises SIGXFSZ, whose default action ends the process. Ignored,
    // the write fails with an error that the run can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Status first, then limit and signal restored, and only then the checks: both settings hold
    // for the whole process, and later tests write larger files.
    const int status = run(program);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kDecryptTempUnwritable});
    EXPECT_EQ(restored(), std::vector<std::string>{});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
#endif
}

// A self-extracting file that came from the internet hands its zone to every
// file it restores (the system's streams replaced by a map here; under
// Windows they are the files' Zone.Identifier streams).
TEST_F(Decryptor, RestoredFilesGetTheProgramsZone) {
    const std::string zone =
        "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://files.example.com/x.exe\r\n";
    fs::path program = makeArchiveProgram({src_ / "report.txt", src_ / "photos"});
    const auto key = [](const fs::path& path) { return FilePath(u16(path)).nativeName(); };
    std::map<std::u16string, std::string> streams{{key(program), zone}};
    std::mutex lock;
    replaceZoneStreamsForTests({[&](const std::u16string& path) {
                                    const std::lock_guard<std::mutex> guard(lock);
                                    return streams.count(path) != 0 ? streams[path] : std::string();
                                },
                                [&](const std::u16string& path, const std::string& text) {
                                    const std::lock_guard<std::mutex> guard(lock);
                                    streams[path] = text;
                                    return true;
                                }});
    dialogs_.passwords = {kPassword};
    const int status = run(program);
    replaceZoneStreamsForTests({});
    EXPECT_EQ(status, 0);
    std::map<std::u16string, std::string> expected{{key(program), zone}};
    for (const fs::path& file : {out_ / "report.txt", out_ / "photos" / "a.jpg",
                                 out_ / "photos" / fs::u8path("深い") / fs::u8path("空.bin")}) {
        expected[key(file)] = zone;
    }
    EXPECT_EQ(streams, expected);
}

// A program that cannot learn its own path (too long for the system) would
// restore into "" - the current folder or the root. It says so instead.
TEST_F(Decryptor, WithoutItsOwnPathItWritesNothing) {
    fs::path program = makeArchiveProgram({src_ / "report.txt"});
    dialogs_.passwords = {kPassword};
    ResourceModule module = ResourceModule::file(u16(program));
    for (const std::u16string path : {u"", u"x.program"}) {
        dialogs_.messages.clear();
        EXPECT_EQ(runDecryptor(dialogs_, module, path), 1);
        EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kNoOwnPath});
    }
    EXPECT_EQ(dialogs_.passwordAsked, 0);
    EXPECT_EQ(restored(), std::vector<std::string>{});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

#ifndef _WIN32
// Started through a link, it restores where the user started it.
TEST_F(Decryptor, RunThroughALinkRestoresBesideTheLink) {
    fs::path program = makeArchiveProgram({src_ / "report.txt"});
    const fs::path desk = scratch_.root() / "desk";
    fs::create_directories(desk);
    fs::create_symlink(program, desk / "x.run");
    const fs::path cwd = fs::current_path();
    fs::current_path(scratch_.root());
    const std::u16string invoked = invokedPath("desk/x.run");
    fs::current_path(cwd);
    EXPECT_EQ(invoked, u16(scratch_.root() / "desk/x.run"));
    dialogs_.passwords = {kPassword};
    ResourceModule module = ResourceModule::file(u16(program));
    EXPECT_EQ(runDecryptor(dialogs_, module, invoked), 0);
    EXPECT_EQ(readBytes(desk / "report.txt"), randomBytes(70'000, 1));
    EXPECT_EQ(restored(), std::vector<std::string>{});
}
#endif

// Declining the password is the user's choice and no error: status 0, no message, and no temporary
// file, as the question comes first.
TEST_F(Decryptor, CancelledPasswordEndsSilentlyBeforeAnyTempFile) {
    fs::path program = makeArchiveProgram({src_ / "report.txt"});
    dialogs_.passwords = {u""};
    EXPECT_EQ(run(program), 0);
    EXPECT_EQ(dialogs_.passwordAsked, 1);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(restored(), std::vector<std::string>{});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

TEST_F(Decryptor, ChunksAreReadInOrderOnlyAsTheBuilderWritesThem) {
    std::vector<std::vector<unsigned char>> seven;
    std::vector<unsigned char> whole;
    for (unsigned i = 0; i < 7; ++i) {
        seven.push_back(randomBytes(1000 + 37 * i, i + 10));
        whole.insert(whole.end(), seven.back().begin(), seven.back().end());
    }
    EXPECT_EQ(payloadOf(makeProgram(seven)), whole);

    // Anything else is a damaged file: nothing is copied out of it.
    const auto c0 = randomBytes(300, 1), c2 = randomBytes(400, 2);
    std::vector<std::vector<unsigned char>> eight = seven;
    eight.push_back(c0);
    const struct {
        const char* what;
        fs::path program;
    } damaged[] = {
        {"\"1\" missing", makeProgram({c0, c2}, {u"0", u"2"})},
        {"no \"0\"", makeProgram({c0}, {u"1"})},
        {"eight chunks", makeProgram(eight)},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        ResourceModule module = ResourceModule::file(u16(c.program));
        std::ostringstream out;
        EXPECT_EQ(unpackPayload(module, out), Unpacked::Damaged);
        EXPECT_TRUE(out.str().empty());
    }
    // Names with leading zeros are no chunks of ours.
    EXPECT_TRUE(payloadOf(makeProgram({c0}, {u"00"})).empty());

#ifndef _WIN32
    // An empty chunk is passed over: the next one's bytes follow directly.
    // (Windows' resource update refuses to store an empty resource.)
    std::vector<unsigned char> joined = c0;
    joined.insert(joined.end(), c2.begin(), c2.end());
    EXPECT_EQ(payloadOf(makeProgram({c0, {}, c2})), joined) << "\"1\" empty";
    // One that cannot be loaded makes the payload damaged: "1"'s bytes,
    // stored last, are cut off after the table was read.
    const fs::path program = makeProgramCopy(out_ / "cut.program");
    const std::uintmax_t body = fs::file_size(program);
    ResourceUpdate update;
    ASSERT_TRUE(update.begin(u16(program)));
    for (const auto& [name, bytes] : {std::pair{u"0", c0}, {u"2", c2}, {u"1", randomBytes(500, 3)}})
        ASSERT_TRUE(update.update(u"DATA", name, 1041, bytes.data(), bytes.size()));
    ASSERT_TRUE(update.commit());
    ResourceModule module = ResourceModule::file(u16(program));
    fs::resize_file(program, body + c0.size() + c2.size());
    std::ostringstream out;
    EXPECT_EQ(unpackPayload(module, out), Unpacked::Damaged) << "\"1\" unloadable";
#endif
}

#ifndef _WIN32
// A crafted Linux program whose table lists the archive and then its last
// bytes again and again: the archive still decodes from such a payload (its
// end is the archive's end), yet it is no payload the builder writes. The run
// says the file is damaged and restores nothing.
TEST_F(Decryptor, ChunksOverTheSameBytesRestoreNothing) {
    const fs::path program = makeArchiveProgram({src_ / "report.txt"});
    const std::optional<Bytes> crafted = withRepeatedPayloadTail(program);
    ASSERT_TRUE(crafted);
    writeBytes(program, *crafted);

    dialogs_.passwords = {kPassword};
    EXPECT_EQ(run(program), 1);
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kDamaged});
    EXPECT_EQ(restored(), std::vector<std::string>{});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}
#endif

#ifndef _WIN32
// The GTK program without a display cannot ask anything: it says so and fails.
// Neither a display nor a terminal (a new session has none): one line under
// the program's own name saying what to do (tests/cli/terminal_restore_check.py
// runs it on a terminal).
TEST(DecryptorProgram, WithoutADisplayFailsWithALine) {
    FILE* run = popen("env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C setsid -w '" VALLIX_WIN_PROGRAM
                      "' 2>&1 >/dev/null </dev/null",
                      "r");
    ASSERT_NE(run, nullptr);
    std::string stderrText;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, run)) stderrText += buffer;
    const int status = pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_EQ(stderrText,
              "vallix_win: there is neither a display nor a terminal to ask for the password on. "
              "Run it on the desktop or from a terminal, or open it with vallix decrypt or the "
              "browser page (vallix.html).\n");
}
#endif

// Dialog 103 goes through the overwrite rule (its cases are in
// tests/archive/overwrite_test.cpp) for an archive of three entries; what is
// written and the message for each outcome.
TEST_F(Decryptor, OverwriteGoesThroughTheRule) {
    // Archive order: a.txt, b.txt, c.txt (three top-level files).
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) writeBytes(src_ / n, randomBytes(50, n[0]));
    const std::vector<fs::path> items = {src_ / "a.txt", src_ / "b.txt", src_ / "c.txt"};
    const auto old = std::vector<unsigned char>{'o', 'l', 'd'};
    using C = OverwriteChoice;
    struct Case {
        const char* what;
        std::vector<const char*> existing;
        std::vector<Answer> answers;
        std::vector<const char*> asked;
        std::vector<const char*> written;  // files that now hold the new bytes
        std::vector<std::u16string> messages;
    };
    const Case cases[] = {
        {"nothing exists: no question", {}, {}, {}, {"a.txt", "b.txt", "c.txt"}, {kDone}},
        {"replace for all: later existing files written without a question",
         {"a.txt", "b.txt"},
         {{C::Replace, true}},
         {"a.txt"},
         {"a.txt", "b.txt", "c.txt"},
         {kDone}},
        {"cancel one: partly skipped, the desktop's text",
         {"b.txt"},
         {{C::Cancel, false}},
         {"b.txt"},
         {"a.txt", "c.txt"},
         {kPartly}},
        {"cancel for all on the first: everything skipped, no message",
         {"a.txt"},
         {{C::Cancel, true}},
         {"a.txt"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path program = freshCase(items, c.existing, old);
        dialogs_.overwriteAnswers.assign(c.answers.begin(), c.answers.end());
        run(program);
        std::vector<std::u16string> asked;
        for (const auto& a : dialogs_.overwriteAsked) {
            asked.push_back(FilePath(a.target).name());
            EXPECT_TRUE(a.moreThanOneEntry);
            EXPECT_EQ(a.target, FilePath(u16(out_ / FilePath(a.target).name())).nativeName());
        }
        std::vector<std::u16string> expectAsked;
        for (const char* a : c.asked) expectAsked.push_back(fromUtf8(a));
        EXPECT_EQ(asked, expectAsked);
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
            bool written = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                               return std::string(w) == n;
                           }) != c.written.end();
            bool existed = std::find_if(c.existing.begin(), c.existing.end(), [&](const char* w) {
                               return std::string(w) == n;
                           }) != c.existing.end();
            if (written)
                EXPECT_EQ(readBytes(out_ / n), randomBytes(50, n[0])) << n;
            else if (existed)
                EXPECT_EQ(readBytes(out_ / n), old) << n;
            else
                EXPECT_FALSE(fs::exists(out_ / n)) << n;
        }
        EXPECT_EQ(dialogs_.messages, c.messages);
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }
}

// キャンセル in the progress window: what is restored stays, the entry in
// progress is discarded (an earlier file there stays), the run ends with the
// cancel message and a success status, and no temporary file is left.
TEST_F(Decryptor, CancelKeepsWhatIsDoneAndDropsTheEntryInProgress) {
    // Archive order: a.bin, b.bin, sub, sub/d.bin; three 32767-byte units each.
    for (const char* n : {"a.bin", "b.bin"}) writeBytes(src_ / n, randomBytes(70'000, n[0]));
    fs::create_directories(src_ / "sub");
    writeBytes(src_ / "sub" / "d.bin", randomBytes(70'000, 'd'));
    const std::vector<fs::path> items = {src_ / "a.bin", src_ / "b.bin", src_ / "sub"};
    // Each file's bytes are seeded by the first letter of its name.
    const auto fresh = [](const std::string& name) {
        return randomBytes(70'000,
                           static_cast<unsigned char>(fs::u8path(name).filename().string()[0]));
    };
    const auto old = std::vector<unsigned char>{'o', 'l', 'd'};
    struct Case {
        const char* what;
        bool beforeStart;
        std::u16string entry;  // cancel at the second unit of this entry
        std::vector<const char*> existing;
        bool withFirstAnswer;
        std::vector<std::string> left;     // below out/ afterwards
        std::vector<std::string> oldOnes;  // of those, still the earlier files
    };
    const Case cases[] = {
        {"before the first byte", true, u"", {}, false, {}, {}},
        {"mid the first file", false, u"a.bin", {}, false, {}, {}},
        {"mid a later file", false, u"b.bin", {}, false, {"a.bin"}, {}},
        {"mid a file replacing an earlier one",
         false,
         u"b.bin",
         {"b.bin"},
         false,
         {"a.bin", "b.bin"},
         {"b.bin"}},
        {"right after the overwrite answer",
         false,
         u"",
         {"b.bin"},
         true,
         {"a.bin", "b.bin"},
         {"b.bin"}},
        // The window names the item as the system writes its path.
        {"mid a file in a folder",
         false,
         otf::FilePath::fromArchivePath(u"sub\\d.bin"),
         {},
         false,
         {"a.bin", "b.bin", "sub"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path program = freshCase(items, c.existing, old);
        dialogs_.cancelBeforeStart = c.beforeStart;
        dialogs_.cancelWithFirstAnswer = c.withFirstAnswer;
        for (std::size_t i = 0; i < c.existing.size(); ++i)
            dialogs_.overwriteAnswers.push_back({OverwriteChoice::Replace, false});
        CancelAt cancel(dialogs_, c.entry, 2);

        EXPECT_EQ(run(program, &cancel), 0);
        EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kCancelled});
        EXPECT_EQ(restored(), c.left);
        for (const std::string& name : c.left) {
            if (fs::is_directory(out_ / name)) continue;
            const bool isOld =
                std::find(c.oldOnes.begin(), c.oldOnes.end(), name) != c.oldOnes.end();
            EXPECT_EQ(readBytes(out_ / name), isOld ? old : fresh(name)) << name;
        }
        EXPECT_EQ(cancel.fired, !c.entry.empty());
        if (cancel.fired) {
            EXPECT_EQ(cancel.seen.item, c.entry);
            EXPECT_GT(cancel.seen.done, 0);
            EXPECT_LT(cancel.seen.done, cancel.seen.total);
        }
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }
}

// Folders and empty files report no bytes: a キャンセル while one of them is
// restored is still obeyed before the next entry.
TEST_F(Decryptor, CancelIsSeenBetweenEntriesThatHaveNoBytes) {
    // Makes 34 entries without a byte: the folder itself, three folders in it and ten empty files
    // in each. A cancel at the fifth leaves plenty that must not be restored.
    for (const char* folder : {"a", "b", "c"}) {
        fs::create_directories(src_ / "empty" / folder);
        for (int i = 0; i < 10; ++i) writeBytes(src_ / "empty" / folder / std::to_string(i), {});
    }
    constexpr int kStopAt = 5;
    // Cancels as the entry `kStopAt` begins, from the GUI thread.
    class CancelAtEntry : public ArchiveProgress {
      public:
        explicit CancelAtEntry(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}
        void beginItem(const std::u16string&) override {
            // The equality cancels once. The count goes on, so an entry begun after the cancel
            // would raise it to 6 and fail the check below.
            if (++begun != kStopAt) return;
            BackgroundJob& job = *dialogs_.job;
            job.onGuiThread([&] { job.progress().cancel(); });
        }
        // Never asks for a stop itself: the job's own cancel must be what ends the run.
        bool advance(std::int64_t) override { return true; }
        int begun = 0;

      private:
        ScriptedDialogs& dialogs_;
    } cancel(dialogs_);
    const fs::path program = freshCase({src_ / "empty"}, {}, {});
    EXPECT_EQ(run(program, &cancel), 0);
    EXPECT_EQ(cancel.begun, kStopAt);
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kCancelled});
    // Four entries were finished; the fifth had begun when the cancel came and is not restored.
    EXPECT_EQ(restored().size(), static_cast<std::size_t>(kStopAt - 1));  // and no more
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

TEST_F(Decryptor, SaveAsIsNeverStickyAndUsesTheChosenPath) {
    for (const char* n : {"a.txt", "b.txt"}) writeBytes(src_ / n, randomBytes(50, n[0]));
    fs::path program = makeArchiveProgram({src_ / "a.txt", src_ / "b.txt"});
    writeBytes(out_ / "a.txt", {'1'});
    writeBytes(out_ / "b.txt", {'2'});
    dialogs_.passwords = {kPassword};
    // Save-as with the box ticked, then asked again for b.txt.
    dialogs_.overwriteAnswers = {{OverwriteChoice::SaveAs, true}, {OverwriteChoice::SaveAs, false}};
    dialogs_.chosenPaths = {u16(out_ / "a (2).txt"), u""};
    run(program);
    ASSERT_EQ(dialogs_.overwriteAsked.size(), 2u);
    ASSERT_EQ(dialogs_.fileAsked.size(), 2u);
    EXPECT_EQ(dialogs_.fileAsked[0], FilePath(u16(out_ / "a.txt")).nativeName());
    EXPECT_EQ(readBytes(out_ / "a (2).txt"), randomBytes(50, 'a'));
    EXPECT_EQ(readBytes(out_ / "a.txt"), std::vector<unsigned char>{'1'});
    EXPECT_EQ(readBytes(out_ / "b.txt"), std::vector<unsigned char>{'2'})
        << "cancelled save-as skips";
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kPartly});
}

TEST_F(Decryptor, SaveAsOnAFolderPutsItsContentsUnderTheNewName) {
    fs::path program = makeArchiveProgram({src_ / "photos"});
    fs::create_directories(out_ / "photos");
    dialogs_.passwords = {kPassword};
    dialogs_.overwriteAnswers = {{OverwriteChoice::SaveAs, false}};
    dialogs_.chosenPaths = {u16(out_ / "photos2")};
    run(program);
    ASSERT_EQ(dialogs_.folderAsked.size(), 1u);
    EXPECT_EQ(dialogs_.folderAsked[0], FilePath(u16(out_ / "photos")).nativeName());
    EXPECT_EQ(readBytes(out_ / "photos2" / "a.jpg"), randomBytes(1, 2));
    EXPECT_TRUE(fs::exists(out_ / "photos2" / fs::u8path("深い") / fs::u8path("空.bin")));
    EXPECT_TRUE(fs::is_empty(out_ / "photos"));
    EXPECT_EQ(dialogs_.messages, std::vector<std::u16string>{kDone});
}

// Two runs that end without a message: one whose single entry is refused, and one that restores
// nothing but folders.
TEST_F(Decryptor, OneEntryDisablesApplyToAllAndOnlyFoldersSayNothing) {
    fs::path program = makeArchiveProgram({src_ / "report.txt"});
    writeBytes(out_ / "report.txt", {'x'});
    dialogs_.passwords = {kPassword};
    dialogs_.overwriteAnswers = {{OverwriteChoice::Cancel, false}};
    run(program);
    ASSERT_EQ(dialogs_.overwriteAsked.size(), 1u);
    // With one entry there is nothing further for the answer to apply to.
    EXPECT_FALSE(dialogs_.overwriteAsked[0].moreThanOneEntry);
    EXPECT_TRUE(dialogs_.messages.empty()) << "all skipped: no message";

    fs::create_directories(src_ / "empty" / "inner");
    // The second run starts within the same test, so the reset that SetUp does is repeated by
    // hand, with new dialogs to drop the first run's records.
    decryptorState = DecryptorState{};
    dialogs_ = ScriptedDialogs{};
    program = makeArchiveProgram({src_ / "empty"});
    dialogs_.passwords = {kPassword};
    run(program);
    // The folders are made all the same, so the silence does not mean that nothing happened.
    EXPECT_TRUE(fs::is_directory(out_ / "empty" / "inner"));
    EXPECT_TRUE(dialogs_.messages.empty()) << "only folders: outcome None";
}

}  // namespace
}  // namespace otf
