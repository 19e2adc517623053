// Finds copies of a password, or of the cipher's subkeys, in memory handed
// back to the allocator. A program that links freed_copies.cpp has operator
// new and delete replaced: while a FreedCopies check lives, every block
// freed is searched for them before it goes back to malloc.
#pragma once

#include <cstddef>
#include <string>

namespace otf::test {

// What to look for: the password's first 16 bytes as the key holds them
// (UTF-16LE) and 32 bytes of the encryption subkeys its key gives.
// `passwordBytes` shortens the first needle (a password of fewer units).
void lookFor(const std::u16string& password, std::size_t passwordBytes = 16);

// The needles as the cipher object holds them, for searching an object's
// own storage.
bool holdsPassword(const void* data, std::size_t size);
bool holdsSubkeys(const void* data, std::size_t size);

// Counts the freed blocks holding a needle while it lives.
class FreedCopies {
  public:
    FreedCopies();
    ~FreedCopies();
    FreedCopies(const FreedCopies&) = delete;
    FreedCopies& operator=(const FreedCopies&) = delete;
    int hits() const;
    // The size of the first such block, for the failure message.
    std::size_t firstHitSize() const;
};

}  // namespace otf::test
