#include <stdlib.h>

#include <memory>

#include "platform/resolved_path.h"
#include "platform/text.h"

namespace otf {

std::optional<std::u16string> resolvedPath(const std::u16string& nativePath) {
    const std::unique_ptr<char, decltype(&free)> resolved(
        realpath(toUtf8(nativePath).c_str(), nullptr), &free);
    if (!resolved) return std::nullopt;
    return fromUtf8(resolved.get());
}

}  // namespace otf
