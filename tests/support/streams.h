// Stream buffers that fail or pretend, for the error paths of writers and
// readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace otf::test {

// Output that fails once `limit` bytes were written.
class FailingBuf : public std::streambuf {
  public:
    explicit FailingBuf(std::size_t limit) : limit_(limit) {}
    std::size_t written() const { return written_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;

  private:
    std::size_t limit_;
    std::size_t written_ = 0;
};

// Output that discards bytes and reports positions from `base` on.
class OffsetBuf : public std::streambuf {
  public:
    explicit OffsetBuf(std::int64_t base) : position_(base) {}

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char*, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;

  private:
    std::int64_t position_;
};

// Input that gives `size` bytes and then fails with a read error.
class BrokenReadBuf : public std::streambuf {
  public:
    explicit BrokenReadBuf(std::size_t size) : size_(size) {}

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

  private:
    std::size_t size_;
    std::size_t given_ = 0;
    char buffer_[1024] = {};
};

}  // namespace otf::test
