// The little JSON that list --json writes.
#pragma once

#include <string>

namespace otf::cli {

// `utf8` as a JSON string, quotes included: '"', '\' and control characters
// escaped, everything else (UTF-8 included) as it is.
std::string jsonString(const std::string& utf8);

}  // namespace otf::cli
