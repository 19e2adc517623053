// The vallix command line: parses the arguments, runs one command and gives
// its exit status (see exit_status.h).
#pragma once

#include <string>
#include <vector>

namespace otf::cli {

// `args` without the program name, as the OS passed them.
int runVallix(const std::vector<std::u16string>& args);

}  // namespace otf::cli
