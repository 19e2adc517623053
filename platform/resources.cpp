// ResourceUpdate over the writer of the file's format.
#include <cerrno>
#include <new>

#include "platform/resource_writer.h"
#include "platform/resources.h"

namespace otf {

bool putResource(std::vector<PendingResource>& resources, const ResourceKey& type,
                 const ResourceKey& name, std::uint16_t language, const void* data,
                 std::size_t size, unsigned long& error) {
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        PendingResource r{type, name, language, 0, std::vector<unsigned char>(bytes, bytes + size)};
        for (PendingResource& old : resources) {
            if (old.type == type && old.name == name && old.language == language) {
                old = std::move(r);
                return true;
            }
        }
        resources.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
        error = kErrorNotEnoughMemory;
        return false;
    }
    return true;
}

struct ResourceUpdate::Impl {
    std::unique_ptr<ResourceWriter> writer;
};

ResourceUpdate::ResourceUpdate() = default;
ResourceUpdate::~ResourceUpdate() { discard(); }

bool ResourceUpdate::pending() const { return impl_ != nullptr; }

bool ResourceUpdate::begin(const std::u16string& path, ResourceFormat format) {
    discard();
    auto impl = std::make_unique<Impl>();
    impl->writer = format == ResourceFormat::Pe ? makeSystemPeWriter() : makeAppendedWriter();
    lastError_ = 0;
    if (!impl->writer->begin(path, lastError_)) return false;
    impl_ = std::move(impl);
    return true;
}

bool ResourceUpdate::update(const ResourceKey& type, const ResourceKey& name,
                            std::uint16_t language, const void* data, std::size_t size) {
    if (!impl_) {
        lastError_ = EINVAL;
        return false;
    }
    return impl_->writer->update(type, name, language, data, size, lastError_);
}

bool ResourceUpdate::commit() {
    if (!impl_) return false;
    std::unique_ptr<Impl> impl = std::move(impl_);
    return impl->writer->commit(lastError_);
}

void ResourceUpdate::discard() { impl_.reset(); }

}  // namespace otf
