#include "cli/open_archive.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "archive/file_path.h"
#include "cli/archive_seam.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/texts.h"
#include "platform/payload_buffer.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// A few of the archive's units per read of the file.
constexpr std::size_t kPayloadBufferBytes = 1 << 16;

}  // namespace

bool ArchiveInput::open(const std::u16string& path) {
    file_.open(toNativePath(path), std::ios::binary);
    if (!file_) return false;
    file_.seekg(0, std::ios::end);
    const std::int64_t size = file_.tellg();
    const ReadAt readFile = [this](std::int64_t offset, void* into, int length) {
        file_.clear();
        file_.seekg(offset);
        file_.read(static_cast<char*>(into), length);
        return static_cast<int>(file_.gcount());
    };
    if (const std::optional<PageArchive> page = locatePageArchive(size, readFile)) {
        payload_ = std::make_unique<PayloadBuffer>(readFile, *page, kPayloadBufferBytes);
        stream_ = std::make_unique<std::istream>(payload_.get());
        return true;
    }
    const std::vector<Segment> segments = locatePayload(size, readFile);
    file_.clear();
    file_.seekg(0);
    damaged_ = segments.empty();
    if (segments.size() == 1 && segments[0].offset == 0 && segments[0].size == size) {
        stream_ = std::make_unique<std::istream>(file_.rdbuf());
    } else {
        payload_ = std::make_unique<PayloadBuffer>(readFile, segments, kPayloadBufferBytes);
        stream_ = std::make_unique<std::istream>(payload_.get());
    }
    return true;
}

namespace {

// The input that did not open, said as the user named it.
ExitStatus cannotOpen(const std::u16string& path, const std::u16string& name) {
    const bool exists = FilePath(path).exists();
    complain(text(exists ? Text::Unreadable : Text::Missing, {name}));
    if (!exists) hint(Text::HintMissing);
    return exists ? ExitStatus::Damaged : ExitStatus::Usage;
}

ExitStatus openInput(const std::u16string& name, const std::u16string& password,
                     OpenedArchive& opened) {
    opened.archive = std::make_unique<Archive>(password, ArchiveMode::Read);
    opened.archive->setInput(opened.input.stream());
    // A self-extracting file whose chunks are not the builder's is refused
    // before anything is read from them.
    if (!opened.input.damaged() && opened.archive->open()) return ExitStatus::Ok;
    const ArchiveError error =
        opened.input.damaged() ? ArchiveError::Damaged : errorOf(*opened.archive);
    complain(messageFor(error, name));
    hint(hintFor(error));
    return exitStatusFor(error);
}

}  // namespace

ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened) {
    if (!opened.input.open(path)) return cannotOpen(path, name);
    return openInput(name, password, opened);
}

ExitStatus openArchive(const Options& options, OpenedArchive& opened) {
    // A missing archive is said before the password is asked for.
    ExitStatus status = ExitStatus::Ok;
    if (isStandardStream(options.archive) && !opened.spooled.fill(status)) return status;
    const std::u16string path =
        isStandardStream(options.archive) ? opened.spooled.path() : absolutePath(options.archive);
    if (!opened.input.open(path)) return cannotOpen(path, u16(options.archive));
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;
    return openInput(u16(options.archive), *password, opened);
}

}  // namespace otf::cli
