// Internal to otf: Camellia decryption of 16 blocks at once with AES-NI and
// SSSE3 (128-bit vectors), or 32 with AVX2 as well, used by
// Camellia::decryptEcb/decryptCbc when the CPU has them and the GFNI path
// does not apply. Each Camellia S-box is an affine map around the AES S-box,
// which AESENCLAST computes for 16 bytes at a time. The path is in the
// Windows build too: 128-bit vectors need no more than the 16-byte stack
// alignment that every x86-64 ABI keeps, and for the 256-bit ones the
// Windows build has the assembler write every aligned vector move as an
// unaligned one (GCC for Windows x64 misaligns spilled 32-byte vectors).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define VALLIX_CAMELLIA_AESNI 1
#endif

namespace otf::camellia_aesni {

// This build has the path and this CPU runs it (checked once).
bool available();

// available() and not switched off by setEnabled(false). Tests switch it
// off to compare with the table code on the same machine.
bool enabled();
void setEnabled(bool on);

// The 256-bit form where the CPU has AVX2, and not switched off by
// setWideEnabled(false), which tests and the benchmark use to run the
// 128-bit form on the same machine.
bool wideAvailable();
bool wideEnabled();
void setWideEnabled(bool on);

// One batch: the state of 16 blocks, one vector per byte position (the
// 256-bit form takes 32 where there are as many, then 16).
constexpr std::size_t kMinBlocks = 16;

// Decrypt the leading blocks of `blocks` that fill whole batches, with the
// decryption subkeys `k` (Camellia::dec_ layout, `groups` 3 or 4), and
// return how many were done; the caller decrypts the rest. `in` and `out`
// may be the same buffer. The CBC form leaves the last ciphertext block it
// read in `iv`.
std::size_t decryptEcb(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks);
std::size_t decryptCbc(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv);

}  // namespace otf::camellia_aesni
