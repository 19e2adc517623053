// libFuzzer target: a plaintext entry table (and a data area) made into an
// archive whose key block and verifier are sound, so that every input reaches
// the table's parsing and the restore; restored into a scratch folder.
// Input: data area length (int32 LE), the data area, then the table.
// Checks: nothing lands outside the scratch folder, and the heap never holds
// more than 64 MiB plus 200 bytes for each record the table could hold.
// Seeds: fuzz/corpus/fuzz_table (made by make_seeds).
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "archive/extraction.h"
#include "fuzz/raw_archive.h"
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

const std::filesystem::path& workFolder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vallix-fuzz-table-" + std::to_string(std::random_device{}()));
    return folder;
}

// Heap bytes in use and their peak since the last reset, from the
// sanitizer allocator's hooks.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void onMalloc(const volatile void*, std::size_t size) {
    const std::int64_t now = live += static_cast<std::int64_t>(size);
    std::int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void onFree(const volatile void* p) {
    if (p != nullptr)
        live -=
            static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t dataLength = static_cast<std::uint32_t>(vxfuzz::get32(data));
    if (dataLength > size - 4) return 0;
    const vxfuzz::Bytes area(data + 4, data + 4 + dataLength);
    const vxfuzz::Bytes table(data + 4 + dataLength, data + size);
    const std::string archive = [&] {
        const vxfuzz::Bytes bytes = vxfuzz::buildArchive(area, table, kPassword);
        return std::string(bytes.begin(), bytes.end());
    }();

    const std::filesystem::path& base = workFolder();
    const std::filesystem::path dest = base / "out";
    std::error_code error;
    std::filesystem::create_directories(dest, error);

    const std::int64_t before = live.load();
    peak = before;
    {
        std::istringstream in(archive, std::ios::binary);
        WriteEverything resolver;
        otf::extractArchive(in, kPassword, otf::fromNativePath(dest), resolver, nullptr,
                            VALLIX_FUZZ_THREADS);
    }
    // A record takes 39 bytes of the table at least.
    const std::int64_t records = static_cast<std::int64_t>(table.size() / 39);
    if (hooked && peak.load() - before > (std::int64_t{64} << 20) + 200 * records) __builtin_trap();

    for (const auto& item : std::filesystem::directory_iterator(base)) {
        if (item.path().filename() != "out") __builtin_trap();
    }
    std::filesystem::remove_all(base, error);
    return 0;
}
