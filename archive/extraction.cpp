#include "archive/extraction.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "archive/file_path.h"
#include "platform/native_file.h"

namespace otf {

Outcome nextOutcome(Outcome current, ExtractionEvent event) {
    if (current == Outcome::Failed) return Outcome::Failed;
    switch (event) {
        case ExtractionEvent::Failure:
            return Outcome::Failed;
        case ExtractionEvent::FolderCreated:
            return current;
        case ExtractionEvent::FileExtracted:
            return (current == Outcome::None || current == Outcome::Extracted)
                       ? Outcome::Extracted
                       : Outcome::PartlySkipped;
        case ExtractionEvent::EntrySkipped:
            return (current == Outcome::None || current == Outcome::AllSkipped)
                       ? Outcome::AllSkipped
                       : Outcome::PartlySkipped;
    }
    return Outcome::Failed;
}

namespace {

// Longer target paths fail their entry; it also bounds what a crafted deep
// tree can make this run hold.
constexpr std::size_t kMaxTargetPath = 4096;

class Restorer {
  public:
    Restorer(Archive& archive, const std::u16string& destination, OutputPathResolver& resolver)
        : archive_(archive), destination_(destination), resolver_(resolver) {}

    ExtractionResult run();

  private:
    // Where a folder entry went: below its parent under its entry's name,
    // under another name there (`other`, an index into `others_`), or at a
    // path the user chose (`anchored`; `other` holds the path). Only ids and
    // indexes, so that a table of many folders costs little to restore; paths
    // are built from the names when needed.
    struct Placement {
        std::int32_t id = 0;
        std::int32_t parentId = 0;
        std::int32_t other = -1;
        bool anchored = false;
    };
    struct Level {
        std::int32_t id;
        Folder folder;
    };

    void restore(const ArchiveEntry& entry, bool moreThanOneEntry);
    bool placeFolder(const Placement& placement);
    bool restoreFile(const ArchiveEntry& entry, const Placement& placement);
    // The placement of a placed folder (0: the destination), or nullptr.
    const Placement* placementOf(std::int32_t id) const;
    // The name a placed folder has on disk ("" when anchored).
    std::u16string nameOf(const Placement& placement);
    // The path of a placed folder, built from the nearest anchored one down.
    const std::u16string& pathOf(std::int32_t id);
    Placement placement(const ArchiveEntry& entry, const std::u16string& chosen,
                        const std::u16string& proposed);
    // The open folder of a placed folder entry (0: the destination), reached
    // from the nearest open ancestor without following links.
    const Folder* reach(std::int32_t id);
    void failed(const ArchiveEntry& entry, ArchiveError error);

    Archive& archive_;
    const std::u16string& destination_;
    OutputPathResolver& resolver_;
    ExtractionResult result_;
    std::deque<Placement> placed_;  // ascending id: entries come in id order
    std::vector<std::u16string> others_;
    std::int32_t pathId_ = -1;  // the folder whose path `path_` holds
    std::u16string path_;
    std::set<std::int32_t> failedFolders_;
    std::vector<Level> chain_;  // open folders, each inside the one before unless anchored
};

ExtractionResult Restorer::run() {
    if (!archive_.open()) return {Outcome::Failed, archive_.error()};
    if (archive_.progress != nullptr) archive_.progress->beginJob(archive_.payloadBytes());
    others_.push_back(destination_);
    placed_.push_back(Placement{0, 0, 0, true});
    const bool moreThanOneEntry = archive_.entryCount() > 1;
    while (archive_.nextEntry()) {
        const ArchiveEntry& entry = archive_.currentEntry();
        if (archive_.progress != nullptr) archive_.progress->beginItem(archive_.currentEntryPath());
        restore(entry, moreThanOneEntry);
        if (archive_.error() == ArchiveError::Cancelled) {
            if (result_.outcome != Outcome::Failed) result_.outcome = Outcome::PartlySkipped;
            result_.error = ArchiveError::Cancelled;
            break;
        }
    }
    return result_;
}

void Restorer::failed(const ArchiveEntry& entry, ArchiveError error) {
    if (error == ArchiveError::None) error = ArchiveError::WriteFailed;
    if (entry.isFolder) failedFolders_.insert(entry.id);
    if (result_.outcome != Outcome::Failed && error != ArchiveError::Cancelled) {
        result_.error = error;
    }
    if (error != ArchiveError::Cancelled) {
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::Failure);
    }
}

const Restorer::Placement* Restorer::placementOf(std::int32_t id) const {
    const auto found = std::lower_bound(
        placed_.begin(), placed_.end(), id,
        [](const Placement& placement, std::int32_t wanted) { return placement.id < wanted; });
    return found != placed_.end() && found->id == id ? &*found : nullptr;
}

std::u16string Restorer::nameOf(const Placement& placement) {
    if (placement.anchored) return {};
    if (placement.other >= 0) return others_[static_cast<std::size_t>(placement.other)];
    const ArchiveEntry* entry = archive_.entry(placement.id);
    return entry != nullptr ? entry->name : std::u16string();
}

const std::u16string& Restorer::pathOf(std::int32_t id) {
    if (id == pathId_) return path_;
    // Up to the folder whose path is at hand (usually the parent) or an anchor.
    std::vector<const Placement*> down;
    const Placement* at = placementOf(id);
    while (at != nullptr && !at->anchored && at->id != pathId_) {
        down.push_back(at);
        at = placementOf(at->parentId);
    }
    // Every placed folder's parent was placed before it, up to an anchor.
    if (at == nullptr) {
        path_ = destination_;
    } else if (at->id != pathId_) {
        path_ = others_[static_cast<std::size_t>(at->other)];
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        const std::u16string name = nameOf(**it);
        // An empty name (a drive root) is its parent folder itself.
        if (!name.empty()) path_ = FilePath(path_ + u"\\" + name).nativeName();
    }
    pathId_ = id;
    return path_;
}

Restorer::Placement Restorer::placement(const ArchiveEntry& entry, const std::u16string& chosen,
                                        const std::u16string& proposed) {
    Placement placement{entry.id, entry.parentId, -1, false};
    if (chosen == proposed) return placement;
    // Another name beside the proposed one costs its name; anywhere else, its path.
    const FilePath path(chosen);
    if (!entry.name.empty() && path.parent() == FilePath(proposed).parent()) {
        others_.push_back(path.name());
    } else {
        others_.push_back(chosen);
        placement.anchored = true;
    }
    placement.other = static_cast<std::int32_t>(others_.size() - 1);
    return placement;
}

void Restorer::restore(const ArchiveEntry& entry, bool moreThanOneEntry) {
    if (failedFolders_.count(entry.parentId) != 0) return failed(entry, ArchiveError::WriteFailed);
    if (placementOf(entry.parentId) == nullptr) return failed(entry, ArchiveError::WriteFailed);

    std::u16string proposed = pathOf(entry.parentId);
    // An empty name (a drive root) is its parent folder itself.
    if (!entry.name.empty()) proposed = FilePath(proposed + u"\\" + entry.name).nativeName();
    if (proposed.size() > kMaxTargetPath) return failed(entry, ArchiveError::WriteFailed);

    const std::u16string chosen = resolver_.resolveOutputPath(proposed, moreThanOneEntry);
    if (chosen.empty()) {
        // A folder kept as it is still receives what belongs inside it.
        if (entry.isFolder) placed_.push_back(Placement{entry.id, entry.parentId, -1, false});
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::EntrySkipped);
        return;
    }
    const Placement where = placement(entry, chosen, proposed);
    if (entry.isFolder) {
        if (!placeFolder(where)) return failed(entry, ArchiveError::WriteFailed);
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FolderCreated);
    } else {
        if (!restoreFile(entry, where)) return failed(entry, archive_.error());
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FileExtracted);
    }
}

bool Restorer::placeFolder(const Placement& placement) {
    if (placement.anchored) {
        // The user chose this path: it may lead through links of theirs.
        if (!FilePath(others_[static_cast<std::size_t>(placement.other)]).makeFolders())
            return false;
    } else {
        const std::u16string name = nameOf(placement);
        const Folder* parent = reach(placement.parentId);
        if (parent == nullptr) return false;
        if (!name.empty() && !parent->enter(name, true).isOpen()) return false;
    }
    placed_.push_back(placement);
    return true;
}

bool Restorer::restoreFile(const ArchiveEntry& entry, const Placement& placement) {
    if (placement.anchored)
        return archive_.extractFile(others_[static_cast<std::size_t>(placement.other)]);
    const Folder* parent = reach(entry.parentId);
    if (parent == nullptr) return false;
    return archive_.extractFileInto(*parent, nameOf(placement));
}

const Folder* Restorer::reach(std::int32_t id) {
    // Entries come in id order and parents before children, so the chain
    // usually ends at the parent or just below it.
    std::vector<const Placement*> path;
    for (std::int32_t at = id;;) {
        std::size_t level = 0;
        while (level < chain_.size() && chain_[level].id != at) ++level;
        if (level < chain_.size()) {
            chain_.resize(level + 1);
            break;
        }
        const Placement* placement = placementOf(at);
        if (placement == nullptr) {
            chain_.clear();
            return nullptr;
        }
        if (placement->anchored) {
            chain_.clear();
            chain_.push_back(
                {at, Folder::open(others_[static_cast<std::size_t>(placement->other)])});
            if (!chain_.back().folder.isOpen()) {
                chain_.clear();
                return nullptr;
            }
            break;
        }
        path.push_back(placement);
        at = placement->parentId;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const std::u16string name = nameOf(**it);
        Folder next = name.empty() ? Folder::open(chain_.back().folder.path())
                                   : chain_.back().folder.enter(name, false);
        if (!next.isOpen()) {
            chain_.clear();
            return nullptr;
        }
        chain_.push_back({(*it)->id, std::move(next)});
    }
    return &chain_.back().folder;
}

}  // namespace

ExtractionResult extractArchive(std::istream& input, const std::u16string& password,
                                const std::u16string& destinationFolder,
                                OutputPathResolver& resolver, ArchiveProgress* progress) {
    // Never the current folder or the root by accident.
    if (destinationFolder.empty()) return {Outcome::Failed, ArchiveError::WriteFailed};
    Archive archive(password, ArchiveMode::Read);
    archive.input = &input;
    archive.progress = progress;
    return Restorer(archive, destinationFolder, resolver).run();
}

}  // namespace otf
