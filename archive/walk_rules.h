// The walk's rules, shared by the writer's walk (walk.cpp) and the size
// count before it (sourceBytes, job_progress.cpp), so that the job's total
// counts exactly what the walk would store: which links are entered, which
// children at all, and each folder once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/link_scope.h"
#include "platform/filesystem.h"

namespace otf {

// A link met in the walk of one item is entered when every link is to be
// followed or when it stays inside that item; otherwise it is left out.
inline bool followsLink(LinkScope& scope, const std::u16string& path, bool followAllLinks) {
    return followAllLinks || scope.inside(path);
}

// Hidden and system items of a folder are never walked.
inline bool walksInto(const FolderItem& child) { return !child.hidden && !child.system; }

// A listed child's path, as FilePath takes it.
inline std::u16string childPath(const std::u16string& folder, const std::u16string& name) {
    return folder + u"/" + name;
}

// Where an item waiting in a walk's stack is: its folder's path, held once
// for all the children of that folder, and its own name. A folder of many
// items deep down costs their names, not their whole paths.
struct PendingPath {
    std::shared_ptr<const std::u16string> folder;  // none: `name` is the whole path
    std::u16string name;
    std::u16string path() const { return folder ? childPath(*folder, name) : name; }
};

// Takes the children of the folder at `path` that a walk goes into out of
// `children` onto `stack`, each as `make(PendingPath, const FolderItem&)`
// makes it. The stack grows once for a whole listing: doubling it past a
// large folder would hold the old copy and the new at once.
template <typename Stack, typename Make>
void pushChildren(const std::u16string& path, std::vector<FolderItem>& children, Stack& stack,
                  Make&& make) {
    const std::size_t needed = stack.size() + children.size();
    if (needed > stack.capacity()) stack.reserve(std::max(needed, stack.capacity() * 3 / 2));
    const auto folder = std::make_shared<const std::u16string>(path);
    for (FolderItem& child : children) {
        if (walksInto(child))
            stack.push_back(make(PendingPath{folder, std::move(child.name)}, child));
    }
}

// Each folder is entered once per job, whichever way leads to it: a link back
// up the tree would never end, and links across it multiply it. By file
// identity; a folder the system cannot identify is always new.
class WalkedFolders {
  public:
    bool walked(const FileIdentity& id) const { return id.known() && seen_.count(key(id)) != 0; }
    void add(const FileIdentity& id) {
        if (id.known()) seen_.insert(key(id));
    }

  private:
    static std::pair<std::uint64_t, std::uint64_t> key(const FileIdentity& id) {
        return {id.device, id.index};
    }
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

}  // namespace otf
