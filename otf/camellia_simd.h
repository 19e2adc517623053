// Internal to otf: Camellia decryption of 16 blocks at once with wasm SIMD
// (128-bit vectors), used by Camellia::decryptEcb/decryptCbc in the page's
// build. wasm has no S-box instruction; the inversion inside each S-box is
// computed in a GF(2^4) tower with 16-entry byte lookups (i8x16.swizzle).
// Every current browser runs wasm SIMD; a build without -msimd128 has no
// path and the table code does everything.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__wasm_simd128__)
#define VALLIX_CAMELLIA_SIMD 1
#endif

namespace otf::camellia_simd {

// This build has the path.
bool available();

// available() and not switched off by setEnabled(false). Tests switch it
// off to compare with the table code.
bool enabled();
void setEnabled(bool on);

// One batch: the state of 16 blocks, one vector per byte position.
constexpr std::size_t kMinBlocks = 16;

// As camellia_aesni::decryptEcb/decryptCbc: the leading whole batches of
// `blocks` with the decryption subkeys `k` (Camellia::dec_ layout, `groups`
// 3 or 4); returns how many were done. `in` and `out` may be the same
// buffer. The CBC form leaves the last ciphertext block it read in `iv`.
std::size_t decryptEcb(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks);
std::size_t decryptCbc(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv);

}  // namespace otf::camellia_simd
