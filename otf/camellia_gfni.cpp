// Camellia decryption of up to 64 blocks at once with GFNI and AVX-512.
// Compiled for x86-64 outside Windows only (otf/CMakeLists.txt): GCC for
// Windows x64 misaligns spilled 64-byte vectors.
//
// GCC 12's AVX-512 headers fill "undefined" operands with themselves and
// then warn about it at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "otf/camellia_kernels.h"

// Only these functions use the instructions; the rest of the build keeps
// the default target, and the dispatch checks the CPU first.
#define VALLIX_GFNI __attribute__((target("gfni,avx512f,avx512bw")))
#define VALLIX_GFNI_INLINE VALLIX_GFNI inline __attribute__((always_inline))

namespace otf::camellia_kernels {
namespace {

// The smallest batch: 8 blocks, one half block per 64-bit lane.
constexpr std::size_t kMinBlocks = 8;

// Each 64-bit lane holds one half block (D1 or D2) of one block, each
// 32-bit word byte-swapped so that the low word is the upper half as a
// number: FL is then plain 32-bit arithmetic. The F input bytes t1..t8 sit
// at lane bytes 3 2 1 0 7 6 5 4.
//
// s1(x) = L2 * inv(L1 * (x ^ 0xc5)) ^ 0x6e with inv in GF(2^8) mod 0x11b,
// the field gf2p8affineinv inverts in; s2, s3 rotate the output, s4 the
// input. The matrices come from scripts/camellia_gfni_matrices.py.
constexpr std::uint64_t kPre = 0xff38108aa65cc0bcull;    // L1; s1, s2, s3
constexpr std::uint64_t kPre4 = 0xff1c0845532e605eull;   // L1 * rotl1; s4
constexpr std::uint64_t kPost = 0xeb36241e33d3b1b7ull;   // L2; s1, s4
constexpr std::uint64_t kPost2 = 0xb7eb36241e33d3b1ull;  // rotl1 * L2; s2
constexpr std::uint64_t kPost3 = 0x36241e33d3b1b7ebull;  // rotl7 * L2; s3
constexpr int kPreConst = 0x08;                          // L1 * 0xc5

// Lane bytes per S-box: s1 t1 t8, s2 t2 t5, s3 t3 t6, s4 t4 t7.
constexpr __mmask64 kS2 = 0x8484848484848484ull;
constexpr __mmask64 kS3 = 0x4242424242424242ull;
constexpr __mmask64 kS4 = 0x2121212121212121ull;
constexpr __mmask64 kS14 = 0x3939393939393939ull;

struct Consts {
    __m512i pre, pre4, post, post2, post3;
    __m512i bswap;
    // The P-function as 32-bit word rotations, zl being the S-box outputs
    // of t1..t4 (the lane's low word) and zr those of t5..t8:
    // a = zl ^ rotl(zl, 16) ^ rotl(zl, 24), b = rotl(zr, 8) ^ rotl(zr, 16) ^
    // rotl(zr, 24); the output is (a ^ b, a ^ b ^ ror(a, 8)). Byte shuffles
    // do the rotations and the moves between words.
    __m512i keepRot8;  // low word as is, high word rotl 8
    __m512i rot16;
    __m512i rot24;
    __m512i aToLower;  // ror(low word, 8) into the high word, low word zero
};

VALLIX_GFNI_INLINE __m512i laneBytes(std::uint64_t lo) {
    // The same byte shuffle for both 64-bit halves of each 128-bit lane
    // (vpshufb indexes within 128 bits).
    return _mm512_set_epi64(
        static_cast<long long>(lo + 0x0808080808080808ull), static_cast<long long>(lo),
        static_cast<long long>(lo + 0x0808080808080808ull), static_cast<long long>(lo),
        static_cast<long long>(lo + 0x0808080808080808ull), static_cast<long long>(lo),
        static_cast<long long>(lo + 0x0808080808080808ull), static_cast<long long>(lo));
}

VALLIX_GFNI_INLINE Consts makeConsts() {
    Consts c;
    c.pre = _mm512_set1_epi64(static_cast<long long>(kPre));
    c.pre4 = _mm512_set1_epi64(static_cast<long long>(kPre4));
    c.post = _mm512_set1_epi64(static_cast<long long>(kPost));
    c.post2 = _mm512_set1_epi64(static_cast<long long>(kPost2));
    c.post3 = _mm512_set1_epi64(static_cast<long long>(kPost3));
    // Byte lists from lane byte 7 down to 0.
    c.bswap = laneBytes(0x0405060700010203ull);
    c.keepRot8 = laneBytes(0x0605040703020100ull);
    c.rot16 = laneBytes(0x0504070601000302ull);
    c.rot24 = laneBytes(0x0407060500030201ull);
    // 0x80 zeroes a byte; the 8 added for the second half gives 0x88, which
    // zeroes too.
    c.aToLower = laneBytes(0x0003020180808080ull);
    return c;
}

VALLIX_GFNI_INLINE __m512i broadcastKey(const std::uint32_t* k) {
    // k[0] (upper word) in the low half, k[1] in the high half: the lane layout.
    std::uint64_t v;
    std::memcpy(&v, k, 8);
    return _mm512_set1_epi64(static_cast<long long>(v));
}

// y ^= F(x, key).
VALLIX_GFNI_INLINE void feistel(const Consts& c, __m512i x, __m512i key, __m512i& y) {
    const __m512i u = _mm512_xor_si512(x, key);
    const __m512i p =
        _mm512_mask_blend_epi8(kS4, _mm512_gf2p8affine_epi64_epi8(u, c.pre, kPreConst),
                               _mm512_gf2p8affine_epi64_epi8(u, c.pre4, kPreConst));
    const __m512i z = _mm512_ternarylogic_epi64(
        _mm512_maskz_gf2p8affineinv_epi64_epi8(kS14, p, c.post, 0x6e),
        _mm512_maskz_gf2p8affineinv_epi64_epi8(kS2, p, c.post2, 0xdc),
        _mm512_maskz_gf2p8affineinv_epi64_epi8(kS3, p, c.post3, 0x37), 0xfe);  // a | b | c
    const __m512i w = _mm512_ternarylogic_epi64(_mm512_shuffle_epi8(z, c.keepRot8),
                                                _mm512_shuffle_epi8(z, c.rot16),
                                                _mm512_shuffle_epi8(z, c.rot24), 0x96);  // xor
    const __m512i swapped = _mm512_shuffle_epi32(w, _MM_PERM_CDAB);
    const __m512i t = _mm512_shuffle_epi8(w, c.aToLower);
    y = _mm512_ternarylogic_epi64(_mm512_xor_si512(y, w), swapped, t, 0x96);
}

// FL on D1 (key words k[0], k[1]) and FL^-1 on D2 (k[2], k[3]). The 64-bit
// shifts move one word's result onto the other word of the lane.
VALLIX_GFNI_INLINE void flLayer(const std::uint32_t* k, __m512i& d1, __m512i& d2) {
    const __m512i k01 = broadcastKey(k);
    const __m512i k23 = broadcastKey(k + 2);
    d1 =
        _mm512_xor_si512(d1, _mm512_slli_epi64(_mm512_rol_epi32(_mm512_and_si512(d1, k01), 1), 32));
    d1 = _mm512_xor_si512(d1, _mm512_srli_epi64(_mm512_or_si512(d1, k01), 32));
    d2 = _mm512_xor_si512(d2, _mm512_srli_epi64(_mm512_or_si512(d2, k23), 32));
    d2 =
        _mm512_xor_si512(d2, _mm512_slli_epi64(_mm512_rol_epi32(_mm512_and_si512(d2, k23), 1), 32));
}

// N independent sets of 8 blocks. One round of one set is a chain of some
// 15 cycles that leaves the vector units mostly idle; more sets fill them.
// Camellia-256 CBC on one core of our AMD EPYC build machine: 2 sets
// 0.97 GB/s, 4 sets 1.7, 6 sets 2.3, 8 sets 2.65, 12 sets 2.7 (and spills),
// so batches are 8 sets.
template <int N>
VALLIX_GFNI_INLINE void cryptBatch(const Consts& c, const std::uint32_t* k, int groups,
                                   __m512i (&d1)[N], __m512i (&d2)[N]) {
    {
        const __m512i k01 = broadcastKey(k);
        const __m512i k23 = broadcastKey(k + 2);
        for (int i = 0; i < N; ++i) {
            d1[i] = _mm512_xor_si512(d1[i], k01);
            d2[i] = _mm512_xor_si512(d2[i], k23);
        }
    }
    k += 4;
    for (int g = 0; g < groups; ++g) {
        if (g > 0) {
            for (int i = 0; i < N; ++i) {
                flLayer(k, d1[i], d2[i]);
            }
            k += 4;
        }
        for (int r = 0; r < 12; r += 4) {
            const __m512i ka = broadcastKey(k + r);
            for (int i = 0; i < N; ++i) {
                feistel(c, d1[i], ka, d2[i]);
            }
            const __m512i kb = broadcastKey(k + r + 2);
            for (int i = 0; i < N; ++i) {
                feistel(c, d2[i], kb, d1[i]);
            }
        }
        k += 12;
    }
    const __m512i k01 = broadcastKey(k);
    const __m512i k23 = broadcastKey(k + 2);
    for (int i = 0; i < N; ++i) {
        const __m512i out1 = _mm512_xor_si512(d2[i], k01);
        d2[i] = _mm512_xor_si512(d1[i], k23);
        d1[i] = out1;
    }
}

// 8 * N blocks; chain (CBC only) holds the previous ciphertext block in its
// top 128 bits.
template <int N, bool Cbc>
VALLIX_GFNI_INLINE void step(const Consts& c, const std::uint32_t* k, int groups,
                             const std::uint8_t* in, std::uint8_t* out, __m512i& chain) {
    __m512i lo[N], hi[N], d1[N], d2[N];
    for (int i = 0; i < N; ++i) {
        // Every ciphertext block is read before anything is stored: `out`
        // may be `in`.
        lo[i] = _mm512_loadu_si512(in + 128 * i);
        hi[i] = _mm512_loadu_si512(in + 128 * i + 64);
        d1[i] = _mm512_shuffle_epi8(_mm512_unpacklo_epi64(lo[i], hi[i]), c.bswap);
        d2[i] = _mm512_shuffle_epi8(_mm512_unpackhi_epi64(lo[i], hi[i]), c.bswap);
    }
    cryptBatch<N>(c, k, groups, d1, d2);
    for (int i = 0; i < N; ++i) {
        const __m512i a = _mm512_shuffle_epi8(d1[i], c.bswap);
        const __m512i b = _mm512_shuffle_epi8(d2[i], c.bswap);
        __m512i first = _mm512_unpacklo_epi64(a, b);  // blocks 0-3 of the set
        __m512i second = _mm512_unpackhi_epi64(a, b);
        if constexpr (Cbc) {
            first = _mm512_xor_si512(first, _mm512_alignr_epi64(lo[i], chain, 6));
            second = _mm512_xor_si512(second, _mm512_alignr_epi64(hi[i], lo[i], 6));
            chain = hi[i];
        }
        _mm512_storeu_si512(out + 128 * i, first);
        _mm512_storeu_si512(out + 128 * i + 64, second);
    }
}

template <bool Cbc>
VALLIX_GFNI std::size_t decrypt(const std::uint32_t* k, int groups, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) {
    const Consts c = makeConsts();
    __m512i chain = _mm512_setzero_si512();
    if constexpr (Cbc) {
        chain = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
    }
    std::size_t done = 0;
    for (; blocks - done >= 64; done += 64) {
        step<8, Cbc>(c, k, groups, in + 16 * done, out + 16 * done, chain);
    }
    if (blocks - done >= 32) {
        step<4, Cbc>(c, k, groups, in + 16 * done, out + 16 * done, chain);
        done += 32;
    }
    if (blocks - done >= 16) {
        step<2, Cbc>(c, k, groups, in + 16 * done, out + 16 * done, chain);
        done += 16;
    }
    if (blocks - done >= kMinBlocks) {
        step<1, Cbc>(c, k, groups, in + 16 * done, out + 16 * done, chain);
        done += 8;
    }
    if constexpr (Cbc) {
        if (done > 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), _mm512_extracti32x4_epi32(chain, 3));
        }
    }
    return done;
}

bool cpuHasPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
}

}  // namespace

const Kernel kGfni = {
    KernelId::Gfni,
    "GFNI + AVX-512",
    kMinBlocks,
    cpuHasPath,
    [](const std::uint32_t* k, int groups, const std::uint8_t* in, std::uint8_t* out,
       std::size_t blocks) { return decrypt<false>(k, groups, in, out, blocks, nullptr); },
    decrypt<true>,
};

}  // namespace otf::camellia_kernels

#pragma GCC diagnostic pop
