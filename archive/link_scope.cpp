/*
 * Decides whether a link stays inside an item by resolving both paths and testing whether the
 * item's is a prefix of the link's that ends at a separator.
 */
#include "archive/link_scope.h"

#include "archive/file_path.h"
#include "platform/resolved_path.h"

namespace otf {

bool LinkScope::inside(const std::u16string& link) {
    const std::optional<std::u16string> target = resolvedPath(FilePath(link).nativeName());
    if (!target) return true;
    if (!rootKnown_) {
        root_ = resolvedPath(FilePath(item_).nativeName());
        rootKnown_ = true;
    }
    if (!root_) return false;
    const std::u16string& root = *root_;
    if (target->compare(0, root.size(), root) != 0) return false;
    if (target->size() == root.size()) return true;
    // With root "/a/b", target "/a/bc" has next "c" and is outside. A root such as "/" already
    // ends in the separator.
    const char16_t next = (*target)[root.size()];
    const char16_t last = root.empty() ? u'\0' : root.back();
    const bool separator = next == u'/' || next == u'\\';
    return separator || last == u'/' || last == u'\\';
}

}  // namespace otf
