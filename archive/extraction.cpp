#include "archive/extraction.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "archive/entry_name.h"
#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/native_file.h"
#include "platform/staged_file.h"
#include "platform/system_error.h"
#include "platform/text.h"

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

#ifdef _WIN32
// The open folders are what keeps their paths naming them: all are held.
constexpr std::size_t kHeldFolders = static_cast<std::size_t>(-1);
#else
// Folder descriptors held down a deep tree; deeper ones are reopened
// through the nearest held one, so a limit of 256 descriptors still restores
// the deepest tree.
constexpr std::size_t kHeldFolders = 32;
#endif
// Names "x (N)" tried for one entry before it fails.
constexpr unsigned kFreeNameTries = 100000;

#ifdef _WIN32
// No call puts one volume's writes on the disk for an ordinary user: each
// file is flushed before its move.
constexpr bool kSyncOnceAtEnd = false;
#else
// One syncfs per file system after the last file costs a fraction of a
// flush per file (bench/compare_tools.sh, 2,000 files).
constexpr bool kSyncOnceAtEnd = true;
#endif

class Restorer {
  public:
    Restorer(Archive& archive, const std::u16string& destination, OutputPathResolver& resolver)
        : archive_(archive), destination_(destination), resolver_(resolver) {}

    ExtractionResult run();

  private:
    // Where a folder entry went: below its parent under its entry's name
    // or under another one (`renamed`: `other` indexes the name in
    // `others_`), at a path the user chose elsewhere (`anchored`: `other`
    // indexes the path; the folder is held open from then on), or onto its
    // parent itself (`alias`: an empty name, a dropped drive root). Only ids and
    // indexes, so that a table of many folders costs little to restore.
    struct Placement {
        std::int32_t id = 0;
        std::int32_t parentId = 0;
        std::int32_t other = -1;
        bool anchored = false;
        bool alias = false;
        bool renamed = false;
    };
    struct Level {
        std::int32_t id;
        Folder folder;
    };

    // How an answer is written: under the entry's own name or another one
    // in its folder's handle, under the next free name there, or at a path
    // the user chose elsewhere.
    enum class Where : std::uint8_t { Own, Beside, FreeName, Elsewhere };

    void restore(const ArchiveEntry& entry, bool moreThanOneEntry);
    void restoreFolder(const ArchiveEntry& entry, Where where, const std::u16string& chosen,
                       const std::u16string& proposed);
    void restoreFile(const ArchiveEntry& entry, Where where, const std::u16string& chosen,
                     bool mayReplace);
    // What is at the entry's name, seen through its folder's own handle;
    // false for a name the system cannot take.
    bool lookAt(const ArchiveEntry& entry, TargetFound& found);
    // How the answer `chosen` for `proposed` is written, and under which
    // name (`name`: in the folder's handle, or the whole path elsewhere).
    Where placeAnswer(const ArchiveEntry& entry, const std::u16string& proposed,
                      const std::u16string& chosen, std::u16string& name) const;
    // The file staged where it goes (`elsewhere` holds a folder the user
    // named); nullptr when that folder cannot be had.
    std::unique_ptr<StagedFile> stage(const ArchiveEntry& entry, Where where,
                                      const std::u16string& chosen, Folder& elsewhere);
    RenameResult commitFreeName(const ArchiveEntry& entry, StagedFile& staged,
                                std::int32_t folderId);
    // Keeps a handle on each file system written to, for the sync at the end.
    void noteWritten(const StagedFile& staged, Where where, std::int32_t folderId);
    // "name (N).ext" (a folder, or a file over one: "name (N)") for the
    // `n`th try from the number remembered for this name in this folder.
    std::u16string freeName(std::int32_t folderId, const std::u16string& name, bool keepExtension,
                            unsigned n);
    void usedFreeName(std::int32_t folderId, const std::u16string& name, unsigned n);
    // The placement of a placed folder (0: the destination), or nullptr.
    const Placement* placementOf(std::int32_t id) const;
    // The name a placed folder has on disk ("" when anchored or an alias).
    std::u16string nameOf(const Placement& placement);
    // The path of a placed folder, built from the nearest anchored one down.
    const std::u16string& pathOf(std::int32_t id);
    // The open folder of a placed folder entry (0: the destination), reached
    // from the nearest open ancestor without following links.
    const Folder* reach(std::int32_t id);
    // A drive root's contents live in its parent.
    std::int32_t skipAliases(std::int32_t id) const;
    void failed(const ArchiveEntry& entry, ArchiveError error);
    // Everything written, on the disk.
    bool syncWritten();
    // False once the progress asked to stop.
    bool stillWanted();

    Archive& archive_;
    const std::u16string& destination_;
    OutputPathResolver& resolver_;
    ExtractionResult result_;
    std::deque<Placement> placed_;  // ascending id: entries come in id order
    std::vector<std::u16string> others_;
    std::map<std::int32_t, Folder> anchored_;  // by folder entry id, 0 the destination
    std::int32_t pathId_ = -1;                 // the folder whose path `path_` holds
    std::u16string path_;
    std::set<std::int32_t> failedFolders_;
    std::vector<Level> chain_;  // open folders, each inside the one before unless anchored
    std::map<std::uint64_t, Folder> written_;  // one folder per file system written to
    std::int32_t syncedFolder_ = -1;           // a folder whose file system is in written_
    // The next number to try for "name (N)", by folder and name: a thousand
    // entries of one name cost a thousand tries, not half a million.
    std::map<std::pair<std::int32_t, std::u16string>, unsigned> nextFree_;
    bool cancelled_ = false;
};

// Entry names hold no separator: joined here, the user's part of the path
// is left as it was given.
std::u16string joined(std::u16string path, const std::u16string& name) {
    if (path.empty() || path.back() != nativeSeparator()) path += nativeSeparator();
    return path + name;
}

ExtractionResult Restorer::run() {
    if (!archive_.open()) return {Outcome::Failed, archive_.error()};
    ArchiveProgress* progress = archive_.progress();
    if (progress != nullptr) progress->beginJob(archive_.payloadBytes());
    others_.push_back(destination_);
    placed_.push_back(Placement{0, 0, 0, true});
    // Held for the whole run: the destination is never looked up again.
    anchored_[0] = Folder::open(destination_);
    const bool moreThanOneEntry = archive_.entryCount() > 1;
    while (archive_.nextEntry()) {
        // Folders and empty files report no bytes: each entry asks first.
        if (!stillWanted()) break;
        const ArchiveEntry& entry = archive_.currentEntry();
        if (progress != nullptr) {
            progress->beginItem(FilePath::fromArchivePath(archive_.currentEntryPath()));
        }
        // A reason kept now is this entry's own.
        clearSystemError();
        restore(entry, moreThanOneEntry);
        if (cancelled_ || archive_.error() == ArchiveError::Cancelled) break;
    }
    if (cancelled_ || archive_.error() == ArchiveError::Cancelled) {
        if (result_.outcome != Outcome::Failed) result_.outcome = Outcome::PartlySkipped;
        result_.error = ArchiveError::Cancelled;
    }
    clearSystemError();
    if (!syncWritten() && result_.outcome != Outcome::Failed) {
        result_.outcome = Outcome::Failed;
        result_.error = ArchiveError::WriteFailed;
        result_.systemError = lastSystemError();
    }
    return result_;
}

bool Restorer::syncWritten() {
    bool synced = true;
    for (const auto& [device, folder] : written_) {
        if (!folder.syncFileSystem()) synced = false;
    }
    written_.clear();
    return synced;
}

bool Restorer::stillWanted() {
    if (!cancelled_ && archive_.progress() != nullptr && !archive_.progress()->keepGoing()) {
        cancelled_ = true;
    }
    return !cancelled_;
}

void Restorer::failed(const ArchiveEntry& entry, ArchiveError error) {
    if (error == ArchiveError::None) error = ArchiveError::WriteFailed;
    if (entry.isFolder) failedFolders_.insert(entry.id);
    if (result_.outcome != Outcome::Failed && error != ArchiveError::Cancelled) {
        result_.error = error;
        // The entry that failed, not the last one begun, and the system's
        // reason, kept since the entry began.
        result_.failedPath = FilePath::fromArchivePath(archive_.currentEntryPath());
        result_.systemError = lastSystemError();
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
    if (placement.anchored || placement.alias) return {};
    if (placement.renamed) return others_[static_cast<std::size_t>(placement.other)];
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
        if (!(*it)->alias) path_ = joined(std::move(path_), nameOf(**it));
    }
    pathId_ = id;
    return path_;
}

std::int32_t Restorer::skipAliases(std::int32_t id) const {
    for (const Placement* at = placementOf(id); at != nullptr && at->alias;
         at = placementOf(at->parentId)) {
        id = at->parentId;
    }
    return id;
}

void Restorer::restore(const ArchiveEntry& entry, bool moreThanOneEntry) {
    if (failedFolders_.count(entry.parentId) != 0) return failed(entry, ArchiveError::WriteFailed);
    if (placementOf(entry.parentId) == nullptr) return failed(entry, ArchiveError::WriteFailed);
    // A name this build would change or cannot create (archive/entry_name.h):
    // said by name, and nothing of it or inside it is written.
    if (!isRestorableHere(entry.name)) {
        if (archive_.progress() != nullptr) {
            archive_.progress()->itemFailed(FilePath::fromArchivePath(archive_.currentEntryPath()),
                                            ItemProblem::NotRestorableHere, 0);
        }
        return failed(entry, ArchiveError::WriteFailed);
    }

    if (entry.name.empty()) {
        // A drive root (only at the top): its contents go into the
        // destination itself, which is there already; nothing to ask.
        if (!entry.isFolder) return failed(entry, ArchiveError::WriteFailed);
        placed_.push_back(Placement{entry.id, entry.parentId, -1, false, true});
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FolderCreated);
        return;
    }
    const std::u16string proposed = joined(pathOf(entry.parentId), entry.name);
    if (proposed.size() > kMaxTargetPath) return failed(entry, ArchiveError::WriteFailed);

    TargetFound found = TargetFound::Nothing;
    if (!lookAt(entry, found)) return failed(entry, ArchiveError::WriteFailed);

    const std::u16string chosen = resolver_.resolveRestorePath(proposed, moreThanOneEntry, found);
    // The question may have been up a long time.
    if (!stillWanted()) return;
    if (chosen.empty()) {
        // A folder kept as it is still receives what belongs inside it.
        if (entry.isFolder) placed_.push_back(Placement{entry.id, entry.parentId});
        result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::EntrySkipped);
        return;
    }
    std::u16string name;
    const Where where = placeAnswer(entry, proposed, chosen, name);
    // Only an answer of replace for this very path may replace what is there.
    const bool mayReplace = where == Where::Own && resolver_.mayReplace();
    if (entry.isFolder) {
        restoreFolder(entry, where, name, proposed);
    } else {
        restoreFile(entry, where, name, mayReplace);
    }
}

bool Restorer::lookAt(const ArchiveEntry& entry, TargetFound& found) {
    // A name the system cannot take fails with its reason instead of
    // counting as there. A folder that cannot be reached (one kept out by a
    // skip, or swapped for a link) holds nothing: the entry fails when it is
    // to be written.
    const Folder* parent = reach(entry.parentId);
    FileKind kind = FileKind::Other;
    const StatusResult looked =
        parent != nullptr ? parent->lookup(entry.name, kind) : StatusResult::Missing;
    if (looked == StatusResult::Failed) return false;
    found = looked == StatusResult::Missing ? TargetFound::Nothing
            : kind == FileKind::Folder      ? TargetFound::Folder
                                            : TargetFound::Other;
    return true;
}

Restorer::Where Restorer::placeAnswer(const ArchiveEntry& entry, const std::u16string& proposed,
                                      const std::u16string& chosen, std::u16string& name) const {
    if (resolver_.wantsFreeName()) {
        name = entry.name;
        return Where::FreeName;
    }
    if (chosen == proposed) {
        name = entry.name;
        return Where::Own;
    }
    const std::size_t folder = proposed.size() - entry.name.size();
    if (chosen.size() > folder && chosen.compare(0, folder, proposed, 0, folder) == 0 &&
        chosen.find(nativeSeparator(), folder) == std::u16string::npos &&
        isNameSafeHere(chosen.substr(folder))) {
        // Another name in the same folder: written through its handle too.
        name = chosen.substr(folder);
        if (name != u"." && name != u"..") return Where::Beside;
    }
    name = chosen;
    return Where::Elsewhere;
}

std::u16string Restorer::freeName(std::int32_t folderId, const std::u16string& name,
                                  bool keepExtension, unsigned n) {
    std::u16string base = name;
    std::u16string suffix;
    const std::size_t dot = name.rfind(u'.');
    if (keepExtension && dot != std::u16string::npos && dot > 0 && dot + 1 < name.size()) {
        suffix = name.substr(dot);
        base.erase(dot);
    }
    const auto found = nextFree_.find({folderId, name});
    const unsigned number = (found == nextFree_.end() ? 1 : found->second) + n;
    return base + u" (" + fromUtf8(std::to_string(number)) + u")" + suffix;
}

void Restorer::usedFreeName(std::int32_t folderId, const std::u16string& name, unsigned n) {
    const auto key = std::make_pair(folderId, name);
    const auto found = nextFree_.find(key);
    nextFree_[key] = (found == nextFree_.end() ? 1 : found->second) + n + 1;
}

void Restorer::restoreFolder(const ArchiveEntry& entry, Where where, const std::u16string& chosen,
                             const std::u16string& proposed) {
    Placement placement{entry.id, entry.parentId};
    if (where == Where::Elsewhere) {
        // The user chose this path: it may lead through links of theirs.
        if (!FilePath(chosen).makeFolders()) return failed(entry, ArchiveError::WriteFailed);
        Folder folder = Folder::open(chosen);
        if (!folder.isOpen()) return failed(entry, ArchiveError::WriteFailed);
        others_.push_back(chosen);
        placement.anchored = true;
        placement.other = static_cast<std::int32_t>(others_.size() - 1);
        anchored_[placement.id] = std::move(folder);
    } else {
        const std::int32_t folderId = skipAliases(entry.parentId);
        const Folder* parent = reach(entry.parentId);
        if (parent == nullptr) return failed(entry, ArchiveError::WriteFailed);
        std::u16string name = chosen;
        if (where == Where::FreeName) {
            RenameResult made = RenameResult::Taken;
            unsigned n = 0;
            for (; n < kFreeNameTries && made == RenameResult::Taken; ++n) {
                name = freeName(folderId, entry.name, false, n);
                made = parent->makeNew(name);
            }
            if (made != RenameResult::Done) return failed(entry, ArchiveError::WriteFailed);
            usedFreeName(folderId, entry.name, n - 1);
            resolver_.savedAs(proposed, joined(pathOf(entry.parentId), name));
        }
        if (!parent->enter(name, true).isOpen()) return failed(entry, ArchiveError::WriteFailed);
        if (where != Where::Own) {
            others_.push_back(name);
            placement.renamed = true;
            placement.other = static_cast<std::int32_t>(others_.size() - 1);
        }
    }
    placed_.push_back(placement);
    result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FolderCreated);
}

void Restorer::restoreFile(const ArchiveEntry& entry, Where where, const std::u16string& chosen,
                           bool mayReplace) {
    Folder elsewhere;  // outlives `staged`, which uses it
    const std::unique_ptr<StagedFile> staged = stage(entry, where, chosen, elsewhere);
    const std::int32_t folderId = skipAliases(entry.parentId);
    if (staged == nullptr || !staged->isOpen()) return failed(entry, ArchiveError::WriteFailed);
    if (!archive_.extractEntryData(staged->stream())) return failed(entry, archive_.error());
    // -1 stands for a time that could not be read when the file was added.
    if (entry.modifiedTime != -1) staged->setModifiedTime(entry.modifiedTime);
    if (kSyncOnceAtEnd) staged->deferSync();
    const RenameResult committed =
        where == Where::FreeName ? commitFreeName(entry, *staged, folderId)
        : mayReplace             ? (staged->commit() ? RenameResult::Done : RenameResult::Failed)
                                 : staged->commitNew();
    if (committed == RenameResult::Done) noteWritten(*staged, where, folderId);
    switch (committed) {
        case RenameResult::Done:
            resolver_.fileRestored(staged->target());
            result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::FileExtracted);
            return;
        case RenameResult::Taken:
            // Something appeared under the name meanwhile: it stays.
            result_.outcome = nextOutcome(result_.outcome, ExtractionEvent::EntrySkipped);
            return;
        case RenameResult::Failed:
            return failed(entry, ArchiveError::WriteFailed);
    }
}

std::unique_ptr<StagedFile> Restorer::stage(const ArchiveEntry& entry, Where where,
                                            const std::u16string& chosen, Folder& elsewhere) {
    if (where != Where::Elsewhere) {
        const Folder* parent = reach(entry.parentId);
        return parent != nullptr ? std::make_unique<StagedFile>(*parent, chosen) : nullptr;
    }
    // The user's folder, taken as named (links in it followed), and the file
    // staged in it without a name like any other.
    const std::size_t cut = chosen.find_last_of(nativeSeparator() == u'/' ? u"/" : u"/\\");
    if (cut == std::u16string::npos || cut + 1 >= chosen.size()) return nullptr;
    std::u16string folder = chosen.substr(0, cut);
    if (folder.empty() || folder.back() == u':') folder += nativeSeparator();
    elsewhere = Folder::open(folder);
    return std::make_unique<StagedFile>(elsewhere, chosen.substr(cut + 1));
}

RenameResult Restorer::commitFreeName(const ArchiveEntry& entry, StagedFile& staged,
                                      std::int32_t folderId) {
    // A file over a folder of its name keeps the whole name before " (N)".
    FileKind kind = FileKind::Other;
    const bool overFolder =
        staged.folder().lookup(entry.name, kind) == StatusResult::Ok && kind == FileKind::Folder;
    std::u16string name;
    unsigned tries = 0;
    const RenameResult committed = staged.commitFirstFree(
        [&](unsigned n) {
            tries = n;
            return freeName(folderId, entry.name, !overFolder, n);
        },
        kFreeNameTries, name);
    if (committed == RenameResult::Done) {
        usedFreeName(folderId, entry.name, tries);
        resolver_.savedAs(joined(pathOf(entry.parentId), entry.name),
                          joined(pathOf(entry.parentId), name));
    }
    return committed;
}

void Restorer::noteWritten(const StagedFile& staged, Where where, std::int32_t folderId) {
    // The folder's file system is looked up once per folder in a row, not
    // once per file: files of one folder come one after the other.
    if (!kSyncOnceAtEnd || (where != Where::Elsewhere && folderId == syncedFolder_)) return;
    const Folder& folder = staged.folder();
    const std::uint64_t device = folder.device();
    if (written_.find(device) == written_.end()) written_[device] = folder.duplicate();
    syncedFolder_ = where == Where::Elsewhere ? -1 : folderId;
}

const Folder* Restorer::reach(std::int32_t id) {
    id = skipAliases(id);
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
            const auto held = anchored_.find(at);
            if (held == anchored_.end() || !held->second.isOpen()) return nullptr;
            chain_.push_back({at, held->second.duplicate()});
            if (!chain_.back().folder.isOpen()) {
                chain_.clear();
                return nullptr;
            }
            break;
        }
        path.push_back(placement);
        at = skipAliases(placement->parentId);
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Folder next = chain_.back().folder.enter(nameOf(**it), false);
        if (!next.isOpen()) {
            chain_.clear();
            return nullptr;
        }
        chain_.push_back({(*it)->id, std::move(next)});
        // The first (an anchor) and the deepest stay; a folder between them
        // is reached again through the nearest one held.
        if (chain_.size() > kHeldFolders) chain_.erase(chain_.begin() + 1);
    }
    return &chain_.back().folder;
}

}  // namespace

ExtractionResult extractArchive(std::istream& input, const std::u16string& password,
                                const std::u16string& destinationFolder,
                                OutputPathResolver& resolver, ArchiveProgress* progress,
                                unsigned threads) {
    // Never the current folder or the root by accident.
    if (destinationFolder.empty()) return {Outcome::Failed, ArchiveError::WriteFailed};
    Archive archive(password, ArchiveMode::Read);
    archive.setThreadCount(threads);
    archive.setInput(input);
    archive.setProgress(progress);
    return Restorer(archive, destinationFolder, resolver).run();
}

}  // namespace otf
