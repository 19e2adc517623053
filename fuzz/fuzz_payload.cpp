// libFuzzer target: any bytes as a dropped file, its payload found (the
// appended resource table of a Linux self-extracting file, a PE's resources)
// and assembled.
// Checks: the payload is the whole file, or chunks as the builder writes them
// (seven at most, each inside the file, no two overlapping); what the
// assembly reads is never more than the file and the payload limit.
// Seeds: fuzz/corpus/fuzz_payload (make_seeds --payloads, from real .run and
// .exe files).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t fileSize = static_cast<std::int64_t>(size);
    std::int64_t read = 0;
    const std::vector<otf::Segment> segments =
        otf::locatePayload(fileSize, [&](std::int64_t offset, void* into, int length) {
            if (offset < 0 || length < 0 || offset > fileSize) __builtin_trap();
            const int n = static_cast<int>(std::min<std::int64_t>(length, fileSize - offset));
            if (n > 0) std::memcpy(into, data + offset, static_cast<std::size_t>(n));
            read += n;
            return n;
        });
    if (segments.empty()) return 0;  // a damaged self-extracting file
    const bool whole =
        segments.size() == 1 && segments[0].offset == 0 && segments[0].size == fileSize;
    if (!whole && segments.size() > static_cast<std::size_t>(otf::kMaxPayloadChunks))
        __builtin_trap();
    // The payload as a reader assembles it, counting what it may copy.
    const std::int64_t bound = whole ? fileSize : std::min(fileSize, otf::kMaxPayloadBytes);
    std::vector<bool> used(size, false);
    std::int64_t assembled = 0;
    unsigned sum = 0;
    for (const otf::Segment& s : segments) {
        if (s.offset < 0 || s.size < 0 || s.offset > fileSize || s.size > fileSize - s.offset)
            __builtin_trap();
        assembled += s.size;
        if (assembled > bound) __builtin_trap();
        for (std::int64_t i = s.offset; i < s.offset + s.size; ++i) {
            if (used[static_cast<std::size_t>(i)]) __builtin_trap();  // an overlap
            used[static_cast<std::size_t>(i)] = true;
            sum += data[i];
        }
    }
    // Finding the payload reads the headers and tables, never the data again
    // and again.
    if (read > 2 * fileSize + (64 << 10)) __builtin_trap();
    (void)sum;
    return 0;
}
