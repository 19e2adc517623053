// An archive opened for reading by list, test and decrypt, with the message
// and exit status when it does not open.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "cli/exit_status.h"

namespace otf::cli {

struct OpenedArchive {
    std::ifstream file;
    std::unique_ptr<Archive> archive;
};

// `name` is the archive as the user gave it, for messages.
ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened);

}  // namespace otf::cli
