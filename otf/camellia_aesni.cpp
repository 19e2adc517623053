// Camellia decryption of 16 blocks at once with AES-NI and SSSE3 (128-bit
// vectors), or 32 with AVX2 as well. Each Camellia S-box is an affine map
// around the AES S-box, which AESENCLAST computes for 16 bytes at a time.
// Compiled for x86-64 only (otf/CMakeLists.txt), the Windows build too:
// 128-bit vectors need no more than the 16-byte stack alignment that every
// x86-64 ABI keeps, and for the 256-bit ones the Windows build has the
// assembler write every aligned vector move as an unaligned one (GCC for
// Windows x64 misaligns spilled 32-byte vectors).
#include <immintrin.h>

#include "otf/camellia_kernels.h"
#include "platform/secret.h"

namespace otf::camellia_kernels {
namespace {

// The state of 16 blocks is byte-sliced: vector j holds byte j of every
// block, block i in lane i. D1 is vectors 0-7, D2 8-15, most significant
// byte first, so the key schedule's words need no byte swap and the
// P-function is xors between whole vectors.
//
// With the AES S-box aes(y) = A * inv(y) ^ 0x63 and Camellia's
// s1(x) = L2 * inv(L1 * (x ^ 0xc5)) ^ 0x6e (the same inversion in
// GF(2^8) mod 0x11b), s1 = post(aes(pre(x))) for two affine maps. Each map
// is a pair of PSHUFB nibble tables; s2 and s3 rotate post's output, s4
// rotates pre's input. The tables come from scripts/camellia_aesni_tables.py.
alignas(16) constexpr std::uint8_t kPreLo[16] = {0x08, 0x09, 0x11, 0x10, 0xb9, 0xb8, 0xa0, 0xa1,
                                                 0xa3, 0xa2, 0xba, 0xbb, 0x12, 0x13, 0x0b, 0x0a};
alignas(16) constexpr std::uint8_t kPreHi[16] = {0x00, 0xa7, 0x93, 0x34, 0x61, 0xc6, 0xf2, 0x55,
                                                 0xd9, 0x7e, 0x4a, 0xed, 0xb8, 0x1f, 0x2b, 0x8c};
alignas(16) constexpr std::uint8_t kPre4Lo[16] = {0x08, 0x11, 0xb9, 0xa0, 0xa3, 0xba, 0x12, 0x0b,
                                                  0xaf, 0xb6, 0x1e, 0x07, 0x04, 0x1d, 0xb5, 0xac};
alignas(16) constexpr std::uint8_t kPre4Hi[16] = {0x00, 0x93, 0x61, 0xf2, 0xd9, 0x4a, 0xb8, 0x2b,
                                                  0x01, 0x92, 0x60, 0xf3, 0xd8, 0x4b, 0xb9, 0x2a};
alignas(16) constexpr std::uint8_t kPost1Lo[16] = {0x11, 0x82, 0x84, 0x17, 0x3e, 0xad, 0xab, 0x38,
                                                   0x71, 0xe2, 0xe4, 0x77, 0x5e, 0xcd, 0xcb, 0x58};
alignas(16) constexpr std::uint8_t kPost1Hi[16] = {0x00, 0xb8, 0xd9, 0x61, 0xa0, 0x18, 0x79, 0xc1,
                                                   0xa8, 0x10, 0x71, 0xc9, 0x08, 0xb0, 0xd1, 0x69};
alignas(16) constexpr std::uint8_t kPost2Lo[16] = {0x22, 0x05, 0x09, 0x2e, 0x7c, 0x5b, 0x57, 0x70,
                                                   0xe2, 0xc5, 0xc9, 0xee, 0xbc, 0x9b, 0x97, 0xb0};
alignas(16) constexpr std::uint8_t kPost2Hi[16] = {0x00, 0x71, 0xb3, 0xc2, 0x41, 0x30, 0xf2, 0x83,
                                                   0x51, 0x20, 0xe2, 0x93, 0x10, 0x61, 0xa3, 0xd2};
alignas(16) constexpr std::uint8_t kPost3Lo[16] = {0x88, 0x41, 0x42, 0x8b, 0x1f, 0xd6, 0xd5, 0x1c,
                                                   0xb8, 0x71, 0x72, 0xbb, 0x2f, 0xe6, 0xe5, 0x2c};
alignas(16) constexpr std::uint8_t kPost3Hi[16] = {0x00, 0x5c, 0xec, 0xb0, 0x50, 0x0c, 0xbc, 0xe0,
                                                   0x54, 0x08, 0xb8, 0xe4, 0x04, 0x58, 0xe8, 0xb4};
// AESENCLAST shifts the rows after SubBytes; shifting them back first
// leaves every lane in its place.
alignas(16) constexpr std::uint8_t kInvShiftRows[16] = {0, 13, 10, 7,  4,  1, 14, 11,
                                                        8, 5,  2,  15, 12, 9, 6,  3};

// The largest schedule (256-bit keys): 68 words, 272 bytes.
constexpr int kKeyBytes = 272;

namespace x128 {

#define VX __attribute__((target("aes,ssse3")))
#define VX_INLINE VX inline __attribute__((always_inline))

using V = __m128i;

VX_INLINE V table(const std::uint8_t* t) { return _mm_load_si128(reinterpret_cast<const V*>(t)); }
VX_INLINE V set1(char b) { return _mm_set1_epi8(b); }
VX_INLINE V bxor(V a, V b) { return _mm_xor_si128(a, b); }
VX_INLINE V band(V a, V b) { return _mm_and_si128(a, b); }
VX_INLINE V bor(V a, V b) { return _mm_or_si128(a, b); }
VX_INLINE V add8(V a, V b) { return _mm_add_epi8(a, b); }
VX_INLINE V srl16(V a, int n) { return _mm_srli_epi16(a, n); }
VX_INLINE V shuffle(V t, V index) { return _mm_shuffle_epi8(t, index); }
VX_INLINE V unpackLo(V a, V b) { return _mm_unpacklo_epi8(a, b); }
VX_INLINE V unpackHi(V a, V b) { return _mm_unpackhi_epi8(a, b); }
VX_INLINE V aesSubBytes(V x) { return _mm_aesenclast_si128(x, _mm_setzero_si128()); }
VX_INLINE V loadBlocks(const std::uint8_t* in, int i) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(in + 16 * i));
}
VX_INLINE void storeBlocks(std::uint8_t* out, int i, V v) {
    _mm_storeu_si128(reinterpret_cast<V*>(out + 16 * i), v);
}
VX_INLINE V previousOfFirst(__m128i chain, V) { return chain; }
VX_INLINE __m128i lastBlock(V last) { return last; }

#include "otf/camellia_aesni_kernel.inc"

#undef VX_INLINE
#undef VX

}  // namespace x128

// Twice the blocks per instruction where the CPU has AVX2; AESENCLAST
// stays 128 bits wide (VAES is rarer still), so each half goes through it
// on its own. Vector i holds blocks i and 16 + i.
namespace x256 {

#define VX __attribute__((target("aes,avx2")))
#define VX_INLINE VX inline __attribute__((always_inline))

using V = __m256i;

VX_INLINE V table(const std::uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}
VX_INLINE V set1(char b) { return _mm256_set1_epi8(b); }
VX_INLINE V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
VX_INLINE V band(V a, V b) { return _mm256_and_si256(a, b); }
VX_INLINE V bor(V a, V b) { return _mm256_or_si256(a, b); }
VX_INLINE V add8(V a, V b) { return _mm256_add_epi8(a, b); }
VX_INLINE V srl16(V a, int n) { return _mm256_srli_epi16(a, n); }
VX_INLINE V shuffle(V t, V index) { return _mm256_shuffle_epi8(t, index); }
VX_INLINE V unpackLo(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
VX_INLINE V unpackHi(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
VX_INLINE V aesSubBytes(V x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(x), zero);
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(x, 1), zero);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
VX_INLINE V loadBlocks(const std::uint8_t* in, int i) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 16 * (16 + i)),
                               reinterpret_cast<const __m128i*>(in + 16 * i));
}
VX_INLINE void storeBlocks(std::uint8_t* out, int i, V v) {
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 16 * (16 + i)),
                         reinterpret_cast<__m128i*>(out + 16 * i), v);
}
// Block 0's predecessor is the chain, block 16's is block 15.
VX_INLINE V previousOfFirst(__m128i chain, V last) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(chain), _mm256_castsi256_si128(last), 1);
}
VX_INLINE __m128i lastBlock(V last) { return _mm256_extracti128_si256(last, 1); }

#include "otf/camellia_aesni_kernel.inc"

#undef VX_INLINE
#undef VX

}  // namespace x256

bool cpuHasPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
}

bool cpuHasWidePath() {
    __builtin_cpu_init();
    return cpuHasPath() && __builtin_cpu_supports("avx2");
}

template <bool Cbc>
std::size_t decryptWide(const std::uint32_t* k, int groups, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) {
    const std::size_t done = x256::decrypt<Cbc>(k, groups, in, out, blocks, iv);
    return done + x128::decrypt<Cbc>(k, groups, in + 16 * done, out + 16 * done, blocks - done, iv);
}

}  // namespace

const Kernel kAesNiAvx2 = {
    KernelId::AesNiAvx2,
    "AES-NI + AVX2",
    16,
    cpuHasWidePath,
    [](const std::uint32_t* k, int groups, const std::uint8_t* in, std::uint8_t* out,
       std::size_t blocks) { return decryptWide<false>(k, groups, in, out, blocks, nullptr); },
    decryptWide<true>,
};

const Kernel kAesNi = {
    KernelId::AesNi,
    "AES-NI + SSSE3",
    16,
    cpuHasPath,
    [](const std::uint32_t* k, int groups, const std::uint8_t* in, std::uint8_t* out,
       std::size_t blocks) { return x128::decrypt<false>(k, groups, in, out, blocks, nullptr); },
    x128::decrypt<true>,
};

}  // namespace otf::camellia_kernels
