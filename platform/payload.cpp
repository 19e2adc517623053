#include "platform/payload.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace otf {
namespace {

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The chunks of type "DATA" named by an index, as found; nullopt when the
// file has none (or no table to hold them).
using Found = std::optional<std::vector<std::pair<int, Segment>>>;

class Reader {
  public:
    Reader(std::int64_t size, const ReadAt& read) : size_(size), read_(read) {}
    bool at(std::int64_t offset, void* into, int length) const {
        if (offset < 0 || length < 0 || offset + length > size_) return false;
        return read_(offset, into, length) == length;
    }
    std::int64_t size() const { return size_; }

  private:
    std::int64_t size_;
    const ReadAt& read_;
};

// The appended table (platform/resources.h): footer "VXRSRC01", body size,
// table offset and size; entries of type key, name key, language, offset, size.
Found appendedChunks(const Reader& file) {
    unsigned char footer[32];
    if (file.size() < 32 || !file.at(file.size() - 32, footer, 32)) return std::nullopt;
    if (std::memcmp(footer, "VXRSRC01", 8) != 0) return std::nullopt;
    const std::uint64_t tableOffset = le(footer + 16, 8);
    const std::uint64_t tableSize = le(footer + 24, 8);
    const std::uint64_t limit = static_cast<std::uint64_t>(file.size()) - 32;
    if (tableOffset > limit || tableSize > limit - tableOffset || tableSize > (16u << 20))
        return std::nullopt;
    std::vector<unsigned char> table(tableSize);
    if (!file.at(static_cast<std::int64_t>(tableOffset), table.data(),
                 static_cast<int>(tableSize))) {
        return std::nullopt;
    }
    std::size_t pos = 0;
    auto take = [&](std::size_t n, const unsigned char*& p) {
        if (table.size() - pos < n) return false;
        p = table.data() + pos;
        pos += n;
        return true;
    };
    // A key as text ("" for an integer id).
    auto key = [&](std::string& text) {
        const unsigned char* p;
        if (!take(5, p)) return false;
        const std::uint64_t length = le(p + 1, 4);
        text.clear();
        if (p[0] == 1) return true;
        if (p[0] != 0 || !take(length, p)) return false;
        text.assign(reinterpret_cast<const char*>(p), length);
        return true;
    };
    const unsigned char* p;
    if (!take(4, p)) return std::nullopt;
    const std::uint64_t count = le(p, 4);
    std::vector<std::pair<int, Segment>> chunks;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string type, name;
        if (!key(type) || !key(name) || !take(18, p)) return std::nullopt;
        const std::uint64_t offset = le(p + 2, 8);
        const std::uint64_t size = le(p + 10, 8);
        const int index = payloadChunkIndex(name);
        if (type != "DATA" || index < 0) continue;
        // builderPayload checks the range; one past what a file can hold is
        // no range at all.
        const std::uint64_t most = static_cast<std::uint64_t>(file.size());
        chunks.push_back({index, offset <= most && size <= most
                                     ? Segment{static_cast<std::int64_t>(offset),
                                               static_cast<std::int64_t>(size)}
                                     : Segment{-1, 0}});
        if (chunks.size() > static_cast<std::size_t>(kMaxPayloadChunks)) break;  // damaged
    }
    if (chunks.empty()) return std::nullopt;
    return chunks;
}

// A PE file's resource tree: the section table that maps addresses to file
// offsets, and the directory's entries.
class PeResources {
  public:
    explicit PeResources(const Reader& file) : file_(file) {}

    // Reads the headers and the section table; false when this is no PE file
    // with resources.
    bool open() {
        unsigned char dos[64];
        if (!file_.at(0, dos, 64) || dos[0] != 'M' || dos[1] != 'Z') return false;
        const std::int64_t pe = static_cast<std::int64_t>(le(dos + 0x3c, 4));
        unsigned char header[24];
        if (!file_.at(pe, header, 24) || std::memcmp(header, "PE\0\0", 4) != 0) return false;
        sections_ = static_cast<int>(le(header + 6, 2));
        const int optionalSize = static_cast<int>(le(header + 20, 2));
        const std::int64_t optional = pe + 24;
        unsigned char magic[2];
        if (!file_.at(optional, magic, 2)) return false;
        const std::int64_t directories = optional + (le(magic, 2) == 0x20b ? 112 : 96);
        unsigned char resourceDir[8];
        if (!file_.at(directories + 2 * 8, resourceDir, 8)) return false;
        const std::uint64_t resourceRva = le(resourceDir, 4);
        if (resourceRva == 0 || sections_ > 96) return false;
        table_.resize(static_cast<std::size_t>(sections_) * 40);
        if (!file_.at(optional + optionalSize, table_.data(), static_cast<int>(table_.size())))
            return false;
        base_ = toOffset(resourceRva);
        return base_ >= 0;
    }

    // A relative virtual address as a file offset, or -1.
    std::int64_t toOffset(std::uint64_t rva) const {
        for (int i = 0; i < sections_; ++i) {
            const unsigned char* s = table_.data() + i * 40;
            const std::uint64_t span = std::max(le(s + 8, 4), le(s + 16, 4));
            const std::uint64_t va = le(s + 12, 4);
            if (rva >= va && rva < va + span)
                return static_cast<std::int64_t>(le(s + 20, 4) + rva - va);
        }
        return -1;
    }

    struct Child {
        std::string name;  // "" for an integer id
        std::uint32_t target;
    };
    static constexpr std::uint32_t kSubdirectory = 0x80000000u;

    // The entries of the directory at `at` (an offset into the resources).
    bool children(std::uint32_t at, std::vector<Child>& out) const {
        unsigned char head[16];
        if (!file_.at(base_ + at, head, 16)) return false;
        const int count = static_cast<int>(le(head + 12, 2) + le(head + 14, 2));
        if (count > 4096) return false;
        std::vector<unsigned char> entries(static_cast<std::size_t>(count) * 8);
        if (!file_.at(base_ + at + 16, entries.data(), static_cast<int>(entries.size())))
            return false;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t name = static_cast<std::uint32_t>(le(entries.data() + i * 8, 4));
            Child child{"", static_cast<std::uint32_t>(le(entries.data() + i * 8 + 4, 4))};
            if ((name & kSubdirectory) && !nameAt(name & ~kSubdirectory, child.name)) return false;
            out.push_back(child);
        }
        return true;
    }

    // The data of the entry `name`, as a file segment: one language, as the
    // builder writes it.
    bool onlyData(const Child& name, Segment& segment) const {
        std::vector<Child> languages;
        if (!children(name.target & ~kSubdirectory, languages) || languages.size() != 1)
            return false;
        unsigned char data[8];
        if ((languages[0].target & kSubdirectory) ||
            !file_.at(base_ + languages[0].target, data, 8))
            return false;
        segment.offset = toOffset(le(data, 4));
        segment.size = static_cast<std::int64_t>(le(data + 4, 4));
        return segment.offset >= 0 && segment.offset + segment.size <= file_.size();
    }

  private:
    // A name as ASCII (anything else as '?': no name of ours has it).
    bool nameAt(std::uint32_t at, std::string& name) const {
        unsigned char length[2];
        const std::int64_t text = base_ + at;
        if (!file_.at(text, length, 2)) return false;
        const int units = static_cast<int>(le(length, 2));
        std::vector<unsigned char> chars(static_cast<std::size_t>(units) * 2);
        if (!file_.at(text + 2, chars.data(), units * 2)) return false;
        for (int u = 0; u < units; ++u) {
            const std::uint64_t c = le(chars.data() + u * 2, 2);
            name.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        return true;
    }

    const Reader& file_;
    int sections_ = 0;
    std::vector<unsigned char> table_;
    std::int64_t base_ = -1;
};

// Type "DATA", names "0", "1", ...; a chunk whose data cannot be had makes
// the payload damaged (an invalid range).
Found peChunks(const Reader& file) {
    PeResources resources(file);
    std::vector<PeResources::Child> types;
    if (!resources.open() || !resources.children(0, types)) return std::nullopt;
    std::vector<std::pair<int, Segment>> chunks;
    for (const PeResources::Child& type : types) {
        if (type.name != "DATA" || !(type.target & PeResources::kSubdirectory)) continue;
        std::vector<PeResources::Child> names;
        if (!resources.children(type.target & ~PeResources::kSubdirectory, names))
            return std::nullopt;
        for (const PeResources::Child& name : names) {
            const int index = payloadChunkIndex(name.name);
            if (index < 0 || !(name.target & PeResources::kSubdirectory)) continue;
            Segment segment;
            if (!resources.onlyData(name, segment)) segment = {-1, 0};
            chunks.push_back({index, segment});
            if (chunks.size() > static_cast<std::size_t>(kMaxPayloadChunks)) return chunks;
        }
    }
    if (chunks.empty()) return std::nullopt;
    return chunks;
}

}  // namespace

int payloadChunkIndex(std::string_view name) {
    if (name.empty() || name.size() > 3 || (name.size() > 1 && name[0] == '0')) return -1;
    int n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::vector<Segment> builderPayload(std::vector<std::pair<int, Segment>> found,
                                    std::int64_t fileSize) {
    if (found.size() > static_cast<std::size_t>(kMaxPayloadChunks)) return {};
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Segment> chunks;
    std::int64_t total = 0;
    for (const auto& [index, segment] : found) {
        if (index != static_cast<int>(chunks.size())) return {};  // a gap or a repeat
        if (segment.offset < 0 || segment.size < 0 || segment.offset > fileSize ||
            segment.size > fileSize - segment.offset)
            return {};
        total += segment.size;
        if (total > kMaxPayloadBytes || total > fileSize) return {};
        chunks.push_back(segment);
    }
    // No two chunks share a byte, in whatever order they lie in the file.
    std::vector<Segment> byOffset = chunks;
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Segment& a, const Segment& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i].offset < byOffset[i - 1].offset + byOffset[i - 1].size) return {};
    }
    return chunks;
}

namespace {

// The value of base64 character `c`, or -1.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Reads exactly `length` bytes at `offset`, through short reads.
bool readFully(const ReadAt& read, std::int64_t offset, char* into, std::int64_t length) {
    while (length > 0) {
        const int want = static_cast<int>(std::min<std::int64_t>(length, 1 << 30));
        const int n = read(offset, into, want);
        if (n <= 0) return false;
        offset += n;
        into += n;
        length -= n;
    }
    return true;
}

}  // namespace

std::optional<PageArchive> locatePageArchive(std::int64_t fileSize, const ReadAt& read) {
    const std::int64_t head = std::min(fileSize, kPageArchiveSearch);
    std::string text(static_cast<std::size_t>(head), '\0');
    if (head <= 0 || !readFully(read, 0, text.data(), head)) return std::nullopt;
    const std::size_t tag = text.find(kPageArchiveTag);
    if (tag == std::string::npos) return std::nullopt;
    const std::size_t close = text.find('>', tag);
    if (close == std::string::npos) return std::nullopt;
    const std::string attributes = text.substr(tag, close - tag);
    const std::string sizeKey = " data-size=\"";
    const std::size_t at = attributes.find(sizeKey);
    if (at == std::string::npos) return std::nullopt;
    std::int64_t size = 0;
    std::size_t digit = at + sizeKey.size();
    for (; digit < attributes.size() && attributes[digit] >= '0' && attributes[digit] <= '9';
         ++digit) {
        size = size * 10 + (attributes[digit] - '0');
        if (size > kMaxPageArchiveBytes) return std::nullopt;
    }
    if (size == 0 || digit >= attributes.size() || attributes[digit] != '"') return std::nullopt;
    PageArchive page;
    page.size = size;
    page.text = {static_cast<std::int64_t>(close) + 1, (size + 2) / 3 * 4};
    static constexpr char kEnd[] = "</script>";
    constexpr std::int64_t kEndLength = sizeof kEnd - 1;
    char end[kEndLength];
    if (page.text.offset + page.text.size + kEndLength > fileSize ||
        !readFully(read, page.text.offset + page.text.size, end, kEndLength) ||
        std::memcmp(end, kEnd, kEndLength) != 0) {
        return std::nullopt;
    }
    return page;
}

int readPageArchive(const PageArchive& page, const ReadAt& read, std::int64_t offset, void* into,
                    int size) {
    if (offset < 0 || size < 0) return -1;
    const std::int64_t end = std::min(page.size, offset + size);
    if (offset >= end) return 0;
    const std::int64_t firstGroup = offset / 3;
    const std::int64_t groups = (end + 2) / 3 - firstGroup;
    std::vector<char> text(static_cast<std::size_t>(groups * 4));
    if (!readFully(read, page.text.offset + firstGroup * 4, text.data(),
                   static_cast<std::int64_t>(text.size()))) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(into);
    std::int64_t position = firstGroup * 3;
    for (std::int64_t g = 0; g < groups; ++g) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(text.data() + g * 4);
        // Padding only where the archive ends.
        const int bytes = static_cast<int>(std::min<std::int64_t>(3, page.size - position));
        int v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = i > bytes ? (c[i] == '=' ? 0 : -1) : base64Value(c[i]);
            if (v[i] < 0) return -1;
        }
        const unsigned char decoded[3] = {static_cast<unsigned char>(v[0] << 2 | v[1] >> 4),
                                          static_cast<unsigned char>((v[1] & 15) << 4 | v[2] >> 2),
                                          static_cast<unsigned char>((v[2] & 3) << 6 | v[3])};
        for (int i = 0; i < bytes; ++i, ++position) {
            if (position >= offset && position < end) *out++ = decoded[i];
        }
    }
    return static_cast<int>(end - offset);
}

std::string toBase64(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const unsigned v = static_cast<unsigned>(data[i]) << 16 |
                           (i + 1 < size ? static_cast<unsigned>(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out.push_back(kDigits[v >> 18 & 63]);
        out.push_back(kDigits[v >> 12 & 63]);
        out.push_back(i + 1 < size ? kDigits[v >> 6 & 63] : '=');
        out.push_back(i + 2 < size ? kDigits[v & 63] : '=');
    }
    return out;
}

std::vector<Segment> locatePayload(std::int64_t fileSize, const ReadAt& read) {
    const Reader file(fileSize, read);
    Found found = appendedChunks(file);
    if (!found) found = peChunks(file);
    if (!found) return {{0, fileSize}};
    return builderPayload(std::move(*found), fileSize);
}

}  // namespace otf
