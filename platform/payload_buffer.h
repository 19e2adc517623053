// The archive inside a file as one seekable stream: the payload's segments in
// order, or a self-opening page's archive decoded from its base64 as it is
// read (platform/payload.h finds either). `vallix` and the page read through
// it; each fill reads as much as the buffer takes, so the small reads the
// archive makes cost no read of the file each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <vector>

#include "platform/payload.h"

namespace otf {

class PayloadBuffer : public std::streambuf {
  public:
    // `read` reads the file; a short read ends a fill there, the rest comes
    // with the next one.
    PayloadBuffer(ReadAt read, std::vector<Segment> segments, std::size_t bufferSize);
    PayloadBuffer(ReadAt read, const PageArchive& page, std::size_t bufferSize);

    // Where in the file the next fill starts reading, -1 at the end: what a
    // reader may fetch ahead of it.
    std::int64_t nextRead() const;

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  private:
    bool fill(std::int64_t at);

    ReadAt read_;
    std::vector<Segment> segments_;
    std::optional<PageArchive> page_;
    std::vector<char> buffer_;
    std::int64_t size_ = 0;   // of the archive
    std::int64_t start_ = 0;  // the archive's offset of the buffer's first byte
};

}  // namespace otf
