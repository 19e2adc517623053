#include "platform/zone.h"

#include <mutex>
#include <utility>

namespace otf {
namespace {

std::mutex lock;
ZoneStreams replaced;

}  // namespace

std::string readZoneIdentifier(const std::u16string& nativePath) {
    std::function<std::string(const std::u16string&)> read;
    {
        const std::lock_guard<std::mutex> guard(lock);
        read = replaced.read;
    }
    return read ? read(nativePath) : systemReadZoneIdentifier(nativePath);
}

bool writeZoneIdentifier(const std::u16string& nativePath, const std::string& text) {
    std::function<bool(const std::u16string&, const std::string&)> write;
    {
        const std::lock_guard<std::mutex> guard(lock);
        write = replaced.write;
    }
    return write ? write(nativePath, text) : systemWriteZoneIdentifier(nativePath, text);
}

void replaceZoneStreamsForTests(ZoneStreams streams) {
    const std::lock_guard<std::mutex> guard(lock);
    replaced = std::move(streams);
}

}  // namespace otf
