// Natively every name the reader accepts is created as it is.
#include "archive/entry_name.h"

namespace otf {

bool isRestorableHere(const std::u16string&) { return true; }

bool namesStayUtf16() { return false; }

}  // namespace otf
