// The walk's rules, shared by the writer's walk (walk.cpp) and the size
// count before it (sourceBytes, job_progress.cpp), so that the job's total
// counts exactly what the walk would store: which links are entered, which
// children at all, and each folder once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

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
inline std::u16string childPath(const std::u16string& folder, const FolderItem& child) {
    return folder + u"/" + child.name;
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
