// Camellia decryption of 16 blocks at once with wasm SIMD (128-bit
// vectors), the page's kernel: compiled with -msimd128 in the emscripten
// build only (otf/CMakeLists.txt). Every current browser runs wasm SIMD; one
// without it cannot load the page. wasm has no S-box instruction; the
// inversion inside each S-box is computed in a GF(2^4) tower with 16-entry
// byte lookups (i8x16.swizzle).
#include <wasm_simd128.h>

#include "otf/camellia_kernels.h"
#include "platform/secret.h"

namespace otf::camellia_kernels {
namespace {

// One batch: the state of 16 blocks, one vector per byte position.
constexpr std::size_t kMinBlocks = 16;

// The state is byte-sliced as in otf/camellia_aesni.cpp: vector j holds
// byte j of every block, block i in lane i; D1 is vectors 0-7, D2 8-15,
// most significant byte first.
//
// Each S-box is computed as scripts/camellia_simd_tables.py describes (and
// checks over all inputs): the input goes to a GF(2^4) tower basis, its
// inverse takes four inversions in GF(2^4), and two tables give the output
// from them. The tables are made by that script.
#define VX_INLINE inline __attribute__((always_inline))

using V = v128_t;

constexpr std::uint8_t kInv[16] = {0x10, 0x01, 0x09, 0x0e, 0x0d, 0x0b, 0x07, 0x06,
                                   0x0f, 0x02, 0x0c, 0x05, 0x0a, 0x04, 0x03, 0x08};
constexpr std::uint8_t kDivA[16] = {0x20, 0x02, 0x01, 0x0f, 0x09, 0x05, 0x0e, 0x0c,
                                    0x0d, 0x04, 0x0b, 0x0a, 0x07, 0x08, 0x06, 0x03};
constexpr std::uint8_t kPreLo[16] = {0x27, 0x26, 0x87, 0x86, 0x2a, 0x2b, 0x8a, 0x8b,
                                     0x97, 0x96, 0x37, 0x36, 0x9a, 0x9b, 0x3a, 0x3b};
constexpr std::uint8_t kPreHi[16] = {0x00, 0xba, 0xec, 0x56, 0x72, 0xc8, 0x9e, 0x24,
                                     0x59, 0xe3, 0xb5, 0x0f, 0x2b, 0x91, 0xc7, 0x7d};
constexpr std::uint8_t kPre4Lo[16] = {0x27, 0x87, 0x2a, 0x8a, 0x97, 0x37, 0x9a, 0x3a,
                                      0x9d, 0x3d, 0x90, 0x30, 0x2d, 0x8d, 0x20, 0x80};
constexpr std::uint8_t kPre4Hi[16] = {0x00, 0xec, 0x72, 0x9e, 0x59, 0xb5, 0x2b, 0xc7,
                                      0x01, 0xed, 0x73, 0x9f, 0x58, 0xb4, 0x2a, 0xc6};
constexpr std::uint8_t kOut1Io[16] = {0x00, 0x6e, 0x99, 0xc9, 0x4a, 0x74, 0x50, 0x3e,
                                      0xa7, 0xed, 0x24, 0xbd, 0x1a, 0xd3, 0x83, 0xf7};
constexpr std::uint8_t kOut1Jo[16] = {0x00, 0x59, 0xea, 0x02, 0x9d, 0x2c, 0xe8, 0xb1,
                                      0x5b, 0xc6, 0xc4, 0x2e, 0x75, 0x77, 0x9f, 0xb3};
constexpr std::uint8_t kConst1 = 0x6e;
constexpr std::uint8_t kOut2Io[16] = {0x00, 0xdc, 0x33, 0x93, 0x94, 0xe8, 0xa0, 0x7c,
                                      0x4f, 0xdb, 0x48, 0x7b, 0x34, 0xa7, 0x07, 0xef};
constexpr std::uint8_t kOut2Jo[16] = {0x00, 0xb2, 0xd5, 0x04, 0x3b, 0x58, 0xd1, 0x63,
                                      0xb6, 0x8d, 0x89, 0x5c, 0xea, 0xee, 0x3f, 0x67};
constexpr std::uint8_t kConst2 = 0xdc;
constexpr std::uint8_t kOut3Io[16] = {0x00, 0x37, 0xcc, 0xe4, 0x25, 0x3a, 0x28, 0x1f,
                                      0xd3, 0xf6, 0x12, 0xde, 0x0d, 0xe9, 0xc1, 0xfb};
constexpr std::uint8_t kOut3Jo[16] = {0x00, 0xac, 0x75, 0x01, 0xce, 0x16, 0x74, 0xd8,
                                      0xad, 0x63, 0x62, 0x17, 0xba, 0xbb, 0xcf, 0xd9};
constexpr std::uint8_t kConst3 = 0x37;

// The largest schedule (256-bit keys): 68 words, 272 bytes.
constexpr int kKeyBytes = 272;

VX_INLINE V table(const std::uint8_t* t) { return wasm_v128_load(t); }
VX_INLINE V set1(std::uint8_t b) { return wasm_i8x16_splat(static_cast<std::int8_t>(b)); }
VX_INLINE V bxor(V a, V b) { return wasm_v128_xor(a, b); }
VX_INLINE V look(V t, V index) { return wasm_i8x16_swizzle(t, index); }

struct Box {
    const std::uint8_t* preLo;
    const std::uint8_t* preHi;
    const std::uint8_t* outIo;
    const std::uint8_t* outJo;
    std::uint8_t constant;
};

constexpr Box kS1 = {kPreLo, kPreHi, kOut1Io, kOut1Jo, kConst1};
constexpr Box kS2 = {kPreLo, kPreHi, kOut2Io, kOut2Jo, kConst2};
constexpr Box kS3 = {kPreLo, kPreHi, kOut3Io, kOut3Jo, kConst3};
constexpr Box kS4 = {kPre4Lo, kPre4Hi, kOut1Io, kOut1Jo, kConst1};

VX_INLINE V sbox(V x, const Box& b) {
    const V nibble = set1(0x0f);
    const V u = bxor(look(table(b.preLo), wasm_v128_and(x, nibble)),
                     look(table(b.preHi), wasm_u8x16_shr(x, 4)));
    const V i = wasm_u8x16_shr(u, 4);
    const V k = wasm_v128_and(u, nibble);
    const V inv = table(kInv);
    const V ak = look(table(kDivA), k);
    const V j = bxor(i, k);
    const V iak = bxor(look(inv, i), ak);
    const V jak = bxor(look(inv, j), ak);
    const V io = bxor(look(inv, iak), j);
    const V jo = bxor(look(inv, jak), i);
    return bxor(bxor(look(table(b.outIo), io), look(table(b.outJo), jo)), set1(b.constant));
}

// y ^= F(x, key), key being 8 vectors of broadcast key bytes.
VX_INLINE void feistel(const V* x, const V* key, V* y) {
    const V y1 = sbox(bxor(x[0], key[0]), kS1);
    const V y2 = sbox(bxor(x[1], key[1]), kS2);
    const V y3 = sbox(bxor(x[2], key[2]), kS3);
    const V y4 = sbox(bxor(x[3], key[3]), kS4);
    const V y5 = sbox(bxor(x[4], key[4]), kS2);
    const V y6 = sbox(bxor(x[5], key[5]), kS3);
    const V y7 = sbox(bxor(x[6], key[6]), kS4);
    const V y8 = sbox(bxor(x[7], key[7]), kS1);
    // The P-function, as in the AES-NI path.
    const V s = bxor(bxor(y1, y2), bxor(y3, y4));
    const V a1 = bxor(s, y2);
    const V a2 = bxor(s, y3);
    const V a3 = bxor(s, y4);
    const V a4 = bxor(s, y1);
    const V t = bxor(bxor(y5, y6), bxor(y7, y8));
    const V z1 = bxor(a1, bxor(t, y5));
    const V z2 = bxor(a2, bxor(t, y6));
    const V z3 = bxor(a3, bxor(t, y7));
    const V z4 = bxor(a4, bxor(t, y8));
    y[0] = bxor(y[0], z1);
    y[1] = bxor(y[1], z2);
    y[2] = bxor(y[2], z3);
    y[3] = bxor(y[3], z4);
    y[4] = bxor(y[4], bxor(z1, a4));
    y[5] = bxor(y[5], bxor(z2, a1));
    y[6] = bxor(y[6], bxor(z3, a2));
    y[7] = bxor(y[7], bxor(z4, a3));
}

// rotl(w, 1) of the 32-bit word whose bytes are w[0..3] (most significant
// first), xored into out[0..3].
VX_INLINE void xorRotl1(const V* w, V* out) {
    for (int i = 0; i < 4; ++i) {
        const V carry = wasm_u8x16_shr(w[(i + 1) & 3], 7);
        out[i] = bxor(out[i], wasm_v128_or(wasm_i8x16_add(w[i], w[i]), carry));
    }
}

// FL on D1 with key bytes k[0..7], FL^-1 on D2 with k[8..15].
VX_INLINE void flLayer(const V* k, V* s) {
    V t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = wasm_v128_and(s[i], k[i]);
    }
    xorRotl1(t, s + 4);
    for (int i = 0; i < 4; ++i) {
        s[i] = bxor(s[i], wasm_v128_or(s[4 + i], k[4 + i]));
        s[8 + i] = bxor(s[8 + i], wasm_v128_or(s[12 + i], k[12 + i]));
    }
    for (int i = 0; i < 4; ++i) {
        t[i] = wasm_v128_and(s[8 + i], k[8 + i]);
    }
    xorRotl1(t, s + 12);
}

// A 16 x 16 byte transpose, its own inverse: each pass of interleaves
// rotates the 8-bit (vector, lane) index left by one bit, four passes swap
// them. Out of line: every shuffle carries 16 bytes of lane numbers.
__attribute__((noinline)) void transpose(V* v) {
    for (int pass = 0; pass < 4; ++pass) {
        V t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = wasm_i8x16_shuffle(v[i], v[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                          6, 22, 7, 23);
            t[2 * i + 1] = wasm_i8x16_shuffle(v[i], v[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                              13, 29, 14, 30, 15, 31);
        }
        for (int i = 0; i < 16; ++i) {
            v[i] = t[i];
        }
    }
}

// 16 blocks; `chain` (CBC only) is the ciphertext block before them.
void batch(const V* kb, int groups, const std::uint8_t* in, std::uint8_t* out, V* chain) {
    V c[16], s[16];
    for (int i = 0; i < 16; ++i) {
        // Every ciphertext block is read before anything is stored: `out`
        // may be `in`.
        c[i] = wasm_v128_load(in + 16 * i);
        s[i] = c[i];
    }
    transpose(s);
    for (int j = 0; j < 16; ++j) {
        s[j] = bxor(s[j], kb[j]);
    }
    const V* k = kb + 16;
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
    V o[16];
    for (int j = 0; j < 8; ++j) {
        o[j] = bxor(s[8 + j], k[j]);
        o[8 + j] = bxor(s[j], k[8 + j]);
    }
    transpose(o);
    for (int i = 0; i < 16; ++i) {
        if (chain != nullptr) {
            o[i] = bxor(o[i], i == 0 ? *chain : c[i - 1]);
        }
        wasm_v128_store(out + 16 * i, o[i]);
    }
    if (chain != nullptr) {
        *chain = c[15];
    }
}

// `iv` null: ECB.
std::size_t decrypt(const std::uint32_t* k, int groups, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t blocks, std::uint8_t* iv) {
    if (blocks < kMinBlocks) {
        return 0;
    }
    // Every key byte broadcast to a vector, in schedule order.
    const int keyBytes = 16 * (2 + groups * 3 + (groups - 1));
    V kb[kKeyBytes];
    for (int i = 0; i < keyBytes; ++i) {
        kb[i] = set1(static_cast<std::uint8_t>(k[i / 4] >> (24 - 8 * (i % 4))));
    }
    V chain = iv != nullptr ? wasm_v128_load(iv) : wasm_i64x2_splat(0);
    std::size_t done = 0;
    for (; blocks - done >= kMinBlocks; done += kMinBlocks) {
        batch(kb, groups, in + 16 * done, out + 16 * done, iv != nullptr ? &chain : nullptr);
    }
    if (iv != nullptr) {
        wasm_v128_store(iv, chain);
    }
    wipeMemory(kb, sizeof kb);  // the subkeys, spread out
    return done;
}

#undef VX_INLINE

bool always() { return true; }

}  // namespace

const Kernel kSimd = {
    KernelId::Simd,
    "wasm SIMD",
    kMinBlocks,
    always,
    [](const std::uint32_t* k, int groups, const std::uint8_t* in, std::uint8_t* out,
       std::size_t blocks) { return decrypt(k, groups, in, out, blocks, nullptr); },
    decrypt,
};

}  // namespace otf::camellia_kernels
