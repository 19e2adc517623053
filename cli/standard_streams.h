// "-" as the archive: standard input spooled into a private temporary file,
// since the reader seeks (the trailer is at the end), and standard output
// for a new archive, which gets the archive only once it is complete.
#pragma once

#include <string>

#include "cli/exit_status.h"

namespace otf::cli {

inline bool isStandardStream(const std::string& given) { return given == "-"; }

// Standard input copied into a file only the user may read, deleted with
// this object.
class SpooledInput {
  public:
    SpooledInput() = default;
    ~SpooledInput();
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;

    // Reads standard input to its end; false after saying why (a terminal,
    // an error, Ctrl-C), with the exit status in `status`.
    bool fill(ExitStatus& status);
    const std::u16string& path() const { return path_; }

  private:
    std::u16string path_;
};

// A private folder for a new archive on its way to standard output; the
// archive and the folder are removed with this object.
class SpooledOutput {
  public:
    SpooledOutput() = default;
    ~SpooledOutput();
    SpooledOutput(const SpooledOutput&) = delete;
    SpooledOutput& operator=(const SpooledOutput&) = delete;

    // False after saying why (standard output is a terminal, no temporary
    // folder), with the exit status in `status`.
    bool make(ExitStatus& status);
    // Where the encrypt run writes the archive.
    const std::u16string& path() const { return path_; }
    // The complete archive copied to standard output: Ok, or Cancelled (a
    // stop, a reader gone from the pipe) or Incomplete, said.
    ExitStatus send();

  private:
    std::u16string folder_;
    std::u16string path_;
};

}  // namespace otf::cli
