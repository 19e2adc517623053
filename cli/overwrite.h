// vallix's answer to an existing target: a fixed mode, or the question on
// the terminal with "for all the rest" answers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/extraction.h"

namespace otf::cli {

enum class OverwriteMode { Ask, Replace, Skip, Rename };

// Puts the question to the user; the typed line, or nothing when the input
// ended or was interrupted.
class OverwriteAsker {
  public:
    virtual ~OverwriteAsker() = default;
    virtual std::optional<std::u16string> ask(const std::u16string& question) = 0;
};

class OverwriteResolver : public OutputPathResolver {
  public:
    // `asker` is used in Ask mode only and must then be set.
    OverwriteResolver(OverwriteMode mode, OverwriteAsker* asker) : mode_(mode), asker_(asker) {}

    // `target` itself when nothing is there; otherwise what the mode or the
    // answer says. An answer for all the rest applies to later existing
    // targets only: a target that does not exist is always written.
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override;

    std::vector<std::u16string> skipped;  // existing targets left as they were
    std::vector<std::pair<std::u16string, std::u16string>> renamed;  // target, written instead
    bool interrupted = false;  // the question ended without an answer

  private:
    OverwriteMode mode_;
    OverwriteAsker* asker_;
};

// "name (N).ext" (folders: "name (N)") beside `target`, for the lowest N from
// 1 that names nothing yet.
std::u16string freeNameBeside(const std::u16string& target);

}  // namespace otf::cli
