// The resource table a self-extracting file carries after its program bytes
// (POSIX): opened as a program file, listed, and every entry loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/resources.h"
#include "platform/text.h"

namespace {

const std::string& inputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/vallix-fuzz-resources-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(inputPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const otf::ResourceModule module = otf::ResourceModule::file(otf::fromUtf8(inputPath()));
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
