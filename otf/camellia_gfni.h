// Internal to otf: Camellia decryption of many blocks at once with GFNI and
// AVX-512, used by Camellia::decryptEcb/decryptCbc when the CPU has them.
// Decryption of a CBC stream has no chain between blocks, so it can run
// up to 64 blocks side by side; encryption cannot and stays on the tables.
#pragma once

#include <cstddef>
#include <cstdint>

// GCC for Windows x64 misaligns spilled 64-byte vectors, so the path is
// built for x86-64 outside Windows only.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define VALLIX_CAMELLIA_GFNI 1
#endif

namespace otf::camellia_gfni {

// This build has the path and this CPU runs it (checked once).
bool available();

// available() and not switched off by setEnabled(false). Tests switch it
// off to compare with the table code on the same machine.
bool enabled();
void setEnabled(bool on);

// Fewer blocks than this fill no batch.
constexpr std::size_t kMinBlocks = 8;

// Decrypt the leading blocks of `blocks` that fill whole vector batches,
// with the decryption subkeys `k` (Camellia::dec_ layout, `groups` 3 or 4),
// and return how many were done; the caller decrypts the rest. `in` and
// `out` may be the same buffer. The CBC form leaves the last ciphertext
// block it read in `iv`.
std::size_t decryptEcb(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks);
std::size_t decryptCbc(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv);

}  // namespace otf::camellia_gfni
