#include "decryptor/decryptor.h"

#include <clocale>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <utility>

#include <vallix/build_settings.h>

#include "archive/file_path.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "platform/secret.h"
#include "platform/temp_file.h"
#include "platform/text.h"

// The builder takes a file as a stub of this build only when it finds this
// (selfextract/sfx_stub.h): a stub shipped beside the program for the other
// system is checked before it is used.
[[gnu::used]] extern const char kVallixStubMark[] = VALLIX_STUB_MARK;

namespace otf {

DecryptorState decryptorState;

namespace {

// Lets the overwrite rule of archive/overwrite.h ask through DecryptorDialogs. The choosers get
// the target in the system's form, the question gets it unchanged.
class OverwriteAdapter : public OverwriteDialogs {
  public:
    explicit OverwriteAdapter(DecryptorDialogs& dialogs) : dialogs_(dialogs) {}
    OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override {
        return dialogs_.askOverwrite(target, moreThanOneEntry);
    }
    std::u16string chooseFolder(const std::u16string& target) override {
        return dialogs_.browseForFolder(FilePath(target).nativeName());
    }
    std::u16string chooseFile(const std::u16string& target) override {
        return dialogs_.askSaveFileName(FilePath(target).nativeName());
    }

  private:
    DecryptorDialogs& dialogs_;
};

class DialogResolver : public OutputPathResolver {
  public:
    DialogResolver(DecryptorDialogs& dialogs, BackgroundJob* job) : dialogs_(dialogs), job_(job) {}
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override {
        return resolveRestorePath(target, moreThanOneEntry, TargetFound::Unknown);
    }
    std::u16string resolveRestorePath(const std::u16string& target, bool moreThanOneEntry,
                                      TargetFound found) override {
        std::u16string chosen;
        const std::function<void()> ask = [&] {
            OverwriteAdapter adapter(dialogs_);
            chosen =
                otf::resolveOutputPath(decryptorState, adapter, target, moreThanOneEntry, found);
        };
        if (job_ != nullptr)
            job_->onGuiThread(ask);
        else
            ask();
        return chosen;
    }
    bool mayReplace() const override { return decryptorState.replaceAgreed; }

  private:
    DecryptorDialogs& dialogs_;
    BackgroundJob* job_;
};

}  // namespace

BackgroundJob::BackgroundJob(std::u16string text, Work work, ArchiveProgress* observer)
    : text_(std::move(text)), work_(std::move(work)), progress_(observer) {}

BackgroundJob::~BackgroundJob() {
    // Destroying a thread that is still joinable would end the program. The owner must have served
    // the job to its end first: a worker waiting in onGuiThread for an answer would keep this join
    // waiting too.
    if (worker_.joinable()) worker_.join();
}

void BackgroundJob::start(std::function<void()> wake) {
    // Set, like started_, before the thread exists, so the worker finds it in place without taking
    // the lock.
    wake_ = std::move(wake);
    started_ = std::chrono::steady_clock::now();
    worker_ = std::thread([this] {
        // An exception leaving the thread's function would terminate the whole program.
        try {
            work_(*this);
        } catch (...) {
            // Out of memory and the like: the job's result stays a failure.
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
        }
        // Called with the lock released, because serve(), which this wake sets off, needs it.
        wake_();
    });
}

bool BackgroundJob::serve() {
    std::unique_lock<std::mutex> hold(lock_);
    if (call_ != nullptr) {
        const std::function<void()>& call = *call_;
        // The lock is not held while the question is open, which may take as long as the user
        // likes. The reference stays valid meanwhile, since the worker that owns the function
        // waits until call_ is null.
        hold.unlock();
        const auto asked = std::chrono::steady_clock::now();
        asking_ = true;
        call();
        asking_ = false;
        waited_ += std::chrono::steady_clock::now() - asked;
        hold.lock();
        // The null pointer is the worker's sign to go on, so it is set only after the call has
        // returned and under the lock that guards the wait.
        call_ = nullptr;
        answered_.notify_all();
    }
    if (!ended_) return false;
    hold.unlock();
    // The worker's last act is the wake that told of its end.
    if (worker_.joinable()) worker_.join();
    return true;
}

bool BackgroundJob::windowDue() const {
    if (asking_) return false;
    // Counts working time only. Started at 0 s, with a question open from 1 s to 11 s, the job has
    // worked 12 - 0 - 10 = 2 s at the 12 s mark.
    return std::chrono::steady_clock::now() - started_ - waited_ >= kProgressWindowDelay;
}

void BackgroundJob::onGuiThread(const std::function<void()>& call) {
    std::unique_lock<std::mutex> hold(lock_);
    call_ = &call;
    hold.unlock();
    wake_();
    hold.lock();
    // The condition covers an answer given before this wait begins as well as a spurious wakeup;
    // in the first case the wait returns at once.
    answered_.wait(hold, [&] { return call_ == nullptr; });
}

void runWithoutWindow(BackgroundJob& job) {
    std::mutex lock;
    std::condition_variable woken;
    // Wakes are counted, so one that comes while this thread is inside serve() is not lost: the
    // next wait finds the count above zero and passes.
    int wakes = 0;
    // The callback refers to locals of this function. They outlast it because serve() joins the
    // worker before it returns true, and only that ends the loop.
    job.start([&] {
        const std::lock_guard<std::mutex> hold(lock);
        ++wakes;
        woken.notify_one();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            woken.wait(hold, [&] { return wakes > 0; });
            --wakes;
        }
        if (job.serve()) break;
    }
}

ProgressLines progressLines(const JobProgress::Snapshot& snapshot) {
    ProgressLines lines;
    if (!snapshot.item.empty()) lines.item = FilePath(snapshot.item).nativeName();
    if (snapshot.total > 0) lines.figures = progressFigures(snapshot);
    return lines;
}

std::u16string resolveOutputPath(DecryptorDialogs& dialogs, const std::u16string& target,
                                 bool moreThanOneEntry) {
    OverwriteAdapter adapter(dialogs);
    return resolveOutputPath(decryptorState, adapter, target, moreThanOneEntry);
}

ExtractionResult extractAll(const std::u16string& payloadPath, const std::u16string& password,
                            const std::u16string& destinationFolder, DecryptorDialogs& dialogs,
                            BackgroundJob* job, const ZoneMark& mark) {
    if (payloadPath.empty()) return {Outcome::Failed, ArchiveError::None};
    std::ifstream input(toNativePath(payloadPath), std::ios::binary);
    if (!input) return {Outcome::Failed, ArchiveError::None};
    DialogResolver dialogResolver(dialogs, job);
    ZoneMarkingResolver resolver(dialogResolver, mark);
    return extractArchive(input, password, destinationFolder, resolver,
                          job != nullptr ? &job->progress() : nullptr);
}

void showOutcome(DecryptorDialogs& dialogs, const ExtractionResult& result) {
    // A null message means that there is nothing to tell the user, and no box opens.
    if (const char16_t* text = decryptionMessage(result, kDecryptorPartlySkipped)) {
        dialogs.showMessage(ui(text));
    }
}

Unpacked unpackPayload(const ResourceModule& module, std::ostream& out, const JobProgress* job) {
    // The chunks as the builder writes them, checked before anything is
    // copied: crafted ones could list the same bytes over and over.
    std::vector<std::pair<int, Segment>> found;
    for (const ResourceInfo& info : module.list()) {
        if (info.type.isId() || info.type.text() != u"DATA" || info.name.isId()) continue;
        const int index = payloadChunkIndex(toUtf8(info.name.text()));
        if (index >= 0) found.push_back({index, {info.at, static_cast<std::int64_t>(info.size)}});
    }
    // Where the bytes lie the system checked when it found them.
    const std::vector<Segment> chunks =
        builderPayload(found, std::numeric_limits<std::int64_t>::max());
    if (chunks.empty()) return found.empty() ? Unpacked::Whole : Unpacked::Damaged;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        if (job != nullptr && job->cancelled()) return Unpacked::Cancelled;
        if (chunks[index].size == 0) continue;
        ResourceData chunk;
        if (!module.load(u"DATA", fromUtf8(std::to_string(index)), chunk) ||
            static_cast<std::int64_t>(chunk.size()) != chunks[index].size)
            return Unpacked::Damaged;
        if (!out.write(reinterpret_cast<const char*>(chunk.data()),
                       static_cast<std::streamsize>(chunk.size()))) {
            return Unpacked::WriteFailed;
        }
    }
    return out.flush() ? Unpacked::Whole : Unpacked::WriteFailed;
}

int runDecryptor(DecryptorDialogs& dialogs, const ResourceModule& module,
                 const std::u16string& programPath, ArchiveProgress* observer) {
    std::setlocale(LC_ALL, "");
    // Without its own path the program would restore into "" (the current
    // folder, or the root): it says so and writes nothing.
    const std::u16string destination =
        programPath.empty() ? std::u16string() : FilePath(programPath).parent();
    if (destination.empty() || destination == programPath) {
        dialogs.showMessage(ui(kNoOwnPath));
        return 1;
    }

    SecretText password;
    if (!dialogs.askPassword(password)) return 0;
    if (password.size() > kMaxDecryptorPassword) password.resize(kMaxDecryptorPassword);

    const std::u16string temp = makeTempFileName();
    ExtractionResult result{Outcome::Failed, ArchiveError::None};
    // A temporary folder that takes no payload is no damaged archive.
    bool tempUnwritable = temp.empty();
    if (!temp.empty()) {
        BackgroundJob job(
            ui(kDecrypting),
            [&](BackgroundJob& self) {
                try {
                    Unpacked copied = Unpacked::WriteFailed;
                    {
                        std::ofstream out(toNativePath(temp), std::ios::binary | std::ios::trunc);
                        if (out) copied = unpackPayload(module, out, &self.progress());
                        out.close();
                        if (copied == Unpacked::Whole && out.fail()) copied = Unpacked::WriteFailed;
                    }
                    if (copied == Unpacked::Cancelled) {
                        // Stopped before anything was restored: still a cancelled run.
                        result = {Outcome::PartlySkipped, ArchiveError::Cancelled};
                        return;
                    }
                    if (copied == Unpacked::Damaged) {
                        // Nothing restored from a payload that is not the builder's.
                        result = {Outcome::Failed, ArchiveError::Damaged};
                        return;
                    }
                    if (copied == Unpacked::WriteFailed) {
                        tempUnwritable = true;
                        return;
                    }
                    result = extractAll(temp, password, destination, dialogs, &self,
                                        ZoneMark::of(programPath));
                } catch (const std::bad_alloc&) {
                    result = {Outcome::Failed, ArchiveError::OutOfMemory};
                }
            },
            observer);
        dialogs.runJob(job);
    }
    if (tempUnwritable) {
        dialogs.showMessage(ui(kDecryptTempUnwritable));
    } else {
        showOutcome(dialogs, result);
    }
    if (!temp.empty()) deleteFile(temp);
    return result.outcome == Outcome::Failed ? 1 : 0;
}

}  // namespace otf
