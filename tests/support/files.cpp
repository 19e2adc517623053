/*
 * Reads, writes and lists whole files for the tests, generates repeatable contents, and controls
 * file times and permissions. Text calls go through the byte calls, so both keep contents exactly,
 * with no line-ending conversion. Paths cross between the native form and the library's "/" form
 * here. The permission part acts on POSIX only; on Windows it does nothing and reports itself
 * unavailable.
 */
#include "tests/support/files.h"

#ifndef _WIN32
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "archive/file_path.h"
#include "platform/module_path.h"
#include "platform/text.h"

namespace otf::test {

// A file that does not open yields an empty vector, the same as an empty file, and no test
// failure.
Bytes readBytes(const AnyPath& path) {
    std::ifstream in(static_cast<const fs::path&>(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const AnyPath& path, const Bytes& data) {
    const fs::path& file = path;
    // An error making the folder is dropped here because the open check below then fails and names
    // the file.
    std::error_code ignored;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_TRUE(out.is_open()) << file.u8string();
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << file.u8string();
}

std::string readText(const AnyPath& path) {
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const AnyPath& path, const std::string& text) {
    writeBytes(path, Bytes(text.begin(), text.end()));
}

void makeFolder(const AnyPath& path) { fs::create_directories(path); }

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes data(size);
    // Keeps the low byte of each output. The standard fixes the mt19937 sequence, so a seed gives
    // the same bytes on every platform.
    for (auto& b : data) b = static_cast<std::uint8_t>(generator());
    return data;
}

Bytes textBytes(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"archive ", "the ", "folder ",   "password ", "of ",
                                         "units ",   "\n",   "camellia ", "zlib ",     "12345 "};
    std::mt19937 generator(seed);
    Bytes data;
    data.reserve(size);
    while (data.size() < size) {
        // The 10 has to match the number of entries in kWords.
        const char* word = kWords[generator() % 10];
        // The last word is cut so that the result has exactly `size` bytes.
        for (; *word && data.size() < size; ++word)
            data.push_back(static_cast<std::uint8_t>(*word));
    }
    return data;
}

std::vector<std::u16string> folderNames(const AnyPath& path) {
    std::vector<std::u16string> names;
    // Subfolders are listed too. The iteration order is unspecified, hence the sort below.
    for (const auto& e : fs::directory_iterator(static_cast<const fs::path&>(path))) {
        names.push_back(fromNativePath(e.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).generic_u8string();
        // An empty file maps to "", so it stays distinct from a folder.
        out[rel] = e.is_directory() ? "/" : readText(e.path());
    }
    return out;
}

std::int64_t modifiedTime(const fs::path& path) { return FilePath(u16(path)).modifiedTime(); }

void setModifiedTime(const fs::path& path, std::int64_t seconds) {
    FilePath(u16(path)).setModifiedTime(seconds);
}

fs::path makeProgramCopy(const fs::path& where) {
    fs::path self = toNativePath(modulePath());
    fs::copy_file(self, where, fs::copy_options::overwrite_existing);
    return where;
}

#ifdef _WIN32
WithoutPrivileges::WithoutPrivileges() = default;
WithoutPrivileges::~WithoutPrivileges() = default;
bool WithoutPrivileges::available() { return false; }
// Does nothing, so TempDir can call it on either platform.
void setMode(const std::u16string&, unsigned) {}
#else
// setfsuid changes the calling thread only, and with it the capabilities
// that let root past file modes.
WithoutPrivileges::WithoutPrivileges() {
    if (::geteuid() == 0) {
        ::setfsuid(65534);
        dropped_ = true;
    }
}
WithoutPrivileges::~WithoutPrivileges() {
    // Has to run on the thread that constructed the object, since the uid was changed for that
    // thread alone.
    if (dropped_) ::setfsuid(0);
}
bool WithoutPrivileges::available() { return true; }
void setMode(const std::u16string& path, unsigned mode) {
    ::chmod(toUtf8(path).c_str(), static_cast<mode_t>(mode));
}
#endif

}  // namespace otf::test
