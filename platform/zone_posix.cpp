#include "platform/zone.h"

namespace otf {

// No alternate data streams here: nothing is marked, nothing can be.
std::string systemReadZoneIdentifier(const std::u16string&) { return std::string(); }

bool systemWriteZoneIdentifier(const std::u16string&, const std::string&) { return false; }

}  // namespace otf
