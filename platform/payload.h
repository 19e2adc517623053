// Where the archive lies inside a dropped file: the whole file, the "DATA"
// chunks of a Windows self-extracting program (PE resources), or those of a
// POSIX one (the appended resource table of platform/resources.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace otf {

// A range of the dropped file.
struct Segment {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// Reads `size` bytes at `offset` into `into`; the count read.
using ReadAt = std::function<int(std::int64_t offset, void* into, int size)>;

// What the self-extracting builder writes at most: chunks "0".."6", six of
// 104,856,000 bytes (whole 65,535-byte blocks) and a last of 104,857,600.
inline constexpr int kMaxPayloadChunks = 7;
inline constexpr std::int64_t kMaxPayloadBytes = 733'993'600;

// A chunk's index from its name ("0", "1", ... without leading zeros), or -1.
int payloadChunkIndex(std::string_view name);

// The payload from the chunks found, as (index, range): chunk "0", "1", ...
// in order when they are as the builder writes them (kMaxPayloadChunks at
// most, no gap and no repeat, each inside the file's `fileSize` bytes, no two
// overlapping, kMaxPayloadBytes in all); empty otherwise. Crafted chunks that
// list the same bytes again would make a payload far larger than the file.
std::vector<Segment> builderPayload(std::vector<std::pair<int, Segment>> found,
                                    std::int64_t fileSize);

// The archive's bytes in order: the chunks "0", "1", ... of type "DATA" when
// the file is a self-extracting program that has them, else the whole file.
// Empty for a damaged self-extracting file: chunks that are not as the builder
// writes them (builderPayload), or that cannot be read.
std::vector<Segment> locatePayload(std::int64_t fileSize, const ReadAt& read);

}  // namespace otf
