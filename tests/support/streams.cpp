/*
 * Stream buffers that simulate awkward files without storing data. FailingBuf accepts bytes up to
 * a limit, OffsetBuf accepts everything and only moves its position, and BrokenReadBuf supplies
 * filler and then throws. The two writers support asking for the position but no real seeking; the
 * reader can only rewind.
 */
#include "tests/support/streams.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace otf::test {

FailingBuf::int_type FailingBuf::overflow(int_type c) {
    // An eof argument carries no character, so it succeeds without being counted.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (written_ >= limit_) return traits_type::eof();
    ++written_;
    return c;
}

std::streamsize FailingBuf::xsputn(const char*, std::streamsize n) {
    const auto room = static_cast<std::streamsize>(limit_ - written_);
    const auto taken = std::min(room, n);
    written_ += static_cast<std::size_t>(taken);
    // With limit 10 and 8 written, a write of 5 takes 2; the short count makes ostream::write set
    // badbit.
    return taken;
}

FailingBuf::pos_type FailingBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                         std::ios_base::openmode) {
    // This is the query tellp makes; other seeks fail.
    if (off == 0 && dir == std::ios_base::cur) return pos_type(static_cast<off_type>(written_));
    return pos_type(off_type(-1));
}

OffsetBuf::int_type OffsetBuf::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++position_;
    return traits_type::not_eof(c);
}

std::streamsize OffsetBuf::xsputn(const char*, std::streamsize n) {
    position_ += n;
    return n;
}

OffsetBuf::pos_type OffsetBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                       std::ios_base::openmode) {
    if (off == 0 && dir == std::ios_base::cur) return pos_type(static_cast<off_type>(position_));
    return pos_type(off_type(-1));
}

BrokenReadBuf::int_type BrokenReadBuf::underflow() {
    // Formatted and unformatted istream reads catch this and set badbit, which sets it apart from
    // a normal end of file.
    if (given_ >= size_) throw std::ios_base::failure("read error");
    const std::size_t n = std::min(sizeof buffer_, size_ - given_);
    std::memset(buffer_, 'x', n);
    given_ += n;
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
}

BrokenReadBuf::pos_type BrokenReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
    if (dir == std::ios_base::beg) return seekpos(pos_type(off), which);
    return pos_type(off_type(-1));
}

BrokenReadBuf::pos_type BrokenReadBuf::seekpos(pos_type pos, std::ios_base::openmode) {
    if (pos != pos_type(0)) return pos_type(off_type(-1));
    given_ = 0;
    // Drops the buffered bytes, so the next read calls underflow and starts over.
    setg(nullptr, nullptr, nullptr);
    return pos;
}

}  // namespace otf::test
