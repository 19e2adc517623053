/*
 * Presents bytes scattered over a file, or held there as base64, as one read-only stream that can
 * seek. Reading goes through underflow, which has fill load the buffer from the archive offset
 * where the last load ended. seekoff turns its three cases into an absolute offset for seekpos,
 * which either moves the get pointer inside the buffer or empties it. start_ plus the distance
 * from eback() ties each buffer position to its archive offset.
 */
#include "platform/payload_buffer.h"

#include <algorithm>
#include <utility>

namespace otf {

PayloadBuffer::PayloadBuffer(ReadAt read, std::vector<Segment> segments, std::size_t bufferSize)
    : read_(std::move(read)), segments_(std::move(segments)), buffer_(bufferSize) {
    for (const Segment& s : segments_) size_ += s.size;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

PayloadBuffer::PayloadBuffer(ReadAt read, const PageArchive& page, std::size_t bufferSize)
    : read_(std::move(read)), page_(page), buffer_(bufferSize), size_(page.size) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

std::int64_t PayloadBuffer::nextRead() const {
    std::int64_t logical = start_ + (egptr() - eback());
    // Three archive bytes take four characters, so the position goes back to the start of its
    // group: byte 100 lies in group 33, which begins at character 132.
    if (page_) return logical < size_ ? page_->text.offset + logical / 3 * 4 : -1;
    for (const Segment& s : segments_) {
        if (logical < s.size) return s.offset + logical;
        logical -= s.size;
    }
    return -1;
}

PayloadBuffer::int_type PayloadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!fill(start_ + (egptr() - eback()))) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

PayloadBuffer::pos_type PayloadBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
    const std::int64_t here = start_ + (gptr() - eback());
    const std::int64_t to = dir == std::ios_base::beg   ? off
                            : dir == std::ios_base::cur ? here + off
                                                        : size_ + off;
    return seekpos(pos_type(off_type(to)), which);
}

PayloadBuffer::pos_type PayloadBuffer::seekpos(pos_type pos, std::ios_base::openmode) {
    const std::int64_t to = static_cast<std::int64_t>(pos);
    if (to < 0 || to > size_) return pos_type(off_type(-1));
    if (to >= start_ && to <= start_ + (egptr() - eback())) {
        // Inside what the buffer holds: no read again.
        setg(eback(), eback() + (to - start_), egptr());
    } else {
        // Nothing is read yet: the empty buffer makes the next underflow fill from start_ + 0.
        start_ = to;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }
    return pos;
}

bool PayloadBuffer::fill(std::int64_t at) {
    start_ = at;
    const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min<std::int64_t>(size_ - at, std::int64_t(buffer_.size()))));
    std::size_t got = 0;
    if (page_) {
        const int n = room > 0 ? readPageArchive(*page_, read_, at, buffer_.data(), int(room)) : 0;
        got = static_cast<std::size_t>(std::max(n, 0));
    }
    while (!page_ && got < room) {
        // The segment that holds the archive's byte at + got.
        std::int64_t inside = at + static_cast<std::int64_t>(got);
        // As got < room, the offset is below size_ and the walk ends inside a segment: with
        // segments of 10 and 20 bytes, offset 12 becomes byte 2 of the second.
        auto s = segments_.begin();
        while (inside >= s->size) inside -= (s++)->size;
        const int want = static_cast<int>(std::min<std::int64_t>(s->size - inside, room - got));
        const int n = read_(s->offset + inside, buffer_.data() + got, want);
        if (n > 0) got += static_cast<std::size_t>(n);
        if (n < want) break;  // what was read ahead ends here
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return got > 0;
}

}  // namespace otf
