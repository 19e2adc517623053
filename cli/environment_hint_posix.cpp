/*
 * Picks the export hint for a variable missing from the environment.
 */
#include "cli/environment_hint.h"

namespace otf::cli {

Text environmentVariableHint() { return Text::HintExportVariable; }

}  // namespace otf::cli
