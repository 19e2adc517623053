// The rules for an entry's name: what the writer stores (isStorableEntryName,
// declared in archive.h) and what the reader accepts.
#pragma once

#include <string>

namespace otf {

// "..", or a "\", "/" or NUL that would make the name a path.
bool hasDangerousPart(const std::u16string& name);
// The reader refuses what could lead outside the caller's folder here, and
// (natively) names with an unpaired surrogate, which have no UTF-8 form and
// would meet another name's file. Only a top-level entry (a dropped drive
// root) may have an empty name.
bool isReadableEntryName(const std::u16string& name, bool topLevel);
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (and COM and LPT with the digits
// ¹ ² ³, which Windows reserves alike), CONIN$ and CONOUT$ name devices on
// Windows, also with an extension ("nul.txt") and in any case.
bool isWindowsDeviceName(const std::u16string& name);
// Names Windows cannot create or changes (a trailing dot or space is dropped):
// control characters, unpaired surrogates, the forbidden characters, device
// names. Kept out of every archive so that whatever one build writes, every
// build restores.
bool isWindowsHazard(const std::u16string& name);
// False for a readable name this build would not create as it is: in the
// Windows build, every Windows hazard. Such an entry is reported by name and
// not restored, and the rest of the archive goes on. Natively every readable
// name restores as it is.
bool isRestorableHere(const std::u16string& name);
// True where the system's names are UTF-16 as the archive's are (Windows):
// no name is converted on its way to the file system.
bool namesStayUtf16();

}  // namespace otf
