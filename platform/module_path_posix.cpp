#include "platform/module_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace otf {

std::u16string modulePath(void*) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
    return fromUtf8(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::u16string invokedPath(const char* argv0) {
    const std::string name = argv0 == nullptr ? std::string() : std::string(argv0);
    if (name.empty()) return modulePath();
    if (name.front() == '/') return fromUtf8(name);
    if (name.find('/') != std::string::npos) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
        return fromUtf8(std::string(cwd) + "/" + name);
    }
    // Started by name through PATH: the first folder there that holds it.
    const char* pathVariable = std::getenv("PATH");
    std::string folders = pathVariable == nullptr ? std::string() : pathVariable;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st {};
        if (folder.size() > 0 && folder.front() == '/' && ::stat(candidate.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return fromUtf8(candidate);
        }
        start = end + 1;
    }
    return modulePath();
}

bool shippedFilesAboveProgram() { return true; }

std::u16string selfExtractSuffix() { return u".run"; }

}  // namespace otf
