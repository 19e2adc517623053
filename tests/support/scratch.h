// Temporary folders for the tests, removed when they go out of scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace otf::test {

namespace fs = std::filesystem;

// A path in the library's "/" form as the file system takes it, and back.
fs::path native(const std::u16string& path);
std::u16string u16(const fs::path& path);

// A fresh folder, named in the library's "/" form (children by UTF-16 names)
// and natively (children by UTF-8 names).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder, and a child path, in the library's "/" form.
    const std::u16string& path() const { return path_; }
    std::u16string operator/(const std::u16string& child) const { return path_ + u"/" + child; }
    // The folder, and a child path ("/" separators), as the file system names them.
    const fs::path& nativePath() const { return native_; }
    fs::path operator/(const std::string& child) const { return native_ / fs::u8path(child); }

  private:
    std::u16string path_;
    fs::path native_;
};

// A fresh folder named natively, whose "tmp" child is also the user's
// temporary folder (TMPDIR / TMP) while it lives, so stray temporary files
// are visible.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& root() const { return root_; }
    fs::path temp() const { return root_ / "tmp"; }
    // Names in the temporary folder that start with the shared prefix.
    std::vector<std::string> strayTempFiles() const;

  private:
    TempDir dir_;
    fs::path root_;
    std::string oldTemp_;
};

}  // namespace otf::test
