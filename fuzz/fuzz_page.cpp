// A self-opening page's archive (platform/payload.h): the element found in
// any bytes, and every read of its archive inside the input and within the
// count asked.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fileSize = static_cast<std::int64_t>(size);
    const otf::ReadAt read = [&](std::int64_t offset, void* into, int length) {
        if (offset < 0 || offset > fileSize || length < 0) __builtin_trap();
        const int n = static_cast<int>(std::min<std::int64_t>(length, fileSize - offset));
        std::memcpy(into, data + offset, static_cast<std::size_t>(n));
        return n;
    };
    const std::optional<otf::PageArchive> page = otf::locatePageArchive(fileSize, read);
    if (!page) return 0;
    if (page->text.offset < 0 || page->text.offset + page->text.size > fileSize) __builtin_trap();
    // Pieces of uneven sizes from uneven places, to the end.
    std::vector<unsigned char> piece(40000);
    std::int64_t at = 0;
    for (int step = 1; at < page->size; step = step * 7 % 39989 + 1) {
        const int n = otf::readPageArchive(*page, read, at, piece.data(), step);
        if (n < 0) return 0;
        if (n > step || n == 0) __builtin_trap();
        at += n;
    }
    if (otf::readPageArchive(*page, read, page->size, piece.data(), 16) != 0) __builtin_trap();
    return 0;
}
