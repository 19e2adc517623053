// PE resources through the system's resource calls.
#include "platform/resources.h"

#include <windows.h>

#include <cstdint>

#include "platform/resource_writer.h"
#include "platform/wide_win32.h"

namespace otf {
namespace {

// A ResourceKey as the system takes it: MAKEINTRESOURCEW for ids.
class Win32Key {
  public:
    explicit Win32Key(const ResourceKey& k)
        : text_(k.text().begin(), k.text().end()), id_(k.isId() ? k.id() : -1) {}
    LPCWSTR get() const { return id_ >= 0 ? MAKEINTRESOURCEW(id_) : text_.c_str(); }

  private:
    std::wstring text_;
    int id_;
};

ResourceKey fromWin32(LPCWSTR key) {
    if (IS_INTRESOURCE(key)) return ResourceKey(static_cast<int>(reinterpret_cast<ULONG_PTR>(key)));
    return ResourceKey(fromWide(key));
}

}  // namespace

ResourceData::~ResourceData() {
    if (handle_) FreeResource(static_cast<HGLOBAL>(handle_));
}
ResourceData::ResourceData(ResourceData&& other) noexcept { *this = std::move(other); }
ResourceData& ResourceData::operator=(ResourceData&& other) noexcept {
    if (this == &other) return *this;
    if (handle_) FreeResource(static_cast<HGLOBAL>(handle_));
    data_ = other.data_;
    size_ = other.size_;
    handle_ = other.handle_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.handle_ = nullptr;
    return *this;
}

struct ResourceModule::Impl {
    HMODULE module = nullptr;
    bool owned = false;  // loaded as a data file by us
    ~Impl() {
        if (owned && module) FreeLibrary(module);
    }
};

ResourceModule::ResourceModule(ResourceModule&& other) noexcept = default;
ResourceModule& ResourceModule::operator=(ResourceModule&& other) noexcept = default;
ResourceModule::~ResourceModule() = default;

ResourceModule ResourceModule::running(void* instance) {
    ResourceModule m;
    m.impl_ = std::make_unique<Impl>();
    m.impl_->module = instance ? static_cast<HMODULE>(instance) : GetModuleHandleW(nullptr);
    return m;
}

ResourceModule ResourceModule::file(const std::u16string& path) {
    ResourceModule m;
    m.impl_ = std::make_unique<Impl>();
    m.impl_->module = LoadLibraryExW(wide(path), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    m.impl_->owned = true;
    return m;
}

bool ResourceModule::valid() const { return impl_ && impl_->module; }

bool ResourceModule::contains(const ResourceKey& type, const ResourceKey& name) const {
    if (!valid()) return false;
    Win32Key t(type), n(name);
    return FindResourceW(impl_->module, n.get(), t.get()) != nullptr;
}

bool ResourceModule::load(const ResourceKey& type, const ResourceKey& name,
                          ResourceData& out) const {
    out = ResourceData();
    if (!valid()) return false;
    Win32Key t(type), n(name);
    HRSRC found = FindResourceW(impl_->module, n.get(), t.get());
    if (!found) return false;
    DWORD size = SizeofResource(impl_->module, found);
    if (size == 0) return false;
    HGLOBAL loaded = LoadResource(impl_->module, found);
    if (!loaded) return false;
    const void* bytes = LockResource(loaded);
    if (!bytes) {
        FreeResource(loaded);
        return false;
    }
    out.handle_ = loaded;
    out.data_ = static_cast<const unsigned char*>(bytes);
    out.size_ = size;
    return true;
}

namespace {

struct Listing {
    HMODULE module;
    std::vector<ResourceInfo>* all;
    LPCWSTR type;
    LPCWSTR name;
};

BOOL CALLBACK onLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                         LONG_PTR param) {
    auto* l = reinterpret_cast<Listing*>(param);
    HRSRC found = FindResourceExW(module, type, name, language);
    DWORD size = found ? SizeofResource(module, found) : 0;
    // The resource's place in the image: LoadResource only finds it there.
    std::int64_t at = -1;
    if (HGLOBAL loaded = found ? LoadResource(module, found) : nullptr) {
        if (const void* bytes = LockResource(loaded))
            at = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(bytes));
        FreeResource(loaded);
    }
    l->all->push_back({fromWin32(type), fromWin32(name), language, size, at});
    return TRUE;
}

BOOL CALLBACK onName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    EnumResourceLanguagesW(module, type, name, onLanguage, param);
    return TRUE;
}

BOOL CALLBACK onType(HMODULE module, LPWSTR type, LONG_PTR param) {
    EnumResourceNamesW(module, type, onName, param);
    return TRUE;
}

}  // namespace

std::vector<ResourceInfo> ResourceModule::list() const {
    std::vector<ResourceInfo> all;
    if (!valid()) return all;
    Listing l{impl_->module, &all, nullptr, nullptr};
    EnumResourceTypesW(impl_->module, onType, reinterpret_cast<LONG_PTR>(&l));
    return all;
}

namespace {

// BeginUpdateResource, UpdateResource, EndUpdateResource; the handle is
// given back without writing unless committed.
class SystemPeWriter : public ResourceWriter {
  public:
    ~SystemPeWriter() override {
        if (handle_) EndUpdateResourceW(handle_, TRUE);
    }
    bool begin(const std::u16string& path, unsigned long& error) override {
        // FALSE: keep the resources the file already has.
        handle_ = BeginUpdateResourceW(wide(path), FALSE);
        if (!handle_) error = GetLastError();
        return handle_ != nullptr;
    }
    bool update(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                const void* data, std::size_t size, unsigned long& error) override {
        if (size > 0xffffffffu) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        Win32Key t(type), n(name);
        if (!UpdateResourceW(handle_, t.get(), n.get(), language, const_cast<void*>(data),
                             static_cast<DWORD>(size))) {
            error = GetLastError();
            return false;
        }
        return true;
    }
    bool commit(unsigned long& error) override {
        HANDLE h = handle_;
        handle_ = nullptr;
        if (!EndUpdateResourceW(h, FALSE)) {
            error = GetLastError();
            return false;
        }
        return true;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<ResourceWriter> makeSystemPeWriter() { return std::make_unique<SystemPeWriter>(); }

}  // namespace otf
