#include "cli/environment_hint.h"

namespace otf::cli {

// Command Prompt and PowerShell, the two shells a Windows user has.
Text environmentVariableHint() { return Text::HintSetVariable; }

}  // namespace otf::cli
