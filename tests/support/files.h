// Files for the tests: reading and writing whole files, generated contents,
// folder listings and permissions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace otf::test {

using Bytes = std::vector<std::uint8_t>;

// A path in either form: native, or the library's "/" form.
class AnyPath {
  public:
    AnyPath(const fs::path& path) : path_(path) {}
    AnyPath(const std::u16string& path) : path_(native(path)) {}
    AnyPath(const char16_t* path) : path_(native(path)) {}
    operator const fs::path&() const { return path_; }

  private:
    fs::path path_;
};

// The writers make missing parent folders and fail the test when the file
// does not open.
Bytes readBytes(const AnyPath& path);
void writeBytes(const AnyPath& path, const Bytes& data);
std::string readText(const AnyPath& path);
void writeText(const AnyPath& path, const std::string& text);
void makeFolder(const AnyPath& path);

// Deterministic bytes that differ from position to position.
Bytes randomBytes(std::size_t size, std::uint32_t seed = 1);
// Words and line breaks: contents that compress.
Bytes textBytes(std::size_t size, std::uint32_t seed);

// Names of the files in a folder (not recursive), sorted.
std::vector<std::u16string> folderNames(const AnyPath& path);
// Every file and folder below `root` ("/" separators) with the files'
// contents ("/" for folders).
std::map<std::string, std::string> snapshot(const fs::path& root);

std::int64_t modifiedTime(const fs::path& path);
void setModifiedTime(const fs::path& path, std::int64_t seconds);

// A program file that resources can be added to: a copy of the running test
// program (a PE file on Windows; any file would do on POSIX).
fs::path makeProgramCopy(const fs::path& where);

// While it lives, this thread's file permission checks are an unprivileged
// user's (POSIX as root: the file-system uid of "nobody"; as anyone else the
// checks already are). `available` is false on Windows, where modes do not
// keep anyone out.
class WithoutPrivileges {
  public:
    WithoutPrivileges();
    ~WithoutPrivileges();
    WithoutPrivileges(const WithoutPrivileges&) = delete;
    WithoutPrivileges& operator=(const WithoutPrivileges&) = delete;
    static bool available();

  private:
    bool dropped_ = false;
};
// chmod, for the cases above; also opens `TempDir`s to that user.
void setMode(const std::u16string& path, unsigned mode);

}  // namespace otf::test
