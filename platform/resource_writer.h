// How ResourceUpdate writes each format (platform/ only): the appended table
// on any system, PE resources through the system's calls on Windows and
// through our own section writer elsewhere.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace otf {

class ResourceWriter {
  public:
    virtual ~ResourceWriter() = default;
    // False with the system's code in `error` when the file cannot be taken.
    virtual bool begin(const std::u16string& path, unsigned long& error) = 0;
    virtual bool update(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                        const void* data, std::size_t size, unsigned long& error) = 0;
    virtual bool commit(unsigned long& error) = 0;
};

// A resource as a writer holds it until the commit.
struct PendingResource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language;
    std::uint32_t codePage;  // PE only
    std::vector<unsigned char> bytes;
};

// A copy of `size` bytes at `data` in place of the resource of the same type,
// name and language in `resources`, or after the others; false with
// kErrorNotEnoughMemory in `error` when the copy cannot be had.
bool putResource(std::vector<PendingResource>& resources, const ResourceKey& type,
                 const ResourceKey& name, std::uint16_t language, const void* data,
                 std::size_t size, unsigned long& error);

// The appended table (layout in resources.h).
std::unique_ptr<ResourceWriter> makeAppendedWriter();
// A PE file's resources, its other bytes untouched (pe_resource_writer.cpp).
std::unique_ptr<ResourceWriter> makePeWriter();
// What this system writes PE resources with.
std::unique_ptr<ResourceWriter> makeSystemPeWriter();

// One entry of an appended table.
struct AppendedEntry {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language;
    std::uint64_t offset;
    std::uint64_t size;
};

struct AppendedTable {
    std::uint64_t bodySize = 0;
    std::vector<AppendedEntry> entries;
};

// Reads the table of an open program file. A file without our footer has an
// empty table and its whole length as body. False only for a damaged table.
bool readAppendedTable(std::istream& in, AppendedTable& table);

}  // namespace otf
