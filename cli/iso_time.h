// Dates as vallix prints them.
#pragma once

#include <cstdint>
#include <string>

namespace otf::cli {

// "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970 (UTC, proleptic Gregorian;
// before 1970 too, as an archive's times reach back to 1901).
std::string isoTime(std::int64_t seconds);

}  // namespace otf::cli
