// Paths as UTF-16 text. A FilePath keeps its text with "/" separators (on
// Windows "\" is one too and is turned into "/"; elsewhere it is a character
// of a name like any other) and asks the file system about the item on every
// query; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otf {

class FilePath {
  public:
    FilePath() = default;
    FilePath(const std::u16string& path);  // NOLINT: paths convert freely
    FilePath(const char16_t* path);        // NOLINT

    // The stored "/" form.
    const std::u16string& text() const { return path_; }
    // The form the OS takes: "\" separators on Windows, "/" elsewhere.
    std::u16string nativeName() const;

    // Text after the last separator; the whole path if it has none.
    std::u16string name() const;
    // Text before the last separator, in native form; the whole path if it has none.
    std::u16string parent() const;
    // `name` of a folder; otherwise `name` up to its last ".".
    std::u16string stem() const;
    // Text after the last "." of `name`; empty when it has none.
    std::u16string extension() const;

    // False only when the item is reported missing; other errors count as existing.
    bool exists() const;
    bool isFolder() const;
    // True when something other than a regular file is at this path, a link
    // not followed: a symbolic link, a folder, a device, a pipe or a socket.
    // Writing an output there would replace it with a regular file.
    bool isOtherThanFile() const;
    // Seconds since 1970-01-01 00:00 UTC; -1 when the status cannot be read.
    std::int64_t modifiedTime() const;
    // -1 when the status cannot be read or the size does not fit 31 bits.
    std::int32_t size() const;
    // The full size; -1 when the status cannot be read.
    std::int64_t size64() const;
    // Sets the modification time, keeping the access time; true when it was set.
    bool setModifiedTime(std::int64_t time) const;

    // A folder's children in file-system order, without hidden and system
    // items; empty for anything else.
    std::vector<FilePath> list() const;
    // The names of `list`, or nothing when the path is not a folder.
    std::optional<std::vector<std::u16string>> childNames() const;
    // Creates every missing folder of the path, outermost first.
    bool makeFolders() const;

    // Every "\" to "/" and back, whatever the OS: for archive paths and
    // texts, never for a path the user or the system gave.
    static std::u16string toSlashes(std::u16string text);
    static std::u16string toBackslashes(std::u16string text);
    // An entry path of an archive (names joined with "\", none holding a
    // separator) in the OS's own form.
    static std::u16string fromArchivePath(std::u16string text);
    static std::u16string replaceAll(std::u16string text, const std::u16string& needle,
                                     const std::u16string& replacement);
    // Pieces between delimiter characters, empty ones included; a trailing
    // empty piece is dropped.
    static std::vector<std::u16string> split(const std::u16string& text,
                                             const std::u16string& delimiters);

  private:
    std::u16string path_;
};

// parent + separator + stem + ".vxar": the archive for a dropped item.
std::u16string makeArchivePath(const std::u16string& path);
// True when the path ends with ".vxar" exactly (case-sensitive).
bool isArchivePath(const std::u16string& path);

}  // namespace otf
