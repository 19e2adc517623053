// Where a path leads once every link on the way is followed: the walk uses it
// to tell a link that stays inside the item being encrypted from one that
// leaves it.
#pragma once

#include <optional>
#include <string>

namespace otf {

// The absolute native path with no link left in it (POSIX: realpath;
// Windows: the final path of a handle opened through the links and
// junctions). Nothing when it leads nowhere.
std::optional<std::u16string> resolvedPath(const std::u16string& nativePath);

}  // namespace otf
