#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/system_error.h"

#include "platform/text.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

// Volume and file index; the C runtime's st_ino is always 0 here.
FileIdentity identityOf(const std::u16string& path) {
    FileIdentity identity;
    const HANDLE file =
        CreateFileW(wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        identity.device = info.dwVolumeSerialNumber;
        identity.index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(file);
    return identity;
}

}  // namespace

char16_t nativeSeparator() { return u'\\'; }

StatusResult readFileStatus(const std::u16string& nativePath, FileStatus& status) {
    // The C runtime refuses "dir\" but needs the separator of "C:\".
    std::u16string path = nativePath;
    while (path.size() > 1 && path.back() == u'\\' && !(path.size() == 3 && path[1] == u':')) {
        path.pop_back();
    }
    struct _stat64 st {};
    if (_wstat64(wide(path), &st) != 0) {
        keepSystemError();  // the C runtime leaves the system's code in place
        return errno == ENOENT ? StatusResult::Missing : StatusResult::Failed;
    }
    status.isFolder = (st.st_mode & _S_IFDIR) != 0;
    status.kind = status.isFolder                ? FileKind::Folder
                  : (st.st_mode & _S_IFREG) != 0 ? FileKind::Regular
                                                 : FileKind::Other;
    status.identity = identityOf(path);
    status.modifiedTime = static_cast<std::int64_t>(st.st_mtime);
    status.accessTime = static_cast<std::int64_t>(st.st_atime);
    status.size = static_cast<std::int64_t>(st.st_size);
    return StatusResult::Ok;
}

bool listFolder(const std::u16string& nativePath, std::vector<FolderItem>& items) {
    items.clear();
    const std::u16string pattern = nativePath + u"\\*.*";
    _wfinddata64_t found{};
    const intptr_t handle = _wfindfirst64(wide(pattern), &found);
    if (handle == -1) {
        if (errno == ENOENT) return true;  // an empty match is an empty folder
        keepSystemError();
        return false;
    }
    do {
        const std::u16string name(reinterpret_cast<const char16_t*>(found.name));
        if (name == u"." || name == u"..") continue;
        FolderItem item;
        item.name = name;
        item.hidden = (found.attrib & _A_HIDDEN) != 0;
        item.system = (found.attrib & _A_SYSTEM) != 0;
        // The C runtime passes the system's attributes on whole.
        item.link = (found.attrib & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        items.push_back(std::move(item));
    } while (_wfindnext64(handle, &found) == 0);
    _findclose(handle);
    return true;
}

bool makeFolder(const std::u16string& nativePath) { return _wmkdir(wide(nativePath)) == 0; }

bool setFileTimes(const std::u16string& nativePath, std::int64_t accessTime,
                  std::int64_t modifiedTime) {
    __utimbuf64 times{};
    times.actime = static_cast<__time64_t>(accessTime);
    times.modtime = static_cast<__time64_t>(modifiedTime);
    return _wutime64(wide(nativePath), &times) == 0;
}

bool isNameSafeHere(std::u16string_view name) {
    // "C:x" would name a drive; Windows drops trailing dots and spaces, so a
    // name of only those resolves to the folder itself or its parent.
    if (name.find(u':') != std::u16string_view::npos) return false;
    if (name.empty()) return true;
    return name.find_first_not_of(u". ") != std::u16string_view::npos;
}

bool onlyOwnerCanWrite(const std::u16string&) { return true; }

}  // namespace otf
