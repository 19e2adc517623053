// libFuzzer target: any bytes as an archive, opened with the seeds' password
// and every entry extracted into a temporary folder.
// Seeds: fuzz/corpus/fuzz_archive (made by make_seeds with the default build
// settings).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "archive/extraction.h"
#include "platform/text.h"

namespace {

const std::u16string kPassword = u"fuzz-pass";

#ifndef VALLIX_FUZZ_THREADS
#define VALLIX_FUZZ_THREADS 0  // as the CPU affinity allows
#endif

class WriteEverything : public otf::OutputPathResolver {
  public:
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

// Made and removed for every input, so nothing stays behind when the run ends.
const std::filesystem::path& workFolder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vallix-fuzz-" + std::to_string(std::random_device{}()));
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& base = workFolder();
    const std::filesystem::path dest = base / "out";
    std::error_code error;
    std::filesystem::create_directories(dest, error);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    WriteEverything resolver;
    otf::extractArchive(in, kPassword, otf::fromNativePath(dest), resolver, nullptr,
                        VALLIX_FUZZ_THREADS);

    // Nothing may land outside the destination folder.
    for (const auto& item : std::filesystem::directory_iterator(base)) {
        if (item.path().filename() != "out") __builtin_trap();
    }
    std::filesystem::remove_all(base, error);
    return 0;
}
