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

// Packs the dropped items into a new archive at `payload`. False when an add
// fails, the archive cannot be completed or nothing was stored at all (every
// name refused), which would make a self-extracting file that restores
// nothing. `skippedNames` tells whether names were refused, `cancelled`
// whether `progress` stopped it.
bool writePayloadArchive(const std::u16string& payload, const std::u16string& password,
                         const std::vector<std::u16string>& paths, const std::u16string& output,
                         std::int64_t total, ArchiveProgress* progress, bool& skippedNames,
                         bool& cancelled) {
    std::ofstream out(toNativePath(payload), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    bool ok = true;
    {
        Archive archive(password, ArchiveMode::Write);
        archive.output = &out;
        archive.progress = progress;
        if (progress != nullptr) progress->beginJob(total);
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
        cancelled = archive.error() == ArchiveError::Cancelled;
        if (cancelled) return false;
        ok = archive.close() && ok;
        skippedNames = archive.skippedInvalidNames();
    }
    // A closed archive that wrote nothing stored nothing.
    const bool stored = out.tellp() > 0;
    out.close();
    return ok && stored && !out.fail();
}

}  // namespace

SelfExtractBuilder::SelfExtractBuilder(SelfExtractHost& owner, const ResourceModule& stubModule,
                                       std::u16string password, ChunkLimits limits)
    : password(std::move(password)), owner_(owner), stubModule_(stubModule), limits_(limits) {}

std::u16string SelfExtractBuilder::proposeOutputPath(const std::u16string& firstPath) {
    if (!outputPath.empty()) return outputPath;
    FilePath item(firstPath);
    // Files and folders alike lose the text after their last dot: my.data -> my.
    std::u16string base = item.name();
    std::u16string::size_type dot = base.find_last_of(u'.');
    if (dot != std::u16string::npos) base.erase(dot);
    outputPath = item.parent() + nativeSeparator() + base + selfExtractSuffix();
    return outputPath;
}

void SelfExtractHost::runJob(const std::function<void(ArchiveProgress&)>& work) {
    JobProgress progress;
    work(progress);
}

bool SelfExtractBuilder::build(const std::vector<std::u16string>& paths,
                               ArchiveProgress* progress) {
    skippedInvalidNames = false;
    cancelled = false;
    tooLarge = false;
    sourceBytes = 0;
    if (paths.empty() || outputPath.empty()) return false;
    // Staged and renamed into place, the output would replace a device, a
    // pipe or a link with a regular file.
    if (FilePath(outputPath).isOtherThanFile()) {
        owner_.showBuildError(ui(kOutputNotAFile));
        return false;
    }
    progress_ = progress;
    countAttached_ = false;
    const bool ok = buildWithProgress(paths);
    progress_ = nullptr;
    return ok;
}

bool SelfExtractBuilder::buildWithProgress(const std::vector<std::u16string>& paths) {
    // An archive dropped first is the payload as it is; otherwise a new one.
    // Only a file can be an archive.
    const bool newPayload = !isArchivePath(paths.front()) || FilePath(paths.front()).isFolder();
    std::u16string payload = paths.front();
    if (newPayload) {
        // The sizes first: a payload that cannot fit ends before a byte is written.
        sourceBytes = otf::sourceBytes(paths, progress_);
        if (sourceBytes < 0) {
            cancelled = true;
            return false;
        }
        if (sourceBytes > format::kMaxFileOffset) {
            tooLarge = true;
            return false;
        }
        payload = makeTempFileName();
        if (payload.empty()) return false;
        if (!writePayloadArchive(payload, password, paths, outputPath, sourceBytes, progress_,
                                 skippedInvalidNames, cancelled)) {
            deleteFile(payload);
            return false;
        }
    } else if (progress_ != nullptr) {
        // Attaching the dropped archive is the whole job.
        FileStatus status;
        const bool known =
            readFileStatus(FilePath(payload).nativeName(), status) == StatusResult::Ok;
        countAttached_ = known && status.size > 0;
        progress_->beginJob(countAttached_ ? status.size : 0);
        progress_->beginItem(payload);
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
    if (!cancelled && progress_ != nullptr && !progress_->keepGoing()) cancelled = true;
    return !cancelled;
}

bool SelfExtractBuilder::writeStub() {
    if (outputPath.empty()) return false;
    std::ofstream out(toNativePath(writePath()), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ResourceData stub;
    if (!stubModule_.load(u"EXE", kStubId, stub)) return false;
    for (std::size_t done = 0; done < stub.size();) {
        std::size_t n = std::min(kStubCopyBlock, stub.size() - done);
        if (!out.write(reinterpret_cast<const char*>(stub.data() + done),
                       static_cast<std::streamsize>(n)))
            return false;
        done += n;
    }
    out.close();
    return !out.fail();
}

bool SelfExtractBuilder::attachPayload(const std::u16string& payloadPath) {
    ResourceUpdate update;
    if (!update.begin(writePath())) return false;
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
            cancelled = true;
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
    if (target.empty()) return;
    builder.outputPath = target;
    bool built = false;
    host.runJob([&](ArchiveProgress& progress) { built = builder.build(paths, &progress); });
    if (builder.cancelled) return;
    if (builder.tooLarge) {
        host.report(ui(kSizeLimitMessage));
    } else if (!built) {
        host.report(ui(kSelfExtractFailed));
    } else {
        host.report(builder.skippedInvalidNames ? ui(kSelfExtractDoneExceptInvalidNames)
                                                : ui(kSelfExtractDone));
    }
}

}  // namespace otf
