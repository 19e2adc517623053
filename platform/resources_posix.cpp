// The appended resource table of POSIX program files (layout in resources.h):
// the running program's and a stored one's, read.
#include <fstream>

#include "platform/resource_writer.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace otf {

using Entry = AppendedEntry;
using Table = AppendedTable;

// ---- reading ----------------------------------------------------------------

ResourceData::~ResourceData() = default;
ResourceData::ResourceData(ResourceData&& other) noexcept { *this = std::move(other); }
ResourceData& ResourceData::operator=(ResourceData&& other) noexcept {
    owned_ = std::move(other.owned_);
    data_ = owned_.data();
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
}

struct ResourceModule::Impl {
    std::string path;  // UTF-8
    bool ok = false;
    Table table;
};

ResourceModule::ResourceModule(ResourceModule&& other) noexcept = default;
ResourceModule& ResourceModule::operator=(ResourceModule&& other) noexcept = default;
ResourceModule::~ResourceModule() = default;

ResourceModule ResourceModule::running(void*) {
    ResourceModule m;
    m.impl_ = std::make_unique<Impl>();
    // /proc/self/exe itself, not the name it points to: the file stays
    // readable even if it was renamed or replaced since the start.
    m.impl_->path = "/proc/self/exe";
    std::ifstream in(m.impl_->path, std::ios::binary);
    m.impl_->ok = in && readAppendedTable(in, m.impl_->table);
    return m;
}

ResourceModule ResourceModule::file(const std::u16string& path) {
    ResourceModule m;
    m.impl_ = std::make_unique<Impl>();
    m.impl_->path = toUtf8(path);
    std::ifstream in(m.impl_->path, std::ios::binary);
    m.impl_->ok = in && readAppendedTable(in, m.impl_->table);
    return m;
}

bool ResourceModule::valid() const { return impl_ && impl_->ok; }

bool ResourceModule::contains(const ResourceKey& type, const ResourceKey& name) const {
    if (!valid()) return false;
    for (const Entry& e : impl_->table.entries)
        if (e.type == type && e.name == name) return true;
    return false;
}

bool ResourceModule::load(const ResourceKey& type, const ResourceKey& name,
                          ResourceData& out) const {
    out = ResourceData();
    if (!valid()) return false;
    for (const Entry& e : impl_->table.entries) {
        if (!(e.type == type) || !(e.name == name)) continue;
        if (e.size == 0) return false;
        std::ifstream in(impl_->path, std::ios::binary);
        if (!in) return false;
        ResourceData d;
        d.owned_.resize(e.size);
        in.seekg(static_cast<std::streamoff>(e.offset));
        if (!in.read(reinterpret_cast<char*>(d.owned_.data()),
                     static_cast<std::streamsize>(e.size)))
            return false;
        d.data_ = d.owned_.data();
        d.size_ = e.size;
        out = std::move(d);
        return true;
    }
    return false;
}

std::vector<ResourceInfo> ResourceModule::list() const {
    std::vector<ResourceInfo> all;
    if (!valid()) return all;
    for (const Entry& e : impl_->table.entries)
        all.push_back({e.type, e.name, e.language, static_cast<std::size_t>(e.size),
                       static_cast<std::int64_t>(e.offset)});
    return all;
}

// PE resources for a Windows self-extracting file made here.
std::unique_ptr<ResourceWriter> makeSystemPeWriter() { return makePeWriter(); }

}  // namespace otf
