// The rules for an entry's name: what the writer stores (isStorableEntryName,
// declared in archive.h) and what the reader accepts.
#pragma once

#include <string>

namespace otf {

// "..", or a "\", "/" or NUL that would make the name a path.
bool hasDangerousPart(const std::u16string& name);
// The reader refuses what could lead outside the caller's folder here. Only
// a top-level entry (a dropped drive root) may have an empty name.
bool isReadableEntryName(const std::u16string& name, bool topLevel);
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with
// an extension ("nul.txt") and in any case.
bool isWindowsDeviceName(const std::u16string& name);
// Names Windows cannot create, kept out of every archive so that whatever one
// build writes, every build restores.
bool isWindowsHazard(const std::u16string& name);

}  // namespace otf
