// Resources carried inside a program file: read from a running or a stored
// program, and added to a program file on disk.
//
// Windows: the PE resource section through the system's resource calls.
//
// POSIX has no resource section, so we append one of our own after the
// program's last byte. An ELF program runs unchanged with bytes after its end.
// All numbers little-endian:
//
//   [program bytes ...................] <- bodySize bytes, untouched
//   [resource data, one block per entry]
//   [table: entry count (u32), then per entry:
//      type  : key
//      name  : key
//      language (u16)
//      offset (u64, from the start of the file), size (u64)]
//   [footer, the last 32 bytes of the file:
//      magic "VXRSRC01" (8 bytes), bodySize (u64),
//      tableOffset (u64), tableSize (u64)]
//
//   key: kind (u8: 0 = string, 1 = integer id), then
//        string: length in bytes (u32) and that many bytes of UTF-8,
//        id:     the id (u32).
//
// A file without the magic at its end has no resources. Types and names are
// compared exactly (the Win32 lookup ignores case; ours are all fixed
// upper-case or numeric). A lookup without a language takes the first entry
// of that type and name in table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace otf {

// A resource type or name: a string ("DATA", "0") or an integer id (102).
class ResourceKey {
  public:
    ResourceKey(int id) : id_(id) {}  // NOLINT: ids read naturally as 102
    ResourceKey(const char16_t* text) : text_(text) {}
    ResourceKey(std::u16string text) : text_(std::move(text)) {}

    bool isId() const { return id_ >= 0; }
    int id() const { return id_; }
    const std::u16string& text() const { return text_; }
    bool operator==(const ResourceKey& other) const {
        return id_ == other.id_ && text_ == other.text_;
    }

  private:
    int id_ = -1;
    std::u16string text_;
};

// One entry of a module's resource table.
struct ResourceInfo {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language;
    std::size_t size;
    // Where the bytes begin: the offset in the file (POSIX), the address in
    // the loaded image (Windows); -1 when unknown. Tells overlapping
    // resources apart.
    std::int64_t at = -1;
};

// The bytes of one found resource, valid while this object lives.
class ResourceData {
  public:
    ResourceData() = default;
    ~ResourceData();
    ResourceData(ResourceData&& other) noexcept;
    ResourceData& operator=(ResourceData&& other) noexcept;
    ResourceData(const ResourceData&) = delete;
    ResourceData& operator=(const ResourceData&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    friend class ResourceModule;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<unsigned char> owned_;         // POSIX: the bytes read from the file
    [[maybe_unused]] void* handle_ = nullptr;  // Win32: the loaded resource (HGLOBAL)
};

// A program file whose resources can be read.
class ResourceModule {
  public:
    // The running program. On Windows `instance` is its HINSTANCE (null means
    // the process's own .exe); on POSIX it is ignored: the program's own file.
    static ResourceModule running(void* instance = nullptr);
    // A program file on disk, for tools and tests.
    static ResourceModule file(const std::u16string& path);

    ResourceModule(ResourceModule&& other) noexcept;
    ResourceModule& operator=(ResourceModule&& other) noexcept;
    ~ResourceModule();

    bool valid() const;
    // True when the module has a resource of that type and name in any language.
    bool contains(const ResourceKey& type, const ResourceKey& name) const;
    // Finds the resource in any language. False when it is missing, empty or
    // cannot be loaded.
    bool load(const ResourceKey& type, const ResourceKey& name, ResourceData& out) const;
    // Every resource of the module: types, names and languages.
    std::vector<ResourceInfo> list() const;

  private:
    ResourceModule() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How a program file carries its resources: a Windows program's PE section,
// or the table appended to a Linux one.
enum class ResourceFormat : std::uint8_t { Pe, Appended };
#ifdef _WIN32
inline constexpr ResourceFormat kNativeResourceFormat = ResourceFormat::Pe;
#else
inline constexpr ResourceFormat kNativeResourceFormat = ResourceFormat::Appended;
#endif

// The system's code for "not enough memory" (ERROR_NOT_ENOUGH_MEMORY on
// Windows; our POSIX layer reports the same value).
inline constexpr unsigned long kErrorNotEnoughMemory = 8;

// Adds or replaces resources of a program file on disk. The existing
// resources stay; nothing reaches the file before commit(). Either format is
// written on either system (a self-extracting file for the other one).
class ResourceUpdate {
  public:
    ResourceUpdate();
    ~ResourceUpdate();  // discards a pending update
    ResourceUpdate(const ResourceUpdate&) = delete;
    ResourceUpdate& operator=(const ResourceUpdate&) = delete;

    bool begin(const std::u16string& path, ResourceFormat format = kNativeResourceFormat);
    // False on failure; lastError() then holds the system's error code.
    bool update(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                const void* data, std::size_t size);
    // Writes the changes. The update is over whatever the result.
    bool commit();
    // Drops the changes; the file stays as it was.
    void discard();

    bool pending() const;
    unsigned long lastError() const { return lastError_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    unsigned long lastError_ = 0;
};

}  // namespace otf
