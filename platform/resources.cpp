// ResourceUpdate over the writer of the file's format.
#include <cerrno>

#include "platform/resource_writer.h"
#include "platform/resources.h"

namespace otf {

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
