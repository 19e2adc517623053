// PE resources written without the system's calls, so that Linux makes
// Windows self-extracting files. The file's own bytes stay as they are; its
// resources (those it had and the new ones) go into one new section after
// its last, the resource directory points there, and the headers count it.
// The old resource section stays in the image, unused.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/resource_writer.h"
#include "platform/staged_file.h"
#include "platform/text.h"

namespace otf {
namespace {

// Little-endian, taken from the highest byte down: 0b 02 gives 0x20b. At most four bytes fit the
// result, and the caller must have checked that they lie inside the vector.
std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

void put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = (v >> (8 * i)) & 0xff;
}

// Works for an alignment that is no power of two as well, but not for zero: alignUp(13, 8) is 20 /
// 8 * 8 = 16.
std::uint32_t alignUp(std::uint32_t v, std::uint32_t to) { return (v + to - 1) / to * to; }

// The top bit has two uses in a directory entry. In the first word it marks the offset of a name
// instead of an id, in the second the offset of another directory instead of a data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;
constexpr std::size_t kSectionHeader = 40;

using Resource = PendingResource;

// Named keys first, in the order the loader's search expects (by the name
// without case, a prefix before what it starts), then ids ascending.
bool keyBefore(const ResourceKey& a, const ResourceKey& b) {
    if (a.isId() != b.isId()) return !a.isId();
    if (a.isId()) return a.id() < b.id();
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
    // Only A to Z are folded; other characters compare by their code unit. Names that differ in
    // nothing but the case of these letters count as equal here, so the sort leaves them in the
    // order they had.
    return std::lexicographical_compare(
        a.text().begin(), a.text().end(), b.text().begin(), b.text().end(),
        [&](char16_t x, char16_t y) { return lower(x) < lower(y); });
}

// The parts of a PE32+ file the writer reads and changes.
struct PeLayout {
    std::size_t pe = 0;        // "PE\0\0"
    std::size_t optional = 0;  // the optional header
    std::size_t sections = 0;  // the section table
    int sectionCount = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t headersSize = 0;

    // In a PE32+ optional header the data directories start at byte 112, each an address and a
    // size of 4 bytes. The resource directory, index 2, is thus at optional + 128.
    std::size_t directory(int index) const { return optional + 112 + 8 * index; }
    // Also used past the table's end: section(sectionCount) is the slot where the new header goes,
    // and section(sectionCount + 1) is where that slot ends.
    std::size_t section(int index) const {
        return sections + kSectionHeader * static_cast<std::size_t>(index);
    }
};

bool readLayout(const std::vector<unsigned char>& f, PeLayout& p) {
    if (f.size() < 64 || f[0] != 'M' || f[1] != 'Z') return false;
    p.pe = le(f, 0x3c, 4);
    // The size is compared first so that the subtraction cannot wrap. The 24 bytes are the
    // signature and the file header, the 240 an optional header of 112 bytes with sixteen
    // directories of 8.
    if (p.pe > f.size() || f.size() - p.pe < 24 + 240 || std::memcmp(&f[p.pe], "PE\0\0", 4) != 0)
        return false;
    p.sectionCount = static_cast<int>(le(f, p.pe + 6, 2));
    p.optional = p.pe + 24;
    const std::size_t optionalSize = le(f, p.pe + 20, 2);
    // PE32+ with all sixteen directories.
    if (le(f, p.optional, 2) != 0x20b || optionalSize < 240 || le(f, p.optional + 108, 4) < 16)
        return false;
    p.sectionAlignment = le(f, p.optional + 32, 4);
    p.fileAlignment = le(f, p.optional + 36, 4);
    p.headersSize = le(f, p.optional + 60, 4);
    p.sections = p.optional + optionalSize;
    // Both alignments are divisors later, so zero is refused here. With 95 sections at most, the
    // one that commit adds makes 96 at most.
    if (p.sectionAlignment == 0 || p.fileAlignment == 0 || p.sectionCount > 95 ||
        p.section(p.sectionCount) > f.size())
        return false;
    return true;
}

// A relative virtual address as an offset into the file, or -1.
std::int64_t fileOffset(const std::vector<unsigned char>& f, const PeLayout& p, std::uint32_t rva) {
    // The limit is the raw size, not the virtual one, since bytes beyond it have no place in the
    // file. For a section at address 0x3000 with 0x200 raw bytes at file offset 0x1800, 0x3010
    // gives 0x1810 and 0x3200 gives -1. The result can still lie past the file's end, so the
    // callers check it with inFile.
    for (int i = 0; i < p.sectionCount; ++i) {
        const std::size_t s = p.section(i);
        const std::uint32_t va = le(f, s + 12, 4);
        const std::uint32_t raw = le(f, s + 16, 4);
        if (rva >= va && rva - va < raw)
            return static_cast<std::int64_t>(le(f, s + 20, 4)) + rva - va;
    }
    return -1;
}

// The resources the file has: type, name and language directories, each
// language a data entry.
class TreeReader {
  public:
    // Keeps references only, so the file's bytes and the layout must outlive the reader and stay
    // unchanged while it reads.
    TreeReader(const std::vector<unsigned char>& f, const PeLayout& p) : f_(f), p_(p) {}

    bool read(std::vector<Resource>& out) {
        const std::uint32_t rva = le(f_, p_.directory(kResourceDirectory), 4);
        // A file without resources is no error: the list stays empty and the new section will hold
        // just what update adds.
        if (rva == 0) return true;
        base_ = fileOffset(f_, p_, rva);
        if (base_ < 0) return false;
        std::vector<Child> types, names, languages;
        // The depth is fixed at three: entries of the first two levels must point to directories
        // and those of the third must not. Directory offsets that point back to an earlier
        // directory therefore cannot make the walk endless. After a failure `out` may already hold
        // some resources.
        if (!children(0, types)) return false;
        for (const Child& type : types) {
            names.clear();
            if (!(type.target & kSubdirectory) || !children(type.target & ~kSubdirectory, names))
                return false;
            for (const Child& name : names) {
                languages.clear();
                if (!(name.target & kSubdirectory) ||
                    !children(name.target & ~kSubdirectory, languages))
                    return false;
                for (const Child& language : languages) {
                    Resource r{type.key, name.key, 0, 0, {}};
                    // The language is kept as a 16-bit number, so an entry with a name in its
                    // place makes the whole read fail.
                    if (!language.key.isId() || (language.target & kSubdirectory) ||
                        !data(language.target, r))
                        return false;
                    r.language = static_cast<std::uint16_t>(language.key.id());
                    out.push_back(std::move(r));
                }
            }
        }
        return true;
    }

  private:
    struct Child {
        ResourceKey key;
        std::uint32_t target;
    };

    // Compares n with what is left after `at` instead of adding the two, so a huge n cannot wrap
    // around. A -1 from fileOffset fails at the first test.
    bool inFile(std::int64_t at, std::size_t n) const {
        return at >= 0 && static_cast<std::uint64_t>(at) <= f_.size() &&
               n <= f_.size() - static_cast<std::size_t>(at);
    }

    bool children(std::uint32_t at, std::vector<Child>& out) const {
        const std::int64_t dir = base_ + at;
        if (!inFile(dir, 16)) return false;
        // A directory has a 16-byte head whose last two words count the named entries and the id
        // entries; the 8-byte entries follow directly. The limit of 4096 bounds the work and
        // memory that one directory can ask for.
        const std::size_t count = le(f_, dir + 12, 2) + le(f_, dir + 14, 2);
        if (count > 4096 || !inFile(dir + 16, 8 * count)) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = static_cast<std::size_t>(dir) + 16 + 8 * i;
            const std::uint32_t name = le(f_, e, 4);
            // The key is first taken as an id from the low 16 bits; for a named entry it is
            // replaced below, once the text has been read.
            Child child{static_cast<int>(name & 0xffff), le(f_, e + 4, 4)};
            if (name & kSubdirectory) {
                const std::int64_t text = base_ + (name & ~kSubdirectory);
                if (!inFile(text, 2)) return false;
                // The length is in UTF-16 units, not bytes, and no terminator follows: a length of
                // 4 means 8 bytes of text after the 2-byte count.
                const std::size_t units = le(f_, text, 2);
                if (!inFile(text + 2, 2 * units)) return false;
                std::u16string s;
                for (std::size_t u = 0; u < units; ++u)
                    s.push_back(static_cast<char16_t>(le(f_, text + 2 + 2 * u, 2)));
                child.key = ResourceKey(s);
            }
            out.push_back(std::move(child));
        }
        return true;
    }

    bool data(std::uint32_t at, Resource& r) const {
        const std::int64_t entry = base_ + at;
        if (!inFile(entry, 16)) return false;
        // Unlike the offsets in the directories, which count from the start of the tree, a data
        // entry holds an address in the loaded image, so it goes through the section table.
        const std::int64_t bytes = fileOffset(f_, p_, le(f_, entry, 4));
        const std::size_t size = le(f_, entry + 4, 4);
        if (!inFile(bytes, size)) return false;
        // The code page is carried along so that the resource is written back as it was.
        r.codePage = le(f_, entry + 8, 4);
        r.bytes.assign(f_.begin() + bytes, f_.begin() + bytes + static_cast<std::int64_t>(size));
        return true;
    }

    const std::vector<unsigned char>& f_;
    const PeLayout& p_;
    std::int64_t base_ = -1;
};

// The head of the resource section for `all` (sorted by type, name,
// language) at `rva`: the directories, the data entries and the names; each
// resource's data follows it in that order, 8-aligned (`dataSize`).
std::vector<unsigned char> encodeTree(const std::vector<Resource>& all, std::uint32_t rva) {
    struct Node {
        ResourceKey key;
        std::vector<std::size_t> items;  // into `all`, for a name's languages
        std::vector<Node> children;
    };
    std::vector<Node> types;
    // Each resource is compared with the last node only, so the list must be sorted: equal types
    // or names that are not neighbours would become two entries with the same key.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (types.empty() || !(types.back().key == all[i].type))
            types.push_back({all[i].type, {}, {}});
        auto& names = types.back().children;
        if (names.empty() || !(names.back().key == all[i].name))
            names.push_back({all[i].name, {}, {}});
        names.back().items.push_back(i);
    }
    // Sizes first: every directory, then the data entries, then the names.
    std::uint32_t directories = 16 + 8 * static_cast<std::uint32_t>(types.size());
    std::uint32_t names = 0;
    // Must match what writeName puts out: a 2-byte count and 2 bytes for each unit, nothing for an
    // id. A name of 4 units takes 10 bytes.
    auto nameSize = [](const ResourceKey& k) {
        return k.isId() ? 0u : 2 + 2 * static_cast<std::uint32_t>(k.text().size());
    };
    for (const Node& t : types) {
        directories += 16 + 8 * static_cast<std::uint32_t>(t.children.size());
        names += nameSize(t.key);
        for (const Node& n : t.children) {
            directories += 16 + 8 * static_cast<std::uint32_t>(n.items.size());
            names += nameSize(n.key);
        }
    }
    // For one resource with an id as type, a name of 4 units and one language, the three
    // directories take 3 * 24 = 72 bytes. The data entry is then at 72, the name at 88, its end at
    // 98, and the data starts at 104.
    const std::uint32_t entries = directories;
    const std::uint32_t texts = entries + 16 * static_cast<std::uint32_t>(all.size());
    std::uint32_t dataAt = alignUp(texts + names, 8);
    std::vector<unsigned char> out(dataAt);
    // One cursor for each region, each advanced by the sizes counted above. If the two passes
    // disagreed, a region would run into the next or past the end of `out`.
    std::uint32_t nextDirectory = 0, nextEntry = entries, nextText = texts;

    auto writeName = [&](const ResourceKey& k) {
        const std::uint32_t at = nextText;
        put(out, at, static_cast<std::uint32_t>(k.text().size()), 2);
        for (std::size_t u = 0; u < k.text().size(); ++u)
            put(out, at + 2 + 2 * static_cast<std::uint32_t>(u), k.text()[u], 2);
        nextText += nameSize(k);
        return at | kSubdirectory;
    };
    // A directory of `count` children, of which `named` come first.
    auto writeDirectory = [&](std::size_t count, std::size_t named) {
        // The first 12 bytes of the head are left as the zeros the vector was made with. Only the
        // space for the entries is taken here; the caller fills them in.
        const std::uint32_t at = nextDirectory;
        put(out, at + 12, static_cast<std::uint32_t>(named), 2);
        put(out, at + 14, static_cast<std::uint32_t>(count - named), 2);
        nextDirectory += 16 + 8 * static_cast<std::uint32_t>(count);
        return at;
    };
    auto named = [](const std::vector<Node>& nodes) {
        return static_cast<std::size_t>(
            std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return !n.key.isId(); }));
    };
    auto entryKey = [&](const ResourceKey& k) {
        return k.isId() ? static_cast<std::uint32_t>(k.id()) : writeName(k);
    };
    std::uint32_t data = 0;  // the data's bytes so far
    // The root has to be the first directory written: it lands at offset 0, which is the address
    // the resource directory in the headers gets.
    const std::uint32_t root = writeDirectory(types.size(), named(types));
    for (std::size_t t = 0; t < types.size(); ++t) {
        const Node& type = types[t];
        // The child's directory is placed before the entry that points to it, because the entry
        // needs its offset.
        const std::uint32_t typeDir = writeDirectory(type.children.size(), named(type.children));
        put(out, root + 16 + 8 * static_cast<std::uint32_t>(t), entryKey(type.key), 4);
        put(out, root + 20 + 8 * static_cast<std::uint32_t>(t), typeDir | kSubdirectory, 4);
        for (std::size_t n = 0; n < type.children.size(); ++n) {
            const Node& name = type.children[n];
            const std::uint32_t nameDir = writeDirectory(name.items.size(), 0);
            put(out, typeDir + 16 + 8 * static_cast<std::uint32_t>(n), entryKey(name.key), 4);
            put(out, typeDir + 20 + 8 * static_cast<std::uint32_t>(n), nameDir | kSubdirectory, 4);
            for (std::size_t l = 0; l < name.items.size(); ++l) {
                const Resource& r = all[name.items[l]];
                const std::uint32_t entry = nextEntry;
                nextEntry += 16;
                put(out, nameDir + 16 + 8 * static_cast<std::uint32_t>(l), r.language, 4);
                put(out, nameDir + 20 + 8 * static_cast<std::uint32_t>(l), entry, 4);
                // This is the one address counted from the start of the image rather than of the
                // tree. With rva 0x6000, dataAt 104 and 16 bytes of data before this resource, it
                // is 0x6000 + 120 = 0x6078.
                put(out, entry, rva + dataAt + data, 4);
                put(out, entry + 4, static_cast<std::uint32_t>(r.bytes.size()), 4);
                put(out, entry + 8, r.codePage, 4);
                // Advances by the padded size, the same padding commit writes after each resource;
                // the entry itself keeps the exact size.
                data += alignUp(static_cast<std::uint32_t>(r.bytes.size()), 8);
            }
        }
    }
    return out;
}

// The PE checksum: 16-bit words added with their carries, then the length.
class PeChecksum {
  public:
    void add(const unsigned char* p, std::size_t n) {
        // Bytes at even positions are the low half of a word, those at odd ones the high half: 34
        // 12 adds 0x0034 and 0x1200, together 0x1234. length_ runs on between calls, so a piece of
        // odd size does not shift the halves of the next.
        for (std::size_t i = 0; i < n; ++i, ++length_) {
            word(length_ % 2 == 0 ? p[i] : static_cast<std::uint32_t>(p[i]) << 8);
        }
    }
    std::uint32_t value() const {
        const std::uint32_t folded = (sum_ & 0xffff) + (sum_ >> 16);
        return (folded & 0xffff) + static_cast<std::uint32_t>(length_);
    }

  private:
    void word(std::uint32_t w) {
        sum_ += w;
        // Adding the carry back in keeps sum_ within 16 bits however long the file is: 0xffff + 2
        // = 0x10001 becomes 2.
        sum_ = (sum_ & 0xffff) + (sum_ >> 16);
    }
    std::uint32_t sum_ = 0;
    std::uint64_t length_ = 0;
};

// Keeps the whole file and its resources in memory between the calls. begin loads and checks them,
// update changes only the list, and commit builds the section, patches the headers in file_ and
// writes the result. begin adds to resources_ without clearing it and commit changes file_ itself,
// so one writer serves one begin and one commit.
class PeWriter : public ResourceWriter {
  public:
    bool begin(const std::u16string& path, unsigned long& error) override {
        path_ = path;
        std::ifstream in(toNativePath(path), std::ios::binary);
        if (!in) {
            // errno may still be zero after a failed open; the fallback keeps the caller from
            // getting an error code that means success.
            error = static_cast<unsigned long>(errno ? errno : ENOENT);
            return false;
        }
        try {
            file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::bad_alloc&) {
            error = kErrorNotEnoughMemory;
            return false;
        }
        // A signed file would lose its signature; no room for one more
        // section header, no way to add one.
        if (in.bad() || !readLayout(file_, layout_) ||
            le(file_, layout_.directory(kSecurityDirectory) + 4, 4) != 0 ||
            layout_.section(layout_.sectionCount + 1) > layout_.headersSize ||
            !TreeReader(file_, layout_).read(resources_)) {
            error = EINVAL;
            return false;
        }
        // Data that starts before the end of the new header slot would be overwritten by that
        // header. With the table at 392 and five sections the slot ends at 392 + 6 * 40 = 632. An
        // offset of 0 means the section has no bytes in the file.
        for (int i = 0; i < layout_.sectionCount; ++i) {
            const std::uint32_t raw = le(file_, layout_.section(i) + 20, 4);
            if (raw != 0 && raw < layout_.section(layout_.sectionCount + 1)) {
                error = EINVAL;
                return false;
            }
        }
        return true;
    }

    bool update(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                const void* data, std::size_t size, unsigned long& error) override {
        // Keeps the size within the 32-bit fields of a data entry and lets it be rounded up to 8
        // without wrapping.
        if (size > 0x7fffffffu) {
            error = EINVAL;
            return false;
        }
        return putResource(resources_, type, name, language, data, size, error);
    }

    bool commit(unsigned long& error) override {
        // The new file in pieces: the file, zeros up to the new section, the
        // tree's head, each resource's bytes (8-aligned), zeros to the end of
        // the section. The resources' bytes are not copied again.
        struct Piece {
            const unsigned char* data;
            std::size_t size;
        };
        // The pieces point into file_, head, zeros and the resources, so none of these may be
        // resized until the last piece is written. Changes made in place, such as the checksum,
        // still reach the output.
        std::vector<Piece> pieces;
        std::vector<unsigned char> head, zeros;
        try {
            // Must come before encodeTree, which groups neighbours and takes named keys to be
            // first; the order is also the one a search of the finished directories relies on.
            std::stable_sort(resources_.begin(), resources_.end(),
                             [](const Resource& a, const Resource& b) {
                                 if (!(a.type == b.type)) return keyBefore(a.type, b.type);
                                 if (!(a.name == b.name)) return keyBefore(a.name, b.name);
                                 return a.language < b.language;
                             });
            const PeLayout& p = layout_;
            // The new section must start above everything mapped so far. The image size from the
            // headers is raised by any section that ends later, counted with the larger of its
            // virtual and raw sizes.
            std::uint32_t imageEnd = le(file_, p.optional + 56, 4);
            for (int i = 0; i < p.sectionCount; ++i) {
                const std::size_t s = p.section(i);
                imageEnd =
                    std::max(imageEnd, le(file_, s + 12, 4) +
                                           std::max(le(file_, s + 8, 4), le(file_, s + 16, 4)));
            }
            const std::uint32_t rva = alignUp(imageEnd, p.sectionAlignment);
            head = encodeTree(resources_, rva);
            // Summed in 64 bits so that many large resources cannot wrap before the limit is
            // tested below.
            std::uint64_t treeSize = head.size();
            for (const Resource& r : resources_)
                treeSize += alignUp(static_cast<std::uint32_t>(r.bytes.size()), 8);
            const std::uint64_t rawAt =
                (file_.size() + p.fileAlignment - 1) / p.fileAlignment * p.fileAlignment;
            const std::uint64_t rawSize =
                (treeSize + p.fileAlignment - 1) / p.fileAlignment * p.fileAlignment;
            // File offsets, addresses and sizes are 32-bit fields in the headers. The test comes
            // before the first change to file_, so a result that is too large leaves the headers
            // as they were.
            if (rawAt + rawSize > 0xffffffffu || rva + rawSize > 0xffffffffu) {
                error = EFBIG;
                return false;
            }
            // One block of zeros serves all the gaps: those at the file alignment are shorter than
            // fileAlignment, those after a resource shorter than 8.
            zeros.assign(std::max<std::size_t>(p.fileAlignment, 8), 0);
            const std::size_t s = p.section(p.sectionCount);
            std::memcpy(&file_[s], ".rsrc\0\0\0", 8);
            // The virtual size is the exact length of the tree, the raw size the rounded one:
            // 0x1234 bytes at a file alignment of 0x200 take 0x1400 in the file.
            put(file_, s + 8, static_cast<std::uint32_t>(treeSize), 4);
            put(file_, s + 12, rva, 4);
            put(file_, s + 16, static_cast<std::uint32_t>(rawSize), 4);
            put(file_, s + 20, static_cast<std::uint32_t>(rawAt), 4);
            // The fields for relocations and line numbers, of which the section has none.
            std::memset(&file_[s + 24], 0, 12);
            put(file_, s + 36, 0x40000040u, 4);  // initialised data, readable
            put(file_, p.pe + 6, static_cast<std::uint32_t>(p.sectionCount + 1), 2);
            put(file_, p.optional + 8,
                le(file_, p.optional + 8, 4) + static_cast<std::uint32_t>(rawSize), 4);
            // The image size has to cover the new section and be a multiple of the section
            // alignment, here with the section counted by its raw size.
            put(file_, p.optional + 56,
                alignUp(rva + static_cast<std::uint32_t>(rawSize), p.sectionAlignment), 4);
            put(file_, p.directory(kResourceDirectory), rva, 4);
            put(file_, p.directory(kResourceDirectory) + 4, static_cast<std::uint32_t>(treeSize),
                4);
            pieces.push_back({file_.data(), file_.size()});
            pieces.push_back({zeros.data(), static_cast<std::size_t>(rawAt - file_.size())});
            pieces.push_back({head.data(), head.size()});
            for (const Resource& r : resources_) {
                pieces.push_back({r.bytes.data(), r.bytes.size()});
                pieces.push_back(
                    {zeros.data(),
                     alignUp(static_cast<std::uint32_t>(r.bytes.size()), 8) - r.bytes.size()});
            }
            pieces.push_back({zeros.data(), static_cast<std::size_t>(rawSize - treeSize)});
            // A file that carried a checksum carries the new one.
            if (le(file_, p.optional + 64, 4) != 0) {
                // The checksum is computed with its own field as zero, over all pieces including
                // the padding, so it comes after the other header changes. The first piece points
                // at file_, so the value stored here is what gets written.
                put(file_, p.optional + 64, 0, 4);
                PeChecksum sum;
                for (const Piece& piece : pieces) sum.add(piece.data, piece.size);
                put(file_, p.optional + 64, sum.value(), 4);
            }
        } catch (const std::bad_alloc&) {
            error = kErrorNotEnoughMemory;
            return false;
        }
        StagedFile staged(path_);
        if (!staged.isOpen()) {
            error = static_cast<unsigned long>(errno ? errno : EIO);
            return false;
        }
        std::ostream& out = staged.stream();
        for (const Piece& piece : pieces)
            out.write(reinterpret_cast<const char*>(piece.data),
                      static_cast<std::streamsize>(piece.size));
        // A failed write leaves the stream in its failed state, so one test after the loop covers
        // all the pieces, and the staged file is committed only when each was written.
        if (!out || !staged.commit()) {
            error = errno ? static_cast<unsigned long>(errno) : EIO;
            return false;
        }
        return true;
    }

  private:
    std::u16string path_;
    std::vector<unsigned char> file_;
    PeLayout layout_;
    std::vector<Resource> resources_;
};

}  // namespace

std::unique_ptr<ResourceWriter> makePeWriter() { return std::make_unique<PeWriter>(); }

}  // namespace otf
