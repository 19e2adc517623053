// The payload finder: a self-extracting file's chunks are taken only as the
// builder writes them; crafted ones that list the same bytes again, too many
// chunks or more than the limit make a damaged file (no segments).
#include "platform/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <string>

#include "fuzz/crafted_payload.h"
#include "platform/payload_buffer.h"

namespace otf {
namespace {

using vxfuzz::Bytes;
using vxfuzz::Chunk;

// A file of `size` bytes whose last ones are `tail` and the rest zeros, so
// that a table can describe a file larger than memory would hold.
std::vector<Segment> locate(const Bytes& tail, std::int64_t size = -1) {
    if (size < 0) size = static_cast<std::int64_t>(tail.size());
    const std::int64_t start = size - static_cast<std::int64_t>(tail.size());
    return locatePayload(size, [&](std::int64_t offset, void* into, int length) {
        auto* out = static_cast<unsigned char*>(into);
        for (int i = 0; i < length; ++i) {
            const std::int64_t at = offset + i;
            out[i] = at >= start ? tail[static_cast<std::size_t>(at - start)] : 0;
        }
        return length;
    });
}

Bytes assemble(const Bytes& file, const std::vector<Segment>& segments) {
    Bytes out;
    for (const Segment& s : segments)
        out.insert(out.end(), file.begin() + s.offset, file.begin() + s.offset + s.size);
    return out;
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 13);
    return v;
}

// Chunks "0".."n-1" of `size` bytes each at `step` apart from `first`.
std::vector<Chunk> spread(int n, std::uint64_t first, std::uint64_t step, std::uint64_t size) {
    std::vector<Chunk> chunks;
    for (int i = 0; i < n; ++i) chunks.push_back({std::to_string(i), first + i * step, size});
    return chunks;
}

TEST(Payload, BuildersChunksAreReadInOrderInBothLayouts) {
    const Bytes program = pattern(100, 1), a = pattern(300, 2), b = pattern(200, 3);
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    Bytes body = program;
    body.insert(body.end(), joined.begin(), joined.end());
    // Stored "1" before "0": the order is the names', not the file's.
    const Bytes run = vxfuzz::withAppendedTable(body, {{"1", 400, 200}, {"0", 100, 300}});
    EXPECT_EQ(assemble(run, locate(run)), joined);
    const Bytes exe = vxfuzz::peWithChunks(joined, {{"0", 0, 300}, {"1", 300, 200}});
    EXPECT_EQ(assemble(exe, locate(exe)), joined);

    // Files that carry no chunks of ours are read whole.
    for (const Bytes& plain : {program, vxfuzz::withAppendedTable(body, {{"x", 100, 300}}),
                               vxfuzz::withAppendedTable(body, {{"00", 100, 300}}),
                               vxfuzz::peWithChunks(joined, {{"DATA1", 0, 300}})}) {
        const std::vector<Segment> whole = locate(plain);
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0].offset, 0);
        EXPECT_EQ(whole[0].size, static_cast<std::int64_t>(plain.size()));
    }
}

TEST(Payload, ChunksTheBuilderNeverWritesMakeADamagedFile) {
    const Bytes data = pattern(2000, 5);
    std::vector<Chunk> sameBytes;
    for (int i = 0; i < 999; ++i) sameBytes.push_back({std::to_string(i), 0, 2000});
    const struct {
        const char* what;
        std::vector<Chunk> chunks;  // offsets into `data`
    } cases[] = {
        {"999 chunks over the same bytes", sameBytes},
        {"two that share bytes", {{"0", 0, 1200}, {"1", 1000, 1000}}},
        {"eight chunks", spread(8, 0, 250, 250)},
        {"a gap", {{"0", 0, 500}, {"2", 500, 500}}},
        {"a repeat", {{"0", 0, 500}, {"0", 500, 500}, {"1", 1000, 500}}},
        {"no chunk 0", {{"1", 0, 500}}},
        {"a chunk past the file", {{"0", 0, 500}, {"1", 1500, 1'000'000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The appended table's offsets count from the file's start: 64
        // program bytes before the data.
        std::vector<Chunk> inFile = c.chunks;
        for (Chunk& chunk : inFile) chunk.offset += 64;
        Bytes body(64, 0x7f);
        body.insert(body.end(), data.begin(), data.end());
        EXPECT_TRUE(locate(vxfuzz::withAppendedTable(body, inFile)).empty()) << "appended table";
        EXPECT_TRUE(locate(vxfuzz::peWithChunks(data, c.chunks)).empty()) << "PE resources";
    }
}

TEST(Payload, TheLimitIsTheBuildersLargestPayload) {
    // Six chunks of whole 65,535-byte blocks and a full last one: 733,993,600.
    const std::uint64_t full = 104'856'000, last = 104'857'600;
    std::vector<Chunk> largest = spread(6, 4096, full, full);
    largest.push_back({"6", 4096 + 6 * full, last});
    const std::int64_t body = static_cast<std::int64_t>(4096 + 6 * full + last);
    const Bytes tail = vxfuzz::appendedTable(body, largest);
    const std::vector<Segment> found = locate(tail, body + static_cast<std::int64_t>(tail.size()));
    ASSERT_EQ(found.size(), 7u);
    std::int64_t total = 0;
    for (const Segment& s : found) total += s.size;
    EXPECT_EQ(total, kMaxPayloadBytes);

    // One byte more in the last chunk is more than the builder ever writes.
    largest.back().size += 1;
    const Bytes over = vxfuzz::appendedTable(body + 1, largest);
    EXPECT_TRUE(locate(over, body + 1 + static_cast<std::int64_t>(over.size())).empty());
}

// The payload's segments as one stream, through a buffer smaller than a
// segment and a file that hands out a few bytes a read, as the page's does:
// every byte in order across the gaps, then seeks inside the buffer, behind
// it and to the end, and where the next read from the file starts.
TEST(PayloadBuffer, SegmentsReadAsOneStreamWhateverTheReadsReturn) {
    const Bytes file = pattern(200, 5);
    const std::vector<Segment> segments = {{10, 23}, {40, 0}, {41, 1}, {60, 50}, {150, 17}};
    const Bytes whole = assemble(file, segments);
    for (const int perRead : {1, 4, 1000}) {
        PayloadBuffer buffer(
            [&](std::int64_t offset, void* into, int length) {
                const int n = std::min(length, perRead);
                std::memcpy(into, file.data() + offset, static_cast<std::size_t>(n));
                return n;
            },
            segments, 16);
        std::istream in(&buffer);
        Bytes got(whole.size() + 1);
        in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(whole.size())) << perRead;
        got.resize(static_cast<std::size_t>(in.gcount()));
        EXPECT_EQ(got, whole) << perRead;
        EXPECT_EQ(buffer.nextRead(), -1);
        for (const std::int64_t at : {30, 25, 24, 0, 5, 13, 88, 87, 60}) {
            in.clear();
            in.seekg(at);
            unsigned char c[3] = {};
            in.read(reinterpret_cast<char*>(c), 3);
            ASSERT_EQ(in.gcount(), 3) << perRead << " at " << at;
            EXPECT_EQ(Bytes(c, c + 3), Bytes(whole.begin() + at, whole.begin() + at + 3))
                << perRead << " at " << at;
        }
        in.clear();
        in.seekg(24);  // the one byte of {41, 1}, then the next segment
        in.get();
        in.seekg(0, std::ios::end);
        EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), static_cast<std::int64_t>(whole.size()));
        EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    }
}

}  // namespace
}  // namespace otf
