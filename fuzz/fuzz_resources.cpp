// The resource table a self-extracting file carries after its program bytes
// (POSIX): opened as a program file, listed, and every entry loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/resources.h"
#include "platform/text.h"

namespace {

// One file in the temporary folder (TMPDIR), unlinked as soon as it exists:
// however the run ends (a time limit, a crash, a kill), nothing stays behind.
// The module opens it again through the process's descriptor.
int inputFile() {
    static const int fd = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "vallix-fuzz-resources-XXXXXX").string();
        const int made = ::mkstemp(name.data());
        if (made < 0) std::abort();
        ::unlink(name.c_str());
        return made;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = inputFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const otf::ResourceModule module =
        otf::ResourceModule::file(otf::fromUtf8("/proc/self/fd/" + std::to_string(fd)));
    if (!module.valid()) return 0;
    std::uint64_t total = 0;
    for (const otf::ResourceInfo& info : module.list()) {
        otf::ResourceData loaded;
        if (module.load(info.type, info.name, loaded)) {
            // Every entry lies inside the input.
            if (loaded.size() > size) __builtin_trap();
            total += loaded.size();
        }
        module.contains(info.type, info.name);
    }
    (void)total;
    return 0;
}
