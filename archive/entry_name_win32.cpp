// Windows drops a trailing dot or space, opens a device for a reserved name
// and refuses the rest of the hazards: none of them is created as it is.
#include "archive/entry_name.h"

namespace otf {

bool isRestorableHere(const std::u16string& name) { return !isWindowsHazard(name); }

bool namesStayUtf16() { return true; }

}  // namespace otf
