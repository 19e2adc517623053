// Where the archive lies inside a dropped file: the whole file, the "DATA"
// chunks of a Windows self-extracting program (PE resources), those of a
// POSIX one (the appended resource table of platform/resources.h), or the
// base64 text of a self-opening page (the browser page with the archive in
// it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// A self-opening page carries its archive as one element before the page's
// script, written by `vallix html` and by the page itself:
//   <script type="application/x-vallix-archive" id="vallix-archive"
//   data-name="NAME" data-size="BYTES">BASE64</script>
// The base64 has no line breaks and its padding, so byte n of the archive
// is in the four characters from 4 * (n / 3): read anywhere without
// decoding what comes before.
inline constexpr char kPageArchiveTag[] = "<script type=\"application/x-vallix-archive\"";
// Where the page's template takes the element (web/page.html).
inline constexpr char kPageArchiveAnchor[] = "<!--vallix-archive-->";
// The largest archive a self-opening page carries. A browser parses the
// whole page before its script runs: chromium's page process peaked at
// about 470 MiB for 64 MiB (a page of 85 MiB), 810 MiB for 128 MiB and
// 1.5 GiB for 256 MiB (bench/web_self_opening.mjs), more than a phone
// gives a tab. Larger archives go as a .vxar with the page.
inline constexpr std::int64_t kMaxPageArchiveBytes = 64ll << 20;
// The element is looked for this far into the file: the page before its
// script is a few kilobytes, the whole template under 650 KB.
inline constexpr std::int64_t kPageArchiveSearch = 1 << 20;

struct PageArchive {
    Segment text;           // the base64 characters in the file
    std::int64_t size = 0;  // the archive's bytes
};

// The archive of a self-opening page, or nothing when the file is none:
// the element's tag within kPageArchiveSearch, its size, and exactly the
// base64 of that size followed by "</script>".
std::optional<PageArchive> locatePageArchive(std::int64_t fileSize, const ReadAt& read);

// Reads up to `size` bytes of the page's archive from `offset` on into
// `into`: the count read, short only at the archive's end, -1 when the text
// there is no base64 or cannot be read.
int readPageArchive(const PageArchive& page, const ReadAt& read, std::int64_t offset, void* into,
                    int size);

// `size` bytes as base64 with padding; a whole archive is written in pieces
// of a multiple of 3 bytes.
std::string toBase64(const unsigned char* data, std::size_t size);

}  // namespace otf
