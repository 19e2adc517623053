// vallix_win: the stand-alone decryptor that every self-extracting file runs.
// The flow is portable; the dialogs are the platform's (dialogs_win32.cpp:
// dialog resources 102-104 and the shell dialogs; dialogs_posix.cpp: GTK 3).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "archive/decryption_message.h"
#include "archive/extraction.h"
#include "archive/job_progress.h"
#include "archive/overwrite.h"
#include "archive/zone_mark.h"

namespace otf {

class ResourceModule;

// The password buffer of dialog 102 holds 256 units with the terminator.
inline constexpr std::size_t kMaxDecryptorPassword = 255;

// A job on a worker thread while the GUI thread shows its progress window.
// The worker never touches a window: a question it must ask runs on the GUI
// thread (`onGuiThread`) while it waits for the answer.
class BackgroundJob {
  public:
    using Work = std::function<void(BackgroundJob&)>;
    // `observer` sees every report of the job too (tests stop it at chosen points).
    BackgroundJob(std::u16string text, Work work, ArchiveProgress* observer = nullptr);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // What the window says the job does ("復号化しています…").
    const std::u16string& text() const { return text_; }
    // The worker reports here; the window polls `snapshot` and may `cancel`.
    JobProgress& progress() { return progress_; }

    // GUI thread. Starts the worker, which calls `wake` from its own thread
    // whenever `serve` has something to do: a question, or its end.
    void start(std::function<void()> wake);
    // GUI thread: runs the question the worker waits for, if any. True once
    // the worker has ended (it is joined then and wakes no more).
    bool serve();
    // GUI thread: whether the progress window should be up by now. Not while
    // a question is open, nor before the job has worked kProgressWindowDelay,
    // the time it waited for answers left out (short jobs never flash one).
    bool windowDue() const;

    // Worker thread: runs `call` on the GUI thread and returns after it.
    void onGuiThread(const std::function<void()>& call);

  private:
    const std::u16string text_;
    const Work work_;
    JobProgress progress_;
    std::function<void()> wake_;
    std::thread worker_;
    std::mutex lock_;
    std::condition_variable answered_;
    const std::function<void()>* call_ = nullptr;  // the question waiting for the GUI thread
    bool ended_ = false;
    // GUI thread only.
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::duration waited_{};
    bool asking_ = false;
};

// Runs `job` to its end on this thread's side without a window, answering
// its questions here: for programs and tests that show no progress.
void runWithoutWindow(BackgroundJob& job);

// What the progress window shows of `snapshot` beside its bar: the item in
// the system's form, and the figures once the job knows its total (before,
// the payload is still being reassembled).
struct ProgressLines {
    std::u16string item;
    std::u16string figures;
};
ProgressLines progressLines(const JobProgress::Snapshot& snapshot);

// What the user sees of vallix_win. Tests script it.
class DecryptorDialogs {
  public:
    using OverwriteAnswer = otf::OverwriteAnswer;  // applyToAll: check box 1002 on closing

    virtual ~DecryptorDialogs() = default;
    // Dialog 102. True for OK, with the typed text (at most 255 units).
    virtual bool askPassword(std::u16string& password) = 0;
    // Dialog 103 for the existing `target`; the check box is enabled only
    // when the archive holds more than one entry. Esc and the close box
    // answer Cancel.
    virtual OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) = 0;
    // Folder chooser starting at `folder`; "" when cancelled.
    virtual std::u16string browseForFolder(const std::u16string& folder) = 0;
    // Save dialog proposing `file`; "" when cancelled.
    virtual std::u16string askSaveFileName(const std::u16string& file) = 0;
    // Information box with OK and the caption "VALLIX Decripter".
    virtual void showMessage(const std::u16string& text) = 0;
    // Runs `job` (`start`, then `serve` whenever it wakes, until that says it
    // has ended) behind the progress window: dialog 104, modal, shown once
    // `windowDue`, refreshed about ten times a second from the snapshot.
    // キャンセル, Esc and the close box cancel the job; the window stays until
    // the job has stopped. The questions it serves open above the window.
    virtual void runJob(BackgroundJob& job) = 0;
};

// The program-wide overwrite state: starts with the program, never reset
// within a run (one run extracts one archive).
using DecryptorState = OverwriteState;
extern DecryptorState decryptorState;

// The path to write `target` to, or "" to skip it, by the overwrite rule of
// archive/overwrite.h; the question shows the whole target path, and a
// cancelled chooser skips the entry.
std::u16string resolveOutputPath(DecryptorDialogs& dialogs, const std::u16string& target,
                                 bool moreThanOneEntry);

// Restores the archive file `payloadPath` into `destinationFolder`. Within
// `job` (on its worker) the questions go to the GUI thread and the reports
// to the job's progress. Every file restored gets `mark` (the program's own
// zone: a self-extracting file from the internet hands its mark on).
ExtractionResult extractAll(const std::u16string& payloadPath, const std::u16string& password,
                            const std::u16string& destinationFolder, DecryptorDialogs& dialogs,
                            BackgroundJob* job = nullptr, const ZoneMark& mark = ZoneMark());

// The final message of a run; None and AllSkipped show nothing.
void showOutcome(DecryptorDialogs& dialogs, const ExtractionResult& result);

enum class Unpacked { Whole, Cancelled, WriteFailed, Damaged };

// Writes the chunks "DATA" "0", "1", ... of `module` to `out` and flushes it.
// Damaged, before a byte is written, when the chunks are not as the builder
// writes them (platform/payload.h: seven at most, no gap, no overlap, the
// size limit); Damaged too when one of them cannot be loaded. Empty chunks
// are passed over. Cancelled when `job` was cancelled before the last chunk; WriteFailed
// when `out` failed (a full disk).
Unpacked unpackPayload(const ResourceModule& module, std::ostream& out,
                       const JobProgress* job = nullptr);

// The whole run: password, then on a worker behind the progress window the
// payload into a temporary file and the extraction beside the program file
// `programPath`; message, temporary file removed. Returns 0 (a cancelled run
// too, like one with skipped entries), or 1 when the restore failed or could
// not start (a temporary folder that takes no payload and a lack of memory
// say so); nothing is written when `programPath` is empty. `observer` sees
// the job's reports (tests).
int runDecryptor(DecryptorDialogs& dialogs, const ResourceModule& module,
                 const std::u16string& programPath, ArchiveProgress* observer = nullptr);

}  // namespace otf
