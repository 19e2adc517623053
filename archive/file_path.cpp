#include "archive/file_path.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "archive/format.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace otf {
namespace {

bool readStatus(const FilePath& path, FileStatus& status) {
    return readFileStatus(path.nativeName(), status) == StatusResult::Ok;
}

// "/" to the OS's separator; on POSIX, where "\\" is a name character, nothing changes.
std::u16string toNativeSeparators(std::u16string text) {
    const char16_t separator = nativeSeparator();
    for (char16_t& c : text) {
        if (c == u'/') c = separator;
    }
    return text;
}

// The OS's separator to "/".
std::u16string fromNativeSeparators(std::u16string text) {
    const char16_t separator = nativeSeparator();
    for (char16_t& c : text) {
        if (c == separator) c = u'/';
    }
    return text;
}

}  // namespace

FilePath::FilePath(const std::u16string& path) : path_(fromNativeSeparators(path)) {}

FilePath::FilePath(const char16_t* path) : path_(fromNativeSeparators(path ? path : u"")) {}

std::u16string FilePath::nativeName() const { return toNativeSeparators(path_); }

std::u16string FilePath::name() const {
    const auto at = path_.rfind(u'/');
    return at == std::u16string::npos ? path_ : path_.substr(at + 1);
}

std::u16string FilePath::parent() const {
    const auto at = path_.rfind(u'/');
    return toNativeSeparators(at == std::u16string::npos ? path_ : path_.substr(0, at));
}

std::u16string FilePath::stem() const {
    std::u16string n = name();
    if (isFolder()) return n;
    const auto dot = n.rfind(u'.');
    return dot == std::u16string::npos ? n : n.substr(0, dot);
}

std::u16string FilePath::extension() const {
    const std::u16string n = name();
    const auto dot = n.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : n.substr(dot + 1);
}

bool FilePath::exists() const {
    FileStatus status;
    return readFileStatus(nativeName(), status) != StatusResult::Missing;
}

bool FilePath::isFolder() const {
    FileStatus status;
    return readStatus(*this, status) && status.isFolder;
}

bool FilePath::isOtherThanFile() const {
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(toNativePath(nativeName()), error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

std::int64_t FilePath::modifiedTime() const {
    FileStatus status;
    return readStatus(*this, status) ? status.modifiedTime : -1;
}

std::int32_t FilePath::size() const {
    const std::int64_t full = size64();
    return full > format::kMaxFileOffset ? -1 : static_cast<std::int32_t>(full);
}

std::int64_t FilePath::size64() const {
    FileStatus status;
    return readStatus(*this, status) ? status.size : -1;
}

bool FilePath::setModifiedTime(std::int64_t time) const {
    FileStatus status;
    if (!readStatus(*this, status)) return false;
    return setFileTimes(nativeName(), status.accessTime, time);
}

std::vector<FilePath> FilePath::list() const {
    std::vector<FilePath> children;
    if (!isFolder()) return children;
    std::vector<FolderItem> items;
    if (!listFolder(nativeName(), items)) return children;
    for (const FolderItem& item : items) {
        if (item.hidden || item.system) continue;
        children.emplace_back(path_ + u"/" + item.name);
    }
    return children;
}

std::optional<std::vector<std::u16string>> FilePath::childNames() const {
    if (!isFolder()) return std::nullopt;
    std::vector<std::u16string> names;
    for (const FilePath& child : list()) names.push_back(child.name());
    return names;
}

bool FilePath::makeFolders() const {
    std::vector<std::u16string> missing;
    FilePath current = *this;
    while (!current.isFolder()) {
        missing.push_back(current.nativeName());
        FilePath up(current.parent());
        if (up.text() == current.text()) return false;
        current = std::move(up);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A folder that appeared meanwhile (or "a/b/" after "a/b") is fine.
        if (!makeFolder(*it) && !FilePath(*it).isFolder()) return false;
    }
    return true;
}

std::u16string FilePath::toSlashes(std::u16string text) {
    for (char16_t& c : text) {
        if (c == u'\\') c = u'/';
    }
    return text;
}

std::u16string FilePath::toBackslashes(std::u16string text) {
    for (char16_t& c : text) {
        if (c == u'/') c = u'\\';
    }
    return text;
}

std::u16string FilePath::fromArchivePath(std::u16string text) {
    const char16_t separator = nativeSeparator();
    for (char16_t& c : text) {
        if (c == u'\\') c = separator;
    }
    return text;
}

std::u16string FilePath::replaceAll(std::u16string text, const std::u16string& needle,
                                    const std::u16string& replacement) {
    if (needle.empty()) return text;
    std::size_t at = text.find(needle);
    while (at != std::u16string::npos) {
        text.replace(at, needle.size(), replacement);
        // Go on after the inserted text: a replacement that contains the
        // needle must not be found again.
        at = text.find(needle, at + replacement.size());
    }
    return text;
}

std::vector<std::u16string> FilePath::split(const std::u16string& text,
                                            const std::u16string& delimiters) {
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find_first_of(delimiters, start);
        if (at == std::u16string::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::u16string makeArchivePath(const std::u16string& path) {
    const FilePath item(path);
    return item.parent() + nativeSeparator() + item.stem() + std::u16string(format::kExtension);
}

bool isArchivePath(const std::u16string& path) {
    const std::u16string_view ext = format::kExtension;
    return path.size() >= ext.size() &&
           std::u16string_view(path).substr(path.size() - ext.size()) == ext;
}

}  // namespace otf
