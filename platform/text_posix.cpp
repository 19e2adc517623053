#include "platform/text.h"

namespace otf {

std::filesystem::path toNativePath(std::u16string_view path) {
    return std::filesystem::path(toUtf8(path));
}

std::u16string fromNativePath(const std::filesystem::path& path) { return fromUtf8(path.native()); }

}  // namespace otf
