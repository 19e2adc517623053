#include "cli/open_archive.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "archive/file_path.h"
#include "cli/archive_seam.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/texts.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// A file's bytes through `read` as one seekable stream: the payload's
// segments in order, or the archive of a self-opening page decoded.
class PayloadBuffer : public std::streambuf {
  public:
    // Up to `length` bytes at the archive's `offset`; the count, <= 0 for none.
    using Read = std::function<int(std::int64_t offset, char* into, int length)>;

    PayloadBuffer(std::int64_t size, Read read)
        : read_(std::move(read)), buffer_(1 << 16), size_(size) {
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::int64_t at = start_ + (egptr() - eback());
        start_ = at;
        const int want =
            static_cast<int>(std::min<std::int64_t>(size_ - at, std::int64_t(buffer_.size())));
        const int n = want > 0 ? read_(at, buffer_.data(), want) : 0;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + std::max(n, 0));
        if (n <= 0) return traits_type::eof();
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        const std::int64_t here = start_ + (gptr() - eback());
        const std::int64_t to = dir == std::ios_base::beg   ? off
                                : dir == std::ios_base::cur ? here + off
                                                            : size_ + off;
        return seekpos(pos_type(off_type(to)), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const std::int64_t to = static_cast<std::int64_t>(pos);
        if (to < 0 || to > size_) return pos_type(off_type(-1));
        start_ = to;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        return pos;
    }

  private:
    Read read_;
    std::vector<char> buffer_;
    std::int64_t size_ = 0;
    std::int64_t start_ = 0;
};

// The bytes at `offset` of the segments in order, within one segment.
int readSegments(std::ifstream& file, const std::vector<Segment>& segments, std::int64_t offset,
                 char* into, int length) {
    std::int64_t base = 0;
    for (const Segment& s : segments) {
        if (offset < base + s.size) {
            const std::int64_t want = std::min<std::int64_t>(s.size - (offset - base), length);
            file.clear();
            file.seekg(s.offset + (offset - base));
            file.read(into, want);
            return static_cast<int>(file.gcount());
        }
        base += s.size;
    }
    return 0;
}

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
        payload_ = std::make_unique<PayloadBuffer>(
            page->size, [this, page = *page, readFile](std::int64_t offset, char* into, int n) {
                return readPageArchive(page, readFile, offset, into, n);
            });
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
        std::int64_t total = 0;
        for (const Segment& s : segments) total += s.size;
        payload_ = std::make_unique<PayloadBuffer>(
            total, [this, segments](std::int64_t offset, char* into, int n) {
                return readSegments(file_, segments, offset, into, n);
            });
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
