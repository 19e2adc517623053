#include "archive/entry_name.h"

#include "archive/archive.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace otf {
namespace {

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

bool hasDangerousPart(const std::u16string& name) {
    return name == u".." || name.find_first_of(u"\\/") != std::u16string::npos ||
           name.find(u'\0') != std::u16string::npos;
}

bool isReadableEntryName(const std::u16string& name, bool topLevel) {
    if (name.empty()) return topLevel;
    return name != u"." && !hasDangerousPart(name) && isNameSafeHere(name) &&
           (isWellFormed(name) || namesStayUtf16());
}

bool isWindowsDeviceName(const std::u16string& name) {
    std::u16string stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (char16_t& c : stem) c = upper(c);
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" ||
        stem == u"CONOUT$")
        return true;
    if (stem.size() != 4 || (stem.compare(0, 3, u"COM") != 0 && stem.compare(0, 3, u"LPT") != 0))
        return false;
    const char16_t digit = stem[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' ||
           digit == u'\u00b3';
}

bool isWindowsHazard(const std::u16string& name) {
    for (const char16_t c : name) {
        if (c < 0x20) return true;
    }
    if (!isWellFormed(name)) return true;
    if (name.find_first_of(u":<>\"|?*") != std::u16string::npos) return true;
    if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) return true;
    return isWindowsDeviceName(name);
}

bool isStorableEntryName(const std::u16string& name, bool topLevel) {
    if (name.empty()) return topLevel;
    return name.size() <= static_cast<std::size_t>(format::kMaxNameUnits) &&
           !hasDangerousPart(name) && !isWindowsHazard(name);
}

}  // namespace otf
