#include "selfextract/self_extract_builder.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "archive/archive.h"
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "platform/filesystem.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/staged_file.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf {
namespace {

constexpr std::size_t kStubCopyBlock = 65'535;

// The self-extracting file must run where it is written.
bool makeExecutable(const std::u16string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(toNativePath(path),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, error);
    return !error;
}

// The job's progress, which also stops the payload's writing as soon as it
// has passed what the chunks hold: data that does not compress would
// otherwise be found too large only after the whole pass.
class PayloadLimit : public ArchiveProgress {
  public:
    PayloadLimit(ArchiveProgress* inner, std::ostream& out, std::int64_t limit)
        : inner_(inner), out_(out), limit_(limit) {}
    void beginJob(std::int64_t totalBytes) override {
        if (inner_ != nullptr) inner_->beginJob(totalBytes);
    }
    void beginItem(const std::u16string& path) override {
        if (inner_ != nullptr) inner_->beginItem(path);
    }
    bool advance(std::int64_t bytes) override {
        return fits() && (inner_ == nullptr || inner_->advance(bytes));
    }
    bool keepGoing() override { return fits() && (inner_ == nullptr || inner_->keepGoing()); }
    void itemFailed(const std::u16string& path, ItemProblem problem, int systemError) override {
        if (inner_ != nullptr) inner_->itemFailed(path, problem, systemError);
    }
    bool exceeded() const { return exceeded_; }

  private:
    bool fits() {
        if (!exceeded_ && static_cast<std::int64_t>(out_.tellp()) > limit_) exceeded_ = true;
        return !exceeded_;
    }

    ArchiveProgress* inner_;
    std::ostream& out_;
    std::int64_t limit_;
    bool exceeded_ = false;
};

// Packs the dropped items into a new archive at `payload`. False when an add
// fails, the archive cannot be completed or nothing was stored at all (every
// name refused), which would make a self-extracting file that restores
// nothing. `result` hears whether names were refused, and whether `progress`
// stopped it (Cancelled) or it outgrew `limit` (TooLarge).
bool writePayloadArchive(const std::u16string& payload, const std::u16string& password,
                         const std::vector<std::u16string>& paths, const std::u16string& output,
                         std::int64_t total, std::int64_t limit, ArchiveProgress* progress,
                         bool followAllLinks, SelfExtractResult& result) {
    std::ofstream out(toNativePath(payload), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    bool ok = true;
    {
        PayloadLimit limited(progress, out, limit);
        Archive archive(password, ArchiveMode::Write);
        archive.setOutput(out);
        archive.setProgress(&limited);
        archive.setFollowAllLinks(followAllLinks);
        limited.beginJob(total);
        // Neither the payload being written (a dropped temporary folder) nor
        // an earlier self-extracting file in a dropped folder is packed.
        archive.excludeFromInput(FilePath(payload).nativeName());
        archive.excludeFromInput(FilePath(output).nativeName());
        ok = archive.open();
        // After the first failed add the rest is not attempted.
        for (const std::u16string& path : paths) {
            if (!ok) break;
            ok = archive.addItem(path);
        }
        if (archive.error() == ArchiveError::Cancelled) {
            result.error = limited.exceeded() ? ArchiveError::TooLarge : ArchiveError::Cancelled;
            return false;
        }
        ok = archive.close() && ok;
        result.skippedNames = archive.skippedInvalidNames();
        // The index may take it over the limit too.
        if (static_cast<std::int64_t>(out.tellp()) > limit) {
            result.error = ArchiveError::TooLarge;
            return false;
        }
    }
    // A closed archive that wrote nothing stored nothing.
    const bool stored = out.tellp() > 0;
    out.close();
    return ok && stored && !out.fail();
}

}  // namespace

SelfExtractBuilder::SelfExtractBuilder(SelfExtractHost& owner, const ResourceModule& stubModule,
                                       std::u16string password, ChunkLimits limits)
    : password(std::move(password)),
      owner_(owner),
      stubModule_(&stubModule),
      target_(hostTarget()),
      limits_(limits) {}

SelfExtractBuilder::SelfExtractBuilder(SelfExtractHost& owner, const SfxStub& stub,
                                       std::u16string password, ChunkLimits limits)
    : password(std::move(password)),
      owner_(owner),
      stub_(&stub),
      target_(stub.target),
      limits_(limits) {}

std::u16string SelfExtractBuilder::proposeOutputPath(const std::u16string& firstPath) {
    if (!outputPath.empty()) return outputPath;
    FilePath item(firstPath);
    // Files and folders alike lose the text after their last dot: my.data -> my.
    std::u16string base = item.name();
    std::u16string::size_type dot = base.find_last_of(u'.');
    if (dot != std::u16string::npos) base.erase(dot);
    outputPath = item.parent() + nativeSeparator() + base + sfxSuffix(target_);
    return outputPath;
}

void SelfExtractHost::runJob(const std::function<void(ArchiveProgress&)>& work) {
    JobProgress progress;
    work(progress);
}

SelfExtractResult SelfExtractBuilder::build(const std::vector<std::u16string>& paths,
                                            ArchiveProgress* progress) {
    result_ = SelfExtractResult();
    if (paths.empty() || outputPath.empty()) return result_;
    // Staged and renamed into place, the output would replace a device, a
    // pipe or a link with a regular file.
    if (FilePath(outputPath).isOtherThanFile()) {
        owner_.showBuildError(ui(kOutputNotAFile));
        return result_;
    }
    progress_ = progress;
    countAttached_ = false;
    result_.written = buildWithProgress(paths);
    progress_ = nullptr;
    return result_;
}

bool SelfExtractBuilder::buildWithProgress(const std::vector<std::u16string>& paths) {
    // An archive dropped first is the payload as it is; otherwise a new one.
    // Only a file can be an archive.
    const bool newPayload = !isArchivePath(paths.front()) || FilePath(paths.front()).isFolder();
    std::u16string payload = paths.front();
    if (newPayload) {
        // The sizes first: a payload that cannot fit ends before a byte is written.
        result_.sourceBytes = otf::sourceBytes(paths, progress_, followAllLinks);
        if (result_.sourceBytes < 0) {
            result_.sourceBytes = 0;
            result_.error = ArchiveError::Cancelled;
            return false;
        }
        // Large files are mostly of data that does not compress: items
        // past the limit are refused at once rather than after the pass.
        if (result_.sourceBytes > limits_.payloadBytes()) {
            result_.error = ArchiveError::TooLarge;
            return false;
        }
        payload = makeTempFileName();
        if (payload.empty()) return false;
        if (!writePayloadArchive(payload, password, paths, outputPath, result_.sourceBytes,
                                 limits_.payloadBytes(), progress_, followAllLinks, result_)) {
            deleteFile(payload);
            return false;
        }
    } else {
        // Attaching the dropped archive is the whole job.
        FileStatus status;
        const bool known =
            readFileStatus(FilePath(payload).nativeName(), status) == StatusResult::Ok;
        if (known && status.size > limits_.payloadBytes()) {
            result_.sourceBytes = status.size;
            result_.error = ArchiveError::TooLarge;
            return false;
        }
        countAttached_ = known && status.size > 0;
        if (progress_ != nullptr) {
            progress_->beginJob(countAttached_ ? status.size : 0);
            progress_->beginItem(payload);
        }
    }

    // Built beside the target, which it replaces only when complete; each
    // step asks first, the last one right before the output takes its place.
    StagedFile staged(outputPath);
    writePath_ = staged.isOpen() ? staged.tempPath() : std::u16string();
    const bool ok = stillWanted() && staged.isOpen() && staged.closeStream() && writeStub() &&
                    stillWanted() && attachPayload(payload) && stillWanted() &&
                    makeExecutable(writePath_) && stillWanted() && staged.commit();
    writePath_.clear();
    if (newPayload) deleteFile(payload);
    return ok;
}

bool SelfExtractBuilder::stillWanted() {
    if (result_.error == ArchiveError::None && progress_ != nullptr && !progress_->keepGoing())
        result_.error = ArchiveError::Cancelled;
    return result_.error != ArchiveError::Cancelled;
}

bool SelfExtractBuilder::writeStub() {
    if (outputPath.empty()) return false;
    std::ofstream out(toNativePath(writePath()), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ResourceData embedded;
    const unsigned char* stub = nullptr;
    std::size_t size = 0;
    if (stub_ != nullptr) {
        stub = stub_->bytes.data();
        size = stub_->bytes.size();
    } else if (stubModule_->load(u"EXE", kStubId, embedded)) {
        stub = embedded.data();
        size = embedded.size();
    }
    if (size == 0) return false;
    for (std::size_t done = 0; done < size;) {
        std::size_t n = std::min(kStubCopyBlock, size - done);
        if (!out.write(reinterpret_cast<const char*>(stub + done), static_cast<std::streamsize>(n)))
            return false;
        done += n;
    }
    out.close();
    return !out.fail();
}

bool SelfExtractBuilder::attachPayload(const std::u16string& payloadPath) {
    ResourceUpdate update;
    if (!update.begin(writePath(), resourceFormat(target_))) return false;
    std::ifstream in(toNativePath(payloadPath), std::ios::binary);
    if (!in) return false;  // the update is discarded with `update`

    std::vector<unsigned char> buffer;
    std::vector<char> block(limits_.blockBytes);
    long chunk = 0;
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        // A cancel while attaching; the update is discarded with `update`.
        if (progress_ != nullptr &&
            !progress_->advance(countAttached_ ? static_cast<std::int64_t>(n) : 0)) {
            result_.error = ArchiveError::Cancelled;
            return false;
        }
        // Strictly more than the limit starts a new chunk: a chunk may be full.
        if (buffer.size() + n > limits_.chunkBytes) {
            if (chunk > limits_.maxChunks - 2) {
                owner_.showBuildError(ui(kSizeLimitMessage));
                return false;
            }
            if (!addChunk(update, chunk, buffer.data(), buffer.size())) return false;
            ++chunk;
            buffer.clear();
        }
        try {
            buffer.insert(buffer.end(), block.data(), block.data() + n);
        } catch (const std::bad_alloc&) {
            owner_.showBuildError(ui(kOutOfMemoryMessage));
            return false;
        }
    }
    // A payload that cannot be read to its end would make a broken file.
    if (in.bad()) return false;
    if (!addChunk(update, chunk, buffer.data(), buffer.size())) return false;
    return update.commit();
}

bool SelfExtractBuilder::addChunk(ResourceUpdate& update, long index, const unsigned char* data,
                                  std::size_t size) {
    const std::u16string name = fromUtf8(std::to_string(index));
    unsigned long code = chunkErrorForTests ? chunkErrorForTests(index) : 0;
    if (code == 0) {
        if (update.update(u"DATA", name, kPayloadLanguage, data, size)) return true;
        code = update.lastError();
    }
    // The build ends like any other failure: nothing written, nothing left.
    if (code == kErrorNotEnoughMemory) {
        owner_.showBuildError(ui(kOutOfMemoryMessage));
        return false;
    }
    owner_.showBuildError(ui(kBuildErrorBefore) + fromUtf8(std::to_string(static_cast<int>(code))) +
                          ui(kBuildErrorAfter));
    return false;
}

void createSelfExtractor(SelfExtractHost& host, const ResourceModule& stubModule,
                         const std::vector<std::u16string>& paths, ChunkLimits limits) {
    if (paths.empty() || !host.askPassword()) return;
    SelfExtractBuilder builder(host, stubModule, host.rememberedPassword(), limits);
    const std::u16string target =
        host.resolveOutputPath(builder.proposeOutputPath(paths.front()), false);
    if (target.empty()) {
        host.passwordUsed(false);
        return;
    }
    builder.outputPath = target;
    SelfExtractResult result;
    host.runJob([&](ArchiveProgress& progress) { result = builder.build(paths, &progress); });
    host.passwordUsed(result.written);
    if (result.error == ArchiveError::Cancelled) return;
    if (result.error == ArchiveError::TooLarge) {
        host.report(ui(kSelfExtractTooLarge));
    } else if (!result.written) {
        host.report(ui(kSelfExtractFailed));
    } else {
        host.report(result.skippedNames ? ui(kSelfExtractDoneExceptInvalidNames)
                                        : ui(kSelfExtractDone));
    }
}

}  // namespace otf
