#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace otf {
namespace {

// mkstemps: exclusive create, mode 0600, a name nobody has yet.
std::u16string makeIn(std::string folder) {
    if (folder.empty()) folder = ".";
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string name = folder + "/" + toUtf8(kTempFilePrefix) + "XXXXXX.tmp";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), 4);
    if (fd < 0) return {};
    close(fd);
    return fromUtf8(buf.data());
}

}  // namespace

std::u16string makeTempFileName() {
    const char* dir = std::getenv("TMPDIR");
    return makeIn(dir && *dir ? dir : "/tmp");
}

std::u16string makeTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string name = folder + "/" + toUtf8(kTempFilePrefix) + "XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return {};
    return fromUtf8(buf.data());
}

bool deleteFile(const std::u16string& path) { return unlink(toUtf8(path).c_str()) == 0; }

bool deleteEmptyFolder(const std::u16string& path) { return rmdir(toUtf8(path).c_str()) == 0; }

}  // namespace otf
