// An archive opened for reading by list, test and decrypt, with the message
// and exit status when it does not open. A self-extracting file made by
// Vallix (the Windows program or the Linux one) is read through its payload,
// a self-opening page through the base64 of its archive.
#pragma once

#include <fstream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "platform/payload.h"

namespace otf::cli {

// The archive's bytes: the whole file, the payload's chunks in order as
// one stream, or a self-opening page's archive decoded as it is read.
class ArchiveInput {
  public:
    // False when the file does not open.
    bool open(const std::u16string& path);
    std::istream& stream() { return *stream_; }
    // A self-extracting file whose payload is not as the builder writes it.
    bool damaged() const { return damaged_; }

  private:
    std::ifstream file_;
    bool damaged_ = false;
    std::unique_ptr<std::streambuf> payload_;
    std::unique_ptr<std::istream> stream_;
};

struct OpenedArchive {
    SpooledInput spooled;  // standard input's copy, kept until the input closes
    ArchiveInput input;
    std::unique_ptr<Archive> archive;
};

// `name` is the archive as the user gave it, for messages.
ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened);
// The archive that `options` names, opened with the password its sources give.
ExitStatus openArchive(const Options& options, OpenedArchive& opened);

}  // namespace otf::cli
