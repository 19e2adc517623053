#pragma once

#include "cli/texts.h"

namespace otf::cli {

// How this system's shells give a program a variable: the hint after
// "no such environment variable".
Text environmentVariableHint();

}  // namespace otf::cli
