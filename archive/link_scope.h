// Whether a link met in the walk of one item stays inside that item. A link
// that leaves it (to /etc/passwd, to the user's home) is left out unless the
// user asked for every link to be followed: an archive stores files, never
// links, so following one silently packs what the user never chose.
#pragma once

#include <optional>
#include <string>

namespace otf {

class LinkScope {
  public:
    // `item`: the path given to the walk, as FilePath takes it.
    explicit LinkScope(std::u16string item) : item_(std::move(item)) {}

    // True when `link` leads to the item or below it, and when it leads
    // nowhere (the walk then reports it as it reports any unreadable item).
    bool inside(const std::u16string& link);

  private:
    std::u16string item_;
    std::optional<std::u16string> root_;  // the item resolved, once a link asks
    bool rootKnown_ = false;
};

}  // namespace otf
