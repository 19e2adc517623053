/*
 * Replaces the global new and delete with versions built on malloc, so each deleted block is
 * searched before it is freed. lookFor fills two global needles, a FreedCopies object arms the
 * search, and the hits are tallied in globals it reads back. The needles have no lock, so set them
 * before arming. Memory released by calling free directly is not searched.
 */
#include "tests/support/freed_copies.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "otf/camellia.h"

namespace {

struct Needle {
    unsigned char bytes[32];
    std::size_t size = 0;
};

std::atomic<bool> armed{false};
std::atomic<int> freedCopies{0};
std::atomic<std::size_t> firstHit{0};
Needle needles[2];

bool contains(const void* block, std::size_t size, const Needle& needle) {
    // An unset needle must match nothing, while memmem finds an empty one in every block.
    return needle.size != 0 && size >= needle.size &&
           memmem(block, size, needle.bytes, needle.size) != nullptr;
}

void inspect(void* block) {
    if (block == nullptr || !armed.load()) return;
    // This can exceed the size asked of new, so slack bytes are searched too.
    const std::size_t size = malloc_usable_size(block);
    for (const Needle& needle : needles) {
        if (contains(block, size, needle)) {
            // Only the hit that finds the count at 0 records its size; returning here counts a
            // block with both needles once.
            if (freedCopies.fetch_add(1) == 0) firstHit.store(size);
            return;
        }
    }
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which would pass for exhausted memory.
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

void lookFor(const std::u16string& password, std::size_t passwordBytes) {
    std::uint8_t key[32] = {};
    for (std::size_t i = 0; i < password.size() && i < sizeof key; ++i) {
        const char16_t unit = password[i / 2];
        key[i] = static_cast<std::uint8_t>(i % 2 == 0 ? unit & 0xff : unit >> 8);
    }
    // Five units fill 10 bytes, so passwordBytes must then be at most 10.
    for (std::size_t i = 0; i < 8 && i < password.size(); ++i) {
        needles[0].bytes[2 * i] = static_cast<unsigned char>(password[i] & 0xff);
        needles[0].bytes[2 * i + 1] = static_cast<unsigned char>(password[i] >> 8);
    }
    needles[0].size = passwordBytes;
    Camellia reference;
    ASSERT_TRUE(reference.setKey(key, 256));
    // Reads bytes 16 to 47 of the object itself, so this depends on Camellia's member layout.
    std::memcpy(needles[1].bytes, reinterpret_cast<const unsigned char*>(&reference) + 16, 32);
    needles[1].size = 32;
}

bool holdsPassword(const void* data, std::size_t size) { return contains(data, size, needles[0]); }
bool holdsSubkeys(const void* data, std::size_t size) { return contains(data, size, needles[1]); }

// Checks must not overlap: a second one zeroes the shared count, and whichever ends first disarms
// both.
FreedCopies::FreedCopies() {
    freedCopies.store(0);
    armed.store(true);
}
FreedCopies::~FreedCopies() { armed.store(false); }
int FreedCopies::hits() const { return freedCopies.load(); }
std::size_t FreedCopies::firstHitSize() const { return firstHit.load(); }

}  // namespace otf::test
