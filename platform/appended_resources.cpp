// The appended resource table of POSIX program files (layout in resources.h),
// read and written the same on every system: a Windows vallix makes Linux
// self-extracting files with it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>

#include "platform/resource_writer.h"
#include "platform/staged_file.h"
#include "platform/text.h"

namespace otf {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'R', 'S', 'R', 'C', '0', '1'};
constexpr std::uint64_t kFooterSize = 32;
// A table is small; anything beyond this is a damaged footer.
constexpr std::uint64_t kMaxTableSize = 16u << 20;

using Entry = AppendedEntry;
using Table = AppendedTable;

std::uint64_t readLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void putLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

class Cursor {
  public:
    Cursor(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    bool take(std::size_t n, const unsigned char*& p) {
        if (bytes_.size() - pos_ < n) return false;
        p = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    bool number(int n, std::uint64_t& v) {
        const unsigned char* p;
        if (!take(n, p)) return false;
        v = readLe(p, n);
        return true;
    }
    bool key(ResourceKey& k) {
        std::uint64_t kind, v;
        if (!number(1, kind) || !number(4, v)) return false;
        if (kind == 1) {
            if (v > 0x7fffffff) return false;
            k = ResourceKey(static_cast<int>(v));
            return true;
        }
        const unsigned char* p;
        if (kind != 0 || !take(v, p)) return false;
        k = ResourceKey(fromUtf8(std::string_view(reinterpret_cast<const char*>(p), v)));
        return true;
    }

  private:
    const std::vector<unsigned char>& bytes_;
    std::size_t pos_ = 0;
};

std::uint64_t fileSize(std::istream& in) {
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

void putKey(std::string& out, const ResourceKey& k) {
    if (k.isId()) {
        putLe(out, 1, 1);
        putLe(out, static_cast<std::uint64_t>(k.id()), 4);
    } else {
        std::string utf8 = toUtf8(k.text());
        putLe(out, 0, 1);
        putLe(out, utf8.size(), 4);
        out += utf8;
    }
}

// The table of `entries` (starting at `tableOffset`) and the footer after it.
std::string encodeTable(const std::vector<Entry>& entries, std::uint64_t bodySize,
                        std::uint64_t tableOffset) {
    std::string table;
    putLe(table, entries.size(), 4);
    for (const Entry& e : entries) {
        putKey(table, e.type);
        putKey(table, e.name);
        putLe(table, e.language, 2);
        putLe(table, e.offset, 8);
        putLe(table, e.size, 8);
    }
    std::string footer(kMagic, sizeof kMagic);
    putLe(footer, bodySize, 8);
    putLe(footer, tableOffset, 8);
    putLe(footer, table.size(), 8);
    return table + footer;
}

class AppendedWriter : public ResourceWriter {
  public:
    bool begin(const std::u16string& path, unsigned long& error) override {
        path_ = path;
        std::ifstream in(toNativePath(path), std::ios::binary);
        if (!in) {
            error = static_cast<unsigned long>(errno ? errno : ENOENT);
            return false;
        }
        if (!readAppendedTable(in, table_)) {
            error = EINVAL;
            return false;
        }
        return true;
    }

    bool update(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                const void* data, std::size_t size, unsigned long& error) override {
        return putResource(added_, type, name, language, data, size, error);
    }

    // Writes body + resources + table + footer to a temporary file beside the
    // program and moves it over the program, so a failed write never leaves a
    // half-updated file. The program's mode (0755) is kept by the move.
    bool commit(unsigned long& error) override {
        StagedFile staged(path_);
        if (!staged.isOpen()) {
            error = static_cast<unsigned long>(errno ? errno : EIO);
            return false;
        }
        if (!writeTo(staged.stream()) || !staged.commit()) {
            error = errno ? static_cast<unsigned long>(errno) : EIO;
            return false;
        }
        return true;
    }

  private:
    // The file as it will be: its body, the resources kept and added, their
    // table and the footer.
    bool writeTo(std::ostream& out) const {
        std::ifstream in(toNativePath(path_), std::ios::binary);
        bool ok = static_cast<bool>(in);
        std::vector<char> block(1 << 16);
        auto copy = [&](std::uint64_t offset, std::uint64_t size) {
            in.seekg(static_cast<std::streamoff>(offset));
            while (ok && size > 0) {
                std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
                ok = static_cast<bool>(in.read(block.data(), static_cast<std::streamsize>(n))) &&
                     static_cast<bool>(out.write(block.data(), static_cast<std::streamsize>(n)));
                size -= n;
            }
        };
        copy(0, table_.bodySize);
        std::uint64_t offset = table_.bodySize;
        std::vector<Entry> entries;
        // Existing resources stay, unless replaced by one with the same key.
        for (const Entry& e : table_.entries) {
            if (replaced(e)) continue;
            copy(e.offset, e.size);
            entries.push_back({e.type, e.name, e.language, offset, e.size});
            offset += e.size;
        }
        for (const auto& p : added_) {
            ok = ok && out.write(reinterpret_cast<const char*>(p.bytes.data()),
                                 static_cast<std::streamsize>(p.bytes.size()));
            entries.push_back({p.type, p.name, p.language, offset, p.bytes.size()});
            offset += p.bytes.size();
        }
        const std::string tail = encodeTable(entries, table_.bodySize, offset);
        return ok && out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }

    bool replaced(const Entry& e) const {
        for (const auto& p : added_) {
            if (p.type == e.type && p.name == e.name && p.language == e.language) return true;
        }
        return false;
    }

    std::u16string path_;
    Table table_;  // the file's resources when the update began
    std::vector<PendingResource> added_;
};

}  // namespace

bool readAppendedTable(std::istream& in, AppendedTable& table) {
    std::uint64_t size = fileSize(in);
    table = Table{size, {}};
    if (size < kFooterSize) return true;
    unsigned char footer[kFooterSize];
    in.seekg(static_cast<std::streamoff>(size - kFooterSize));
    if (!in.read(reinterpret_cast<char*>(footer), kFooterSize)) return false;
    if (std::memcmp(footer, kMagic, sizeof kMagic) != 0) return true;
    std::uint64_t bodySize = readLe(footer + 8, 8);
    std::uint64_t tableOffset = readLe(footer + 16, 8);
    std::uint64_t tableSize = readLe(footer + 24, 8);
    std::uint64_t limit = size - kFooterSize;
    if (bodySize > tableOffset || tableOffset > limit || tableSize > limit - tableOffset ||
        tableSize > kMaxTableSize)
        return false;
    std::vector<unsigned char> bytes(tableSize);
    in.seekg(static_cast<std::streamoff>(tableOffset));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), tableSize)) return false;
    Cursor cur(bytes);
    std::uint64_t count;
    if (!cur.number(4, count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        Entry e{0, 0, 0, 0, 0};
        std::uint64_t language;
        if (!cur.key(e.type) || !cur.key(e.name) || !cur.number(2, language) ||
            !cur.number(8, e.offset) || !cur.number(8, e.size))
            return false;
        if (e.offset < bodySize || e.offset > tableOffset || e.size > tableOffset - e.offset)
            return false;
        e.language = static_cast<std::uint16_t>(language);
        table.entries.push_back(std::move(e));
    }
    table.bodySize = bodySize;
    return true;
}

std::unique_ptr<ResourceWriter> makeAppendedWriter() { return std::make_unique<AppendedWriter>(); }

}  // namespace otf
