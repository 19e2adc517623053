// Self-extracting files made byte by byte, for the payload finder's seeds
// and tests: an appended resource table (the Linux program's layout, see
// platform/resources.h) listing any ranges, and a small PE whose resources
// list any ranges of its data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vxfuzz {

using Bytes = std::vector<unsigned char>;

struct Chunk {
    std::string name;      // "0", "1", ...
    std::uint64_t offset;  // in the file (appended table) or in `data` (PE)
    std::uint64_t size;
    std::string type = "DATA";
};

inline void putLe(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void setLe(Bytes& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The resource table and its footer that follow a body of `bodySize` bytes,
// listing `chunks`; the program's own bytes are the first `programSize` (all
// of the body unless given).
inline Bytes appendedTable(std::uint64_t bodySize, const std::vector<Chunk>& chunks,
                           std::uint64_t programSize = ~std::uint64_t{0}) {
    Bytes table;
    putLe(table, chunks.size(), 4);
    for (const Chunk& c : chunks) {
        for (const std::string& key : {c.type, c.name}) {
            putLe(table, 0, 1);
            putLe(table, key.size(), 4);
            table.insert(table.end(), key.begin(), key.end());
        }
        putLe(table, 1041, 2);
        putLe(table, c.offset, 8);
        putLe(table, c.size, 8);
    }
    const std::uint64_t tableSize = table.size();
    const char magic[] = "VXRSRC01";
    table.insert(table.end(), magic, magic + 8);
    putLe(table, std::min(programSize, bodySize), 8);
    putLe(table, bodySize, 8);
    putLe(table, tableSize, 8);
    return table;
}

// `body` with a resource table listing `chunks` after it.
inline Bytes withAppendedTable(Bytes body, const std::vector<Chunk>& chunks,
                               std::uint64_t programSize = ~std::uint64_t{0}) {
    const Bytes table = appendedTable(body.size(), chunks, programSize);
    body.insert(body.end(), table.begin(), table.end());
    return body;
}

// A PE32+ file with one section ".rsrc": type "DATA", one name per chunk, one
// language (1041) each, pointing at the chunk's range of `data` (which
// follows the directory in the section).
inline Bytes peWithChunks(const Bytes& data, const std::vector<Chunk>& chunks) {
    constexpr std::uint32_t kSectionRva = 0x1000, kSectionFile = 0x200;
    constexpr std::uint32_t kDir = 0x80000000u;
    // The directory: root, names, one language directory per chunk, data
    // entries, then the strings and the data.
    const std::size_t n = chunks.size();
    const std::size_t names = 16 + 8;
    const std::size_t languages = names + 16 + 8 * n;
    const std::size_t entries = languages + 24 * n;
    const std::size_t strings = entries + 16 * n;
    Bytes rsrc(strings, 0);
    auto addString = [&](const std::string& s) {
        const std::size_t at = rsrc.size();
        putLe(rsrc, s.size(), 2);
        for (char c : s) putLe(rsrc, static_cast<unsigned char>(c), 2);
        return static_cast<std::uint32_t>(at);
    };
    setLe(rsrc, 12, 1, 2);  // root: one named entry
    setLe(rsrc, 16, kDir | addString("DATA"), 4);
    setLe(rsrc, 20, kDir | names, 4);
    setLe(rsrc, names + 12, n, 2);
    std::vector<std::uint32_t> nameAt;
    for (const Chunk& c : chunks) nameAt.push_back(addString(c.name));
    while (rsrc.size() % 8 != 0) rsrc.push_back(0);
    const std::size_t dataAt = rsrc.size();
    rsrc.insert(rsrc.end(), data.begin(), data.end());
    for (std::size_t i = 0; i < n; ++i) {
        setLe(rsrc, names + 16 + 8 * i, kDir | nameAt[i], 4);
        setLe(rsrc, names + 20 + 8 * i, kDir | (languages + 24 * i), 4);
        setLe(rsrc, languages + 24 * i + 14, 1, 2);
        setLe(rsrc, languages + 24 * i + 16, 1041, 4);
        setLe(rsrc, languages + 24 * i + 20, entries + 16 * i, 4);
        setLe(rsrc, entries + 16 * i, kSectionRva + dataAt + chunks[i].offset, 4);
        setLe(rsrc, entries + 16 * i + 4, chunks[i].size, 4);
    }
    Bytes pe(kSectionFile, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    setLe(pe, 0x3c, 64, 4);
    const char signature[] = "PE\0\0";
    std::copy(signature, signature + 4, pe.begin() + 64);
    setLe(pe, 68, 0x8664, 2);  // x86-64
    setLe(pe, 70, 1, 2);       // one section
    setLe(pe, 84, 240, 2);     // optional header with 16 directories
    const std::size_t optional = 88;
    setLe(pe, optional, 0x20b, 2);
    setLe(pe, optional + 108, 16, 4);
    setLe(pe, optional + 112 + 16, kSectionRva, 4);  // the resource directory
    setLe(pe, optional + 112 + 20, rsrc.size(), 4);
    const std::size_t section = optional + 240;
    const char name[] = ".rsrc";
    std::copy(name, name + 5, pe.begin() + section);
    setLe(pe, section + 8, rsrc.size(), 4);
    setLe(pe, section + 12, kSectionRva, 4);
    setLe(pe, section + 16, rsrc.size(), 4);
    setLe(pe, section + 20, kSectionFile, 4);
    pe.insert(pe.end(), rsrc.begin(), rsrc.end());
    return pe;
}

}  // namespace vxfuzz
