// The overwrite rule as the command line drives it: the mode --overwrite
// names, the question on the terminal, and what the resolver did, reported.
#pragma once

#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/overwrite.h"
#include "cli/progress.h"

namespace otf::cli {

// Asks on the terminal, taking the progress bar off the line first.
class TerminalAsker : public OverwriteAsker {
  public:
    explicit TerminalAsker(ProgressMeter* meter) : meter_(meter) {}
    std::optional<std::u16string> ask(const std::u16string& question) override;

  private:
    ProgressMeter* meter_;
};

// The mode --overwrite gave; without a terminal nobody can be asked, so
// "ask" (also the default there) becomes "skip".
OverwriteMode overwriteMode(const std::string& given);

// Reports what the resolver did; Incomplete when something was skipped.
ExitStatus reportResolver(const OverwriteResolver& resolver, const Options& options);

}  // namespace otf::cli
