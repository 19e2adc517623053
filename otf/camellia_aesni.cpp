#include "otf/camellia_aesni.h"

#include <atomic>

#if VALLIX_CAMELLIA_AESNI
#include <immintrin.h>

// Only these functions use the instructions; the rest of the build keeps
// the default target, and the dispatch below checks the CPU first.
#define VALLIX_AESNI __attribute__((target("aes,ssse3")))
#define VALLIX_AESNI_INLINE VALLIX_AESNI inline __attribute__((always_inline))
#endif

namespace otf::camellia_aesni {
namespace {

std::atomic<bool> g_switchedOff{false};

#if VALLIX_CAMELLIA_AESNI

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

VALLIX_AESNI_INLINE __m128i load(const std::uint8_t* table) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

VALLIX_AESNI_INLINE __m128i affine(__m128i x, const std::uint8_t* lo, const std::uint8_t* hi) {
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i l = _mm_shuffle_epi8(load(lo), _mm_and_si128(x, nibble));
    const __m128i h = _mm_shuffle_epi8(load(hi), _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    return _mm_xor_si128(l, h);
}

VALLIX_AESNI_INLINE __m128i sbox(__m128i x, const std::uint8_t* preLo, const std::uint8_t* preHi,
                                 const std::uint8_t* postLo, const std::uint8_t* postHi) {
    const __m128i p = _mm_shuffle_epi8(affine(x, preLo, preHi), load(kInvShiftRows));
    return affine(_mm_aesenclast_si128(p, _mm_setzero_si128()), postLo, postHi);
}

// y ^= F(x, key), key being 8 vectors of broadcast key bytes.
VALLIX_AESNI_INLINE void feistel(const __m128i* x, const __m128i* key, __m128i* y) {
    const __m128i y1 = sbox(_mm_xor_si128(x[0], key[0]), kPreLo, kPreHi, kPost1Lo, kPost1Hi);
    const __m128i y2 = sbox(_mm_xor_si128(x[1], key[1]), kPreLo, kPreHi, kPost2Lo, kPost2Hi);
    const __m128i y3 = sbox(_mm_xor_si128(x[2], key[2]), kPreLo, kPreHi, kPost3Lo, kPost3Hi);
    const __m128i y4 = sbox(_mm_xor_si128(x[3], key[3]), kPre4Lo, kPre4Hi, kPost1Lo, kPost1Hi);
    const __m128i y5 = sbox(_mm_xor_si128(x[4], key[4]), kPreLo, kPreHi, kPost2Lo, kPost2Hi);
    const __m128i y6 = sbox(_mm_xor_si128(x[5], key[5]), kPreLo, kPreHi, kPost3Lo, kPost3Hi);
    const __m128i y7 = sbox(_mm_xor_si128(x[6], key[6]), kPre4Lo, kPre4Hi, kPost1Lo, kPost1Hi);
    const __m128i y8 = sbox(_mm_xor_si128(x[7], key[7]), kPreLo, kPreHi, kPost1Lo, kPost1Hi);
    // The P-function: with s the xor of y1..y4, a_i = s ^ (one of them);
    // the same for b over y5..y8; z1..z4 = a ^ b and z5..z8 add a rotated.
    const __m128i s = _mm_xor_si128(_mm_xor_si128(y1, y2), _mm_xor_si128(y3, y4));
    const __m128i a1 = _mm_xor_si128(s, y2);
    const __m128i a2 = _mm_xor_si128(s, y3);
    const __m128i a3 = _mm_xor_si128(s, y4);
    const __m128i a4 = _mm_xor_si128(s, y1);
    const __m128i t = _mm_xor_si128(_mm_xor_si128(y5, y6), _mm_xor_si128(y7, y8));
    const __m128i z1 = _mm_xor_si128(a1, _mm_xor_si128(t, y5));
    const __m128i z2 = _mm_xor_si128(a2, _mm_xor_si128(t, y6));
    const __m128i z3 = _mm_xor_si128(a3, _mm_xor_si128(t, y7));
    const __m128i z4 = _mm_xor_si128(a4, _mm_xor_si128(t, y8));
    y[0] = _mm_xor_si128(y[0], z1);
    y[1] = _mm_xor_si128(y[1], z2);
    y[2] = _mm_xor_si128(y[2], z3);
    y[3] = _mm_xor_si128(y[3], z4);
    y[4] = _mm_xor_si128(y[4], _mm_xor_si128(z1, a4));
    y[5] = _mm_xor_si128(y[5], _mm_xor_si128(z2, a1));
    y[6] = _mm_xor_si128(y[6], _mm_xor_si128(z3, a2));
    y[7] = _mm_xor_si128(y[7], _mm_xor_si128(z4, a3));
}

// rotl(w, 1) of the 32-bit word whose bytes are w[0..3] (most significant
// first), xored into out[0..3].
VALLIX_AESNI_INLINE void xorRotl1(const __m128i* w, __m128i* out) {
    const __m128i one = _mm_set1_epi8(1);
    for (int i = 0; i < 4; ++i) {
        const __m128i next = w[(i + 1) & 3];
        const __m128i carry = _mm_and_si128(_mm_srli_epi16(next, 7), one);
        out[i] = _mm_xor_si128(out[i], _mm_or_si128(_mm_add_epi8(w[i], w[i]), carry));
    }
}

// FL on D1 with key bytes k[0..7], FL^-1 on D2 with k[8..15].
VALLIX_AESNI_INLINE void flLayer(const __m128i* k, __m128i* s) {
    __m128i t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm_and_si128(s[i], k[i]);
    }
    xorRotl1(t, s + 4);
    for (int i = 0; i < 4; ++i) {
        s[i] = _mm_xor_si128(s[i], _mm_or_si128(s[4 + i], k[4 + i]));
        s[8 + i] = _mm_xor_si128(s[8 + i], _mm_or_si128(s[12 + i], k[12 + i]));
    }
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm_and_si128(s[8 + i], k[8 + i]);
    }
    xorRotl1(t, s + 12);
}

// A 16 x 16 byte transpose, its own inverse: each pass of unpacks rotates
// the 8-bit (vector, lane) index left by one bit, four passes swap them.
VALLIX_AESNI_INLINE void transpose(__m128i* v) {
    for (int pass = 0; pass < 4; ++pass) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i) {
            v[i] = t[i];
        }
    }
}

// 16 blocks; `chain` (CBC only) is the ciphertext block before them.
template <bool Cbc>
VALLIX_AESNI_INLINE void batch(const __m128i* kb, int groups, const std::uint8_t* in,
                               std::uint8_t* out, __m128i& chain) {
    __m128i c[16], s[16];
    for (int i = 0; i < 16; ++i) {
        // Every ciphertext block is read before anything is stored: `out`
        // may be `in`.
        c[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
        s[i] = c[i];
    }
    transpose(s);
    for (int j = 0; j < 16; ++j) {
        s[j] = _mm_xor_si128(s[j], kb[j]);
    }
    const __m128i* k = kb + 16;
    for (int g = 0; g < groups; ++g) {
        if (g > 0) {
            flLayer(k, s);
            k += 16;
        }
        for (int r = 0; r < 3; ++r) {
            feistel(s, k, s + 8);
            feistel(s + 8, k + 8, s);
            k += 16;
        }
    }
    __m128i o[16];
    for (int j = 0; j < 8; ++j) {
        o[j] = _mm_xor_si128(s[8 + j], k[j]);
        o[8 + j] = _mm_xor_si128(s[j], k[8 + j]);
    }
    transpose(o);
    for (int i = 0; i < 16; ++i) {
        if constexpr (Cbc) {
            o[i] = _mm_xor_si128(o[i], i == 0 ? chain : c[i - 1]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), o[i]);
    }
    if constexpr (Cbc) {
        chain = c[15];
    }
}

template <bool Cbc>
VALLIX_AESNI std::size_t decrypt(const std::uint32_t* k, int groups, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) {
    if (blocks < kMinBlocks) {
        return 0;
    }
    // Every key byte broadcast to a vector, in schedule order.
    const int keyBytes = 16 * (2 + groups * 3 + (groups - 1));
    __m128i kb[kKeyBytes];
    for (int i = 0; i < keyBytes; ++i) {
        kb[i] = _mm_set1_epi8(static_cast<char>(k[i / 4] >> (24 - 8 * (i % 4))));
    }
    __m128i chain = _mm_setzero_si128();
    if constexpr (Cbc) {
        chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    }
    std::size_t done = 0;
    for (; blocks - done >= kMinBlocks; done += kMinBlocks) {
        batch<Cbc>(kb, groups, in + 16 * done, out + 16 * done, chain);
    }
    if constexpr (Cbc) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
    }
    return done;
}

bool cpuHasPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
}

#endif

}  // namespace

bool available() {
#if VALLIX_CAMELLIA_AESNI
    static const bool has = cpuHasPath();
    return has;
#else
    return false;
#endif
}

bool enabled() { return available() && !g_switchedOff.load(std::memory_order_relaxed); }

void setEnabled(bool on) { g_switchedOff.store(!on, std::memory_order_relaxed); }

std::size_t decryptEcb(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks) {
#if VALLIX_CAMELLIA_AESNI
    return decrypt<false>(k, groups, in, out, blocks, nullptr);
#else
    (void)k, (void)groups, (void)in, (void)out, (void)blocks;
    return 0;
#endif
}

std::size_t decryptCbc(const std::uint32_t* k, int groups, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) {
#if VALLIX_CAMELLIA_AESNI
    return decrypt<true>(k, groups, in, out, blocks, iv);
#else
    (void)k, (void)groups, (void)in, (void)out, (void)blocks, (void)iv;
    return 0;
#endif
}

}  // namespace otf::camellia_aesni
