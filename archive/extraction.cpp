#include "archive/extraction.h"

#include <map>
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
    // Where a folder entry went: below its parent under `name`, or at a path
    // the user chose (`anchored`).
    struct Placement {
        std::int32_t parentId = 0;
        std::u16string name;
        std::u16string path;
        bool anchored = false;
    };
    struct Level {
        std::int32_t id;
        Folder folder;
    };

    void restore(const ArchiveEntry& entry, bool moreThanOneEntry);
    bool placeFolder(const ArchiveEntry& entry, Placement placement);
    bool restoreFile(const ArchiveEntry& entry, const Placement& placement);
    // The open folder of a placed folder entry (0: the destination), reached
    // from the nearest open ancestor without following links.
    const Folder* reach(std::int32_t id);
    void failed(const ArchiveEntry& entry, ArchiveError error);
    // False once the progress asked to stop.
    bool stillWanted();

    Archive& archive_;
    const std::u16string& destination_;
    OutputPathResolver& resolver_;
    ExtractionResult result_;
    std::map<std::int32_t, Placement> placed_;
    std::set<std::int32_t> failedFolders_;
    std::vector<Level> chain_;  // open folders, each inside the one before unless anchored
    bool cancelled_ = false;
};

ExtractionResult Restorer::run() {
    if (!archive_.open()) return {Outcome::Failed, archive_.error()};
    ArchiveProgress* progress = archive_.progress;
    if (progress != nullptr) progress->beginJob(archive_.payloadBytes());
    placed_[0] = Placement{0, u"", destination_, true};
    const bool moreThanOneEntry = archive_.entryCount() > 1;
    while (archive_.nextEntry()) {
        // Folders and empty files report no bytes: each entry asks first.
        if (!stillWanted()) break;
        const ArchiveEntry& entry = archive_.currentEntry();
        if (progress != nullptr) progress->beginItem(archive_.currentEntryPath());
        restore(entry, moreThanOneEntry);
        if (cancelled_ || archive_.error() == ArchiveError::Cancelled) break;
    }
    if (cancelled_ || archive_.error() == ArchiveError::Cancelled) {
        if (result_.outcome != Outcome::Failed) result_.outcome = Outcome::PartlySkipped;
        result_.error = ArchiveError::Cancelled;
    }
    return result_;
}

bool Restorer::stillWanted() {
    if (!cancelled_ && archive_.progress != nullptr && !archive_.progress->keepGoing()) {
        cancelled_ = true;
    }
    return !cancelled_;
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

void Restorer::restore(const ArchiveEntry& entry, bool moreThanOneEntry) {
    if (failedFolders_.count(entry.parentId) != 0) return failed(entry, ArchiveError::WriteFailed);
    const auto parent = placed_.find(entry.parentId);
    if (parent == placed_.end()) return failed(entry, ArchiveError::WriteFailed);

    Placement placement{entry.parentId, entry.name, parent->second.path, false};
    // An empty name (a drive root) is its parent folder itself.
    if (!entry.name.empty()) {
        placement.path = FilePath(parent->second.path + u"\\" + entry.name).nativeName();
    }
    if (placement.path.size() > kMaxTargetPath) return failed(entry, ArchiveError::WriteFailed);

    const std::u16string chosen = resolver_.resolveOutputPath(placement.path, moreThanOneEntry);
    // The question may have been up a long time.
    if (!stillWanted()) return;
    if (chosen.empty()) {
        // A folder kept as it is still receives what belongs inside it.
        if (entry.isFolder) placed_[entry.id] = std::move(placement);
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::EntrySkipped);
        return;
    }
    if (chosen != placement.path) placement = Placement{entry.parentId, u"", chosen, true};

    if (entry.isFolder) {
        if (!placeFolder(entry, std::move(placement)))
            return failed(entry, ArchiveError::WriteFailed);
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FolderCreated);
    } else {
        if (!restoreFile(entry, placement)) return failed(entry, archive_.error());
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FileExtracted);
    }
}

bool Restorer::placeFolder(const ArchiveEntry& entry, Placement placement) {
    if (placement.anchored) {
        // The user chose this path: it may lead through links of theirs.
        if (!FilePath(placement.path).makeFolders()) return false;
    } else if (!placement.name.empty()) {
        const Folder* parent = reach(placement.parentId);
        if (parent == nullptr || !parent->enter(placement.name, true).isOpen()) return false;
    } else if (reach(placement.parentId) == nullptr) {
        return false;
    }
    placed_[entry.id] = std::move(placement);
    return true;
}

bool Restorer::restoreFile(const ArchiveEntry& entry, const Placement& placement) {
    if (placement.anchored) return archive_.extractFile(placement.path);
    const Folder* parent = reach(entry.parentId);
    if (parent == nullptr) return false;
    return archive_.extractFileInto(*parent, entry.name);
}

const Folder* Restorer::reach(std::int32_t id) {
    // Entries come in id order and parents before children, so the chain
    // usually ends at the parent or just below it.
    std::vector<std::int32_t> path;
    for (std::int32_t at = id;;) {
        std::size_t level = 0;
        while (level < chain_.size() && chain_[level].id != at) ++level;
        if (level < chain_.size()) {
            chain_.resize(level + 1);
            break;
        }
        path.push_back(at);
        const Placement& placement = placed_.at(at);
        if (placement.anchored) {
            chain_.clear();
            path.pop_back();
            chain_.push_back({at, Folder::open(placement.path)});
            if (!chain_.back().folder.isOpen()) {
                chain_.clear();
                return nullptr;
            }
            break;
        }
        at = placement.parentId;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Placement& placement = placed_.at(*it);
        Folder next = placement.name.empty() ? Folder::open(chain_.back().folder.path())
                                             : chain_.back().folder.enter(placement.name, false);
        if (!next.isOpen()) {
            chain_.clear();
            return nullptr;
        }
        chain_.push_back({*it, std::move(next)});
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
