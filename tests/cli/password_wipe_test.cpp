// Copies of the password and of the cipher's subkeys do not outlive their
// use: this program replaces the allocator so that every block freed while
// a check is armed is searched for them before it goes back to malloc.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "cli/vallix_cli.h"
#include "otf/camellia.h"
#include "otf/encrypt.h"
#include "tests/decryptor/test_support.h"

namespace {

struct Needle {
    unsigned char bytes[32];
    std::size_t size = 0;
};

std::atomic<bool> armed{false};
std::atomic<int> freedCopies{0};
std::atomic<std::size_t> firstHitSize{0};
Needle needles[2];

bool contains(const void* block, std::size_t size, const Needle& needle) {
    return needle.size != 0 && size >= needle.size &&
           memmem(block, size, needle.bytes, needle.size) != nullptr;
}

void inspect(void* block) {
    if (block == nullptr || !armed.load()) return;
    const std::size_t size = malloc_usable_size(block);
    for (const Needle& needle : needles) {
        if (contains(block, size, needle)) {
            if (freedCopies.fetch_add(1) == 0) firstHitSize.store(size);
            return;
        }
    }
}

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block) {
    inspect(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace otf::test {
namespace {

// Long enough to live on the heap, short enough to be a whole key.
const std::u16string kPassword = u"Wiped-Horse-Battery-Staple-9";

// The password's first 16 bytes as the key holds them (UTF-16LE), and 32
// bytes of the encryption subkeys that key gives (k1..k4, not the key
// itself), as they sit in a Camellia object.
void setNeedles(const std::u16string& password) {
    std::uint8_t key[32] = {};
    for (std::size_t i = 0; i < password.size() && i < sizeof key; ++i) {
        const char16_t unit = password[i / 2];
        key[i] = static_cast<std::uint8_t>(i % 2 == 0 ? unit & 0xff : unit >> 8);
    }
    for (std::size_t i = 0; i < 8 && i < password.size(); ++i) {
        needles[0].bytes[2 * i] = static_cast<unsigned char>(password[i] & 0xff);
        needles[0].bytes[2 * i + 1] = static_cast<unsigned char>(password[i] >> 8);
    }
    needles[0].size = 16;
    Camellia reference;
    ASSERT_TRUE(reference.setKey(key, 256));
    std::memcpy(needles[1].bytes, reinterpret_cast<const unsigned char*>(&reference) + 16, 32);
    needles[1].size = 32;
}

// Counts the freed blocks that hold a needle while it lives.
class Armed {
  public:
    Armed() {
        freedCopies.store(0);
        armed.store(true);
    }
    ~Armed() { armed.store(false); }
    int hits() const { return freedCopies.load(); }
};

template <typename T>
std::vector<unsigned char> storageAfterLife(const std::function<void(T&)>& use) {
    alignas(T) unsigned char storage[sizeof(T)];
    T* object = new (storage) T();
    use(*object);
    object->~T();
    return std::vector<unsigned char>(storage, storage + sizeof storage);
}

bool holds(const std::vector<unsigned char>& bytes, const Needle& needle) {
    return contains(bytes.data(), bytes.size(), needle);
}

TEST(PasswordWipe, CipherObjectsLeaveNothingWhereTheyLived) {
    // A short password lives inside the object itself, not on the heap.
    const std::u16string shortPassword = u"Pw7#";
    setNeedles(shortPassword);
    needles[0].size = 2 * shortPassword.size();

    const auto camellia = storageAfterLife<Camellia>([](Camellia& c) {
        std::uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_TRUE(c.setKey(key, 256));
    });
    EXPECT_EQ(camellia, std::vector<unsigned char>(sizeof(Camellia), 0));

    const auto cipher = storageAfterLife<EncryptCamellia>(
        [&](EncryptCamellia& c) { c.setPassword(shortPassword); });
    EXPECT_FALSE(holds(cipher, needles[0])) << "the password";
    EXPECT_FALSE(holds(cipher, needles[1])) << "the subkeys";
}

TEST(PasswordWipe, ArchiveRoundTripFreesNoCopy) {
    Scratch scratch;
    const fs::path source = scratch.root() / "data.bin";
    writeBytes(source, pattern(300'000, 3));
    setNeedles(kPassword);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const fs::path archivePath = scratch.root() / ("t" + std::to_string(threads) + ".vxar");
        {
            std::ofstream out(archivePath, std::ios::binary);
            const Armed check;
            {
                Archive archive(kPassword, ArchiveMode::Write);
                archive.setThreadCount(threads);
                archive.output = &out;
                ASSERT_TRUE(archive.open());
                ASSERT_TRUE(archive.addItem(u16(source)));
                ASSERT_TRUE(archive.close());
            }
            EXPECT_EQ(check.hits(), 0) << "a freed block of " << firstHitSize.load() << " bytes";
        }
        std::ifstream in(archivePath, std::ios::binary);
        const Armed check;
        {
            Archive archive(kPassword, ArchiveMode::Read);
            archive.setThreadCount(threads);
            archive.input = &in;
            ASSERT_TRUE(archive.open());
            ASSERT_TRUE(archive.nextEntry());
            std::ostringstream restored;
            ASSERT_TRUE(archive.extractEntryData(restored));
            EXPECT_EQ(restored.str().size(), 300'000u);
        }
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << firstHitSize.load() << " bytes";
    }
}

// The whole command line in this process: the password file read, the
// encrypt job, and a restore with the password from a descriptor.
TEST(PasswordWipe, CommandLineFreesNoCopy) {
    Scratch scratch;
    const fs::path root = scratch.root();
    fs::create_directories(root / "in");
    writeBytes(root / "in" / "a.bin", pattern(200'000, 5));
    { std::ofstream(root / "pw", std::ios::binary) << "Wiped-Horse-Battery-Staple-9\n"; }
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    setNeedles(kPassword);
    const std::u16string archive = u16(root / "a.vxar");
    const std::vector<std::u16string> encrypt = {
        u"encrypt", u"-q", u"--password-file", u16(root / "pw"), u"-o", archive, u16(root / "in")};
    const std::vector<std::u16string> decrypt = {
        u"decrypt", u"-q", u"--password-file", u16(root / "pw"), u"-C", u16(root / "out"), archive};
    {
        const Armed check;
        EXPECT_EQ(cli::runVallix(encrypt), 0);
        EXPECT_EQ(cli::runVallix(decrypt), 0);
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << firstHitSize.load() << " bytes";
    }
    EXPECT_EQ(readBytes(root / "out" / "in" / "a.bin"), pattern(200'000, 5));
}

}  // namespace
}  // namespace otf::test
