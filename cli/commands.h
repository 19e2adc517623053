// The commands of vallix, one file each; each says what went wrong itself
// and returns the exit status.
#pragma once

#include "cli/exit_status.h"
#include "cli/options.h"

namespace otf::cli {

ExitStatus encryptCommand(const Options& options);
ExitStatus decryptCommand(const Options& options);
ExitStatus listCommand(const Options& options);
ExitStatus testCommand(const Options& options);
ExitStatus sfxCommand(const Options& options);
ExitStatus htmlCommand(const Options& options);

}  // namespace otf::cli
