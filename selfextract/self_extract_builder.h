// The self-extracting builder: a copy of the embedded vallix_win (resource
// "EXE" 102) with the archive attached as resources "DATA" "0".."6",
// language 1041. The questions it asks go through SelfExtractHost, so it runs
// without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/secret.h"
#include "selfextract/sfx_stub.h"
#include "texts/ui_texts.h"

namespace otf {

class ArchiveProgress;
class ResourceModule;
class ResourceUpdate;

// What the builder needs of the main window.
class SelfExtractHost {
  public:
    virtual ~SelfExtractHost() = default;
    // The password question; true when a password was confirmed.
    virtual bool askPassword() = 0;
    virtual SecretText rememberedPassword() const = 0;
    // After the build that used it: whether the password made a file (the
    // desktop remembers only one that did).
    virtual void passwordUsed(bool madeFile) { (void)madeFile; }
    // The path to write, or "" to skip (the overwrite question).
    virtual std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) = 0;
    // The outcome, through the framework's log at message level.
    virtual void report(const std::u16string& message) = 0;
    // An error box shown while the build runs (caption "自己解凍ファイル作成").
    virtual void showBuildError(const std::u16string& message) = 0;
    // Runs the build (`work`) to its end: here on the calling thread, with no
    // cancel; the main window runs it as a job behind its progress window.
    virtual void runJob(const std::function<void(ArchiveProgress&)>& work);
};

inline constexpr std::uint16_t kPayloadLanguage = 1041;  // Japanese (Japan)

// How the payload is cut into chunks. Tests use small values.
struct ChunkLimits {
    std::size_t chunkBytes = 104'857'600;
    std::size_t blockBytes = 65'535;
    int maxChunks = 7;

    // The most a payload may hold: each chunk but the last holds whole blocks
    // only, and the last may take a final short block up to `chunkBytes`
    // (733,993,600 bytes with the real values).
    std::int64_t payloadBytes() const {
        const auto perChunk = static_cast<std::int64_t>(chunkBytes / blockBytes * blockBytes);
        return perChunk * (maxChunks - 1) + static_cast<std::int64_t>(chunkBytes);
    }
};

// What one build came to.
struct SelfExtractResult {
    bool written = false;       // the file is at `outputPath`
    bool skippedNames = false;  // items were left out of a new payload for their names
    // Cancelled (the progress asked to stop) or TooLarge (the payload cannot
    // fit `payloadBytes()`: items or a dropped archive larger than that are
    // refused before anything is written, and a payload that outgrows it
    // while it is written stops there); nothing is left behind.
    ArchiveError error = ArchiveError::None;
    std::int64_t sourceBytes = 0;  // what new items came to (`sourceBytes`)
};

class SelfExtractBuilder {
  public:
    // `stubModule` holds the stub as "EXE" 102 (the running vallix_desktop).
    SelfExtractBuilder(SelfExtractHost& owner, const ResourceModule& stubModule,
                       std::u16string password, ChunkLimits limits = {});
    // `stub` (loadStub, outliving the builder) for its target, this
    // system's or the other's.
    SelfExtractBuilder(SelfExtractHost& owner, const SfxStub& stub, std::u16string password,
                       ChunkLimits limits = {});

    // `outputPath` once set; otherwise folder + base name of `firstPath` +
    // the target's suffix (".exe", ".run").
    std::u16string proposeOutputPath(const std::u16string& firstPath);
    // Makes the file at `outputPath` from the dropped paths. It is written
    // beside the target and takes its place only when complete, so a failure
    // leaves what was there before. A new payload with nothing stored (every
    // name refused) is a failure too. `progress` hears of the payload being
    // written (or an archive dropped as the payload being attached) and may
    // cancel: then no file nor temporary file is left.
    SelfExtractResult build(const std::vector<std::u16string>& paths,
                            ArchiveProgress* progress = nullptr);
    // Copies the stub to the file being written.
    bool writeStub();
    // Attaches the payload archive to that file as chunks.
    bool attachPayload(const std::u16string& payloadPath);
    bool addChunk(ResourceUpdate& update, long index, const unsigned char* data, std::size_t size);

    const ChunkLimits& limits() const { return limits_; }

    SecretText password;
    std::u16string outputPath;
    // Links that lead outside their item are followed too, not left out.
    bool followAllLinks = false;
    // For tests only: the system's error code for adding chunk `index`, as if
    // the update had failed with it (0: the update runs as it would).
    std::function<unsigned long(long index)> chunkErrorForTests;

  private:
    bool buildWithProgress(const std::vector<std::u16string>& paths);
    // Asks the progress before a step; false (and Cancelled) once it said stop.
    bool stillWanted();
    const std::u16string& writePath() const { return writePath_.empty() ? outputPath : writePath_; }

    SelfExtractHost& owner_;
    const ResourceModule* stubModule_ = nullptr;  // the embedded stub, or
    const SfxStub* stub_ = nullptr;               // one loaded for its target
    SfxTarget target_;
    ChunkLimits limits_;
    ArchiveProgress* progress_ = nullptr;  // during `build`
    SelfExtractResult result_;             // of the build under way
    bool countAttached_ = false;           // the attached bytes are the job's total
    std::u16string writePath_;             // the temporary file beside outputPath while building
};

// The drop in self-extracting mode: password, output path, build (as the
// host's job), message; a cancelled build says nothing.
void createSelfExtractor(SelfExtractHost& host, const ResourceModule& stubModule,
                         const std::vector<std::u16string>& paths, ChunkLimits limits = {});

}  // namespace otf
