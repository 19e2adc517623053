/*
 * Creates uniquely named folders for tests and removes them afterwards. Scratch builds on TempDir
 * and also points the process's temporary-folder variable at its own "tmp" child, restoring it on
 * destruction. That variable is shared by the whole process, so Scratch objects have to be
 * destroyed in the reverse order of their creation.
 */
#include "tests/support/scratch.h"

#include <cstdlib>
#include <random>

#include "archive/file_path.h"
#include "platform/temp_file.h"
#include "platform/text.h"
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace otf::test {
namespace {

// The variable the platform's temporary folder comes from.
#ifdef _WIN32
constexpr const char* kTempVariable = "TMP";
void setVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}
#else
constexpr const char* kTempVariable = "TMPDIR";
// An empty value removes the variable, which is how Scratch restores one that was not set before.
void setVariable(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}
#endif

}  // namespace

fs::path native(const std::u16string& path) { return toNativePath(FilePath(path).nativeName()); }

std::u16string u16(const fs::path& path) { return fromNativePath(path); }

TempDir::TempDir() {
    std::random_device device;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path candidate =
            base / ("vallix-test-" + std::to_string(device()) + std::to_string(device()));
        std::error_code error;
        // False when the name already exists, so a folder is never shared; the loop then draws
        // another name.
        if (fs::create_directory(candidate, error)) {
            native_ = candidate;
            path_ = FilePath::toSlashes(fromNativePath(candidate));
            // Reachable for the unprivileged cases.
            setMode(path_, 0755);
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(native_, error);
}

Scratch::Scratch() : root_(dir_.nativePath()) {
    // Made before the variable changes, so the variable never names a folder that does not exist
    // yet.
    fs::create_directories(temp());
    const char* old = std::getenv(kTempVariable);
    oldTemp_ = old ? old : "";
    setVariable(kTempVariable, temp().string());
}

// Runs before dir_ is destroyed, so the variable is restored while the folder still exists.
Scratch::~Scratch() { setVariable(kTempVariable, oldTemp_); }

std::vector<std::string> Scratch::strayTempFiles() const {
    std::vector<std::string> names;
    const std::string prefix = toUtf8(kTempFilePrefix);
    for (const auto& item : fs::directory_iterator(temp())) {
        std::string name = item.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    return names;
}

}  // namespace otf::test
