// The tests' way into an Archive's halves: the calls only tests make (an
// entry's data from any stream, a commit, a restore by path) and the edits
// to records still to be written that the vectors' crafted cases make.
// Production code never includes this.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "archive/archive.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"

namespace otf {

struct ArchiveTesting {
    // Writes the current entry's units from `in` (write mode).
    static bool writeEntryData(Archive& archive, std::istream& in) {
        return archive.writer_ != nullptr && archive.writer_->writeEntryData(in) == Written::Ok;
    }
    // Puts the current entry into the table (write mode).
    static bool commitEntry(Archive& archive) {
        return archive.writer_ != nullptr && archive.writer_->commitEntry();
    }
    // The record with that id, still to be written (write mode); nullptr for none.
    static ArchiveEntry* record(Archive& archive, std::int32_t id) {
        return archive.writer_ != nullptr ? archive.writer_->record(id) : nullptr;
    }
    // Restores the current file entry into `target` (read mode).
    static bool extractFile(Archive& archive, const std::u16string& target) {
        return archive.reader_ != nullptr && archive.reader_->extractFile(target);
    }
};

}  // namespace otf
