// The file-system calls the archive and the jobs need, over UTF-16 paths in
// the OS's own separator form. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace otf {

enum class FileKind : std::uint8_t { Folder, Regular, Other };

// Who a file is, whichever name or link reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && index == other.index;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
    // False when the system could not tell; such a file is never the same as another.
    bool known() const { return device != 0 || index != 0; }
    bool sameAs(const FileIdentity& other) const { return known() && *this == other; }
};

struct FileStatus {
    bool isFolder = false;
    FileKind kind = FileKind::Other;  // pipes, sockets and devices are Other
    FileIdentity identity;
    std::int64_t modifiedTime = -1;  // seconds since 1970-01-01 00:00 UTC
    std::int64_t accessTime = -1;
    std::int64_t size = -1;
};

enum class StatusResult { Ok, Missing, Failed };

struct FolderItem {
    std::u16string name;
    bool hidden = false;
    bool system = false;
    bool link = false;  // a symbolic link (Windows: any reparse point, junctions too)
};

// The separator the OS uses in paths ('\\' on Windows, '/' elsewhere).
char16_t nativeSeparator();

// Links are followed.
StatusResult readFileStatus(const std::u16string& nativePath, FileStatus& status);

// Every entry of the folder except "." and "..", in the order the OS gives
// them; false when the folder cannot be listed to its end.
bool listFolder(const std::u16string& nativePath, std::vector<FolderItem>& items);

bool makeFolder(const std::u16string& nativePath);
bool setFileTimes(const std::u16string& nativePath, std::int64_t accessTime,
                  std::int64_t modifiedTime);

// Whether only the file's owner (the user running us, or the system's
// administrator) can change the file and every folder above it: no one else
// could swap it. POSIX: owned by root or us and not writable by group or
// others, up to "/" (a root-owned sticky folder such as /tmp counts as
// safe). Windows: true; the files read this way lie beside the program,
// which is as safe as the program itself.
bool onlyOwnerCanWrite(const std::u16string& nativePath);

// False for names this OS would resolve to something other than a plain
// child of the folder they are put in (beyond "/", "\\" and "..").
bool isNameSafeHere(std::u16string_view name);

}  // namespace otf
