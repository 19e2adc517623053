// Where the archive lies inside a dropped file: the whole file, the "DATA"
// chunks of a Windows self-extracting program (PE resources), or those of a
// POSIX one (the appended resource table of platform/resources.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace otf {

// A range of the dropped file.
struct Segment {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// Reads `size` bytes at `offset` into `into`; the count read.
using ReadAt = std::function<int(std::int64_t offset, void* into, int size)>;

// The archive's bytes in order: the chunks "0", "1", ... of type "DATA" when
// the file is a self-extracting program that has them, else the whole file.
std::vector<Segment> locatePayload(std::int64_t fileSize, const ReadAt& read);

}  // namespace otf
