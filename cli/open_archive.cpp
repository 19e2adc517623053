#include "cli/open_archive.h"

#include <algorithm>

#include "archive/file_path.h"
#include "cli/archive_seam.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/texts.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// Segments of a file read as one seekable stream.
class SegmentBuffer : public std::streambuf {
  public:
    SegmentBuffer(std::ifstream& file, std::vector<Segment> segments)
        : file_(file), segments_(std::move(segments)), buffer_(1 << 16) {
        for (const Segment& s : segments_) size_ += s.size;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (!fill(start_ + (egptr() - eback()))) return traits_type::eof();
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
    // The buffer from logical offset `at`, within one segment.
    bool fill(std::int64_t at) {
        start_ = at;
        std::int64_t base = 0;
        for (const Segment& s : segments_) {
            if (at < base + s.size) {
                const std::int64_t want = std::min<std::int64_t>(
                    s.size - (at - base), static_cast<std::int64_t>(buffer_.size()));
                file_.clear();
                file_.seekg(s.offset + (at - base));
                file_.read(buffer_.data(), want);
                setg(buffer_.data(), buffer_.data(), buffer_.data() + file_.gcount());
                return file_.gcount() > 0;
            }
            base += s.size;
        }
        return false;
    }

    std::ifstream& file_;
    std::vector<Segment> segments_;
    std::vector<char> buffer_;
    std::int64_t size_ = 0;
    std::int64_t start_ = 0;
};

}  // namespace

bool ArchiveInput::open(const std::u16string& path) {
    file_.open(toNativePath(path), std::ios::binary);
    if (!file_) return false;
    file_.seekg(0, std::ios::end);
    const std::int64_t size = file_.tellg();
    const std::vector<Segment> segments =
        locatePayload(size, [this](std::int64_t offset, void* into, int length) {
            file_.clear();
            file_.seekg(offset);
            file_.read(static_cast<char*>(into), length);
            return static_cast<int>(file_.gcount());
        });
    file_.clear();
    file_.seekg(0);
    damaged_ = segments.empty();
    if (segments.size() == 1 && segments[0].offset == 0 && segments[0].size == size) {
        stream_ = std::make_unique<std::istream>(file_.rdbuf());
    } else {
        payload_ = std::make_unique<SegmentBuffer>(file_, segments);
        stream_ = std::make_unique<std::istream>(payload_.get());
    }
    return true;
}

ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened) {
    if (!opened.input.open(path)) {
        const bool exists = FilePath(path).exists();
        complain(text(exists ? Text::Unreadable : Text::Missing, {name}));
        if (!exists) hint(Text::HintMissing);
        return exists ? ExitStatus::Damaged : ExitStatus::Usage;
    }
    opened.archive = std::make_unique<Archive>(password, ArchiveMode::Read);
    opened.archive->input = &opened.input.stream();
    // A self-extracting file whose chunks are not the builder's is refused
    // before anything is read from them.
    if (!opened.input.damaged() && opened.archive->open()) return ExitStatus::Ok;
    const ArchiveError error =
        opened.input.damaged() ? ArchiveError::Damaged : errorOf(*opened.archive);
    complain(messageFor(error, name));
    hint(hintFor(error));
    return exitStatusFor(error);
}

ExitStatus openArchive(const Options& options, OpenedArchive& opened) {
    ExitStatus status = ExitStatus::Ok;
    const std::optional<SecretText> password = PasswordSource(options).obtain(false, status);
    if (!password) return status;
    return openArchive(absolutePath(options.archive), u16(options.archive), *password, opened);
}

}  // namespace otf::cli
