/*
 * Reads one file's Zone.Identifier text, rebuilds it from the few lines it recognises, and keeps
 * the result to write onto other files. Filtering happens once, in `of`; `giveTo` then writes the
 * same text each time, or nothing when it is empty.
 */
#include "archive/zone_mark.h"

#include <cctype>

#include "archive/file_path.h"
#include "platform/zone.h"

namespace otf {
namespace {

std::string lowered(std::string text) {
    // Through unsigned char, as std::tolower is undefined for negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string ZoneMark::restoredText(const std::string& zoneIdentifier) {
    std::string zoneId, kept;
    bool inZoneTransfer = false;
    std::size_t start = 0;
    while (start < zoneIdentifier.size()) {
        std::size_t end = zoneIdentifier.find('\n', start);
        if (end == std::string::npos) end = zoneIdentifier.size();
        std::string line = zoneIdentifier.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Any other section header ends the section; a second [ZoneTransfer] resumes it.
            inZoneTransfer = lowered(line) == "[zonetransfer]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inZoneTransfer || equals == std::string::npos) continue;
        const std::string key = lowered(line.substr(0, equals));
        const std::string value = line.substr(equals + 1);
        if (key == "zoneid") {
            // One to nine digits: "3" passes, "-1" and "3 " do not. A bad ZoneId drops the whole
            // mark, even after a good one.
            if (value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                return std::string();
            }
            // The first ZoneId wins; later ones are only checked.
            if (zoneId.empty()) zoneId = line;
        } else if (key == "referrerurl" || key == "hosturl") {
            kept += line + "\r\n";
        }
    }
    if (zoneId.empty()) return std::string();
    return "[ZoneTransfer]\r\n" + zoneId + "\r\n" + kept;
}

ZoneMark ZoneMark::of(const std::u16string& path) {
    ZoneMark mark;
    mark.text_ = restoredText(readZoneIdentifier(FilePath(path).nativeName()));
    return mark;
}

void ZoneMark::giveTo(const std::u16string& nativePath) const {
    if (!text_.empty()) writeZoneIdentifier(nativePath, text_);
}

}  // namespace otf
