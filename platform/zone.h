// Windows' record of where a file came from, the "Mark of the Web": the
// Zone.Identifier alternate data stream that the shell and Office read to
// open a downloaded file with care (Office's protected view). Other systems
// have no such stream: there a file has none and cannot be given one.
#pragma once

#include <functional>
#include <string>

namespace otf {

// The Zone.Identifier text of the file at `nativePath` as it is stored;
// empty when it has none.
std::string readZoneIdentifier(const std::u16string& nativePath);
// Gives the file at `nativePath` this Zone.Identifier text; false when it
// could not (always, where files have no such stream).
bool writeZoneIdentifier(const std::u16string& nativePath, const std::string& text);

// For tests: the two calls above go to these instead, on every system,
// until replaced by empty ones.
struct ZoneStreams {
    std::function<std::string(const std::u16string& nativePath)> read;
    std::function<bool(const std::u16string& nativePath, const std::string& text)> write;
};
void replaceZoneStreamsForTests(ZoneStreams streams);

// The system's own calls behind the two above (zone_posix / zone_win32).
std::string systemReadZoneIdentifier(const std::u16string& nativePath);
bool systemWriteZoneIdentifier(const std::u16string& nativePath, const std::string& text);

}  // namespace otf
