#include "otf/camellia.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "otf/camellia_kernels.h"
#include "platform/secret.h"

// The rounds must sit in the caller's loop with the state in registers;
// GCC's size heuristics would otherwise make some of them calls.
#if defined(__GNUC__)
#define VALLIX_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define VALLIX_INLINE __forceinline
#else
#define VALLIX_INLINE inline
#endif

namespace otf {
namespace {

// s1 of the cipher; s2, s3 and s4 are rotations of it.
constexpr std::uint8_t kSbox1[256] = {
    112, 130, 44,  236, 179, 39,  192, 229, 228, 133, 87,  53,  234, 12,  174, 65,  35,  239, 107,
    147, 69,  25,  165, 33,  237, 14,  79,  78,  29,  101, 146, 189, 134, 184, 175, 143, 124, 235,
    31,  206, 62,  48,  220, 95,  94,  197, 11,  26,  166, 225, 57,  202, 213, 71,  93,  61,  217,
    1,   90,  214, 81,  86,  108, 77,  139, 13,  154, 102, 251, 204, 176, 45,  116, 18,  43,  32,
    240, 177, 132, 153, 223, 76,  203, 194, 52,  126, 118, 5,   109, 183, 169, 49,  209, 23,  4,
    215, 20,  88,  58,  97,  222, 27,  17,  28,  50,  15,  156, 22,  83,  24,  242, 34,  254, 68,
    207, 178, 195, 181, 122, 145, 36,  8,   232, 168, 96,  252, 105, 80,  170, 208, 160, 125, 161,
    137, 98,  151, 84,  91,  30,  149, 224, 255, 100, 210, 16,  196, 0,   72,  163, 247, 117, 219,
    138, 3,   230, 218, 9,   63,  221, 148, 135, 92,  131, 2,   205, 74,  144, 51,  115, 103, 246,
    243, 157, 127, 191, 226, 82,  155, 216, 38,  200, 55,  198, 59,  129, 150, 111, 75,  19,  190,
    99,  46,  233, 121, 167, 140, 159, 110, 188, 142, 41,  245, 249, 182, 47,  253, 180, 89,  120,
    152, 6,   106, 231, 70,  113, 186, 212, 37,  171, 66,  136, 162, 141, 250, 114, 7,   185, 85,
    248, 238, 172, 10,  54,  73,  42,  104, 60,  56,  241, 164, 64,  40,  211, 123, 187, 201, 67,
    193, 21,  227, 173, 244, 119, 199, 128, 158,
};

constexpr std::uint8_t rotl8(unsigned v, int n) {
    return static_cast<std::uint8_t>(((v << n) | (v >> (8 - n))) & 0xff);
}

// The S-boxes merged with the P-function. With the F input split into bytes
// t1..t8, the P output's upper half is a ^ b and its lower half
// a ^ b ^ ror8(a), where a = sp1110[t1] ^ sp0222[t2] ^ sp3033[t3] ^ sp4404[t4]
// and b = sp0222[t5] ^ sp3033[t6] ^ sp4404[t7] ^ sp1110[t8]. The digit
// pattern of each name says which output bytes receive the S-box value.
struct SpTables {
    std::uint32_t sp1110[256];
    std::uint32_t sp0222[256];
    std::uint32_t sp3033[256];
    std::uint32_t sp4404[256];
};

constexpr SpTables makeSpTables() {
    SpTables t{};
    for (unsigned x = 0; x < 256; ++x) {
        const std::uint32_t s1 = kSbox1[x];
        const std::uint32_t s2 = rotl8(kSbox1[x], 1);
        const std::uint32_t s3 = rotl8(kSbox1[x], 7);
        const std::uint32_t s4 = kSbox1[rotl8(x, 1)];
        t.sp1110[x] = s1 * 0x01010100u;
        t.sp0222[x] = s2 * 0x00010101u;
        t.sp3033[x] = s3 * 0x01000101u;
        t.sp4404[x] = s4 * 0x01010001u;
    }
    return t;
}

alignas(64) constexpr SpTables kSp = makeSpTables();

constexpr std::uint64_t kSigma[6] = {
    0xA09E667F3BCC908Bull, 0xB67AE8584CAA73B2ull, 0xC6EF372FE94F82BEull,
    0x54FF53A5F1D36F1Cull, 0x10E527FADE682D1Dull, 0xB05688C2B3E6C1FDull,
};

inline std::uint32_t rotl32(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Word access through memcpy and a byte swap where the compiler has one:
// byte by byte, GCC spills the stores of the unrolled loops to the stack.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline std::uint32_t loadBe32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
#else
inline std::uint32_t loadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
#endif

// y ^= F(x, k) on 32-bit halves.
inline void feistel(std::uint32_t xh, std::uint32_t xl, const std::uint32_t* k, std::uint32_t& yh,
                    std::uint32_t& yl) {
    const std::uint32_t u = xh ^ k[0];
    const std::uint32_t v = xl ^ k[1];
    const std::uint32_t a = kSp.sp1110[u >> 24] ^ kSp.sp0222[(u >> 16) & 0xff] ^
                            kSp.sp3033[(u >> 8) & 0xff] ^ kSp.sp4404[u & 0xff];
    const std::uint32_t b = kSp.sp0222[v >> 24] ^ kSp.sp3033[(v >> 16) & 0xff] ^
                            kSp.sp4404[(v >> 8) & 0xff] ^ kSp.sp1110[v & 0xff];
    const std::uint32_t z = a ^ b;
    yh ^= z;
    yl ^= z ^ ((a >> 8) | (a << 24));
}

std::uint64_t feistel64(std::uint64_t x, std::uint64_t key) {
    const std::uint32_t k[2] = {static_cast<std::uint32_t>(key >> 32),
                                static_cast<std::uint32_t>(key)};
    std::uint32_t yh = 0;
    std::uint32_t yl = 0;
    feistel(static_cast<std::uint32_t>(x >> 32), static_cast<std::uint32_t>(x), k, yh, yl);
    return (std::uint64_t{yh} << 32) | yl;
}

struct Block {
    std::uint32_t w[4];
};

inline Block loadBlock(const std::uint8_t* p) {
    return {{loadBe32(p), loadBe32(p + 4), loadBe32(p + 8), loadBe32(p + 12)}};
}

inline void storeBlock(std::uint8_t* p, const Block& b) {
    storeBe32(p, b.w[0]);
    storeBe32(p + 4, b.w[1]);
    storeBe32(p + 8, b.w[2]);
    storeBe32(p + 12, b.w[3]);
}

// One round of the single-block path. (uh, ul) holds this round's F input
// with its subkey already mixed in; y ^= F. The next subkey (nh, nl) is
// mixed into y ahead of time, so the next input is one xor after F: a
// serial CBC chain waits on every round, and this keeps the key load and
// its xor off that wait.
VALLIX_INLINE void keyedRound(std::uint32_t& uh, std::uint32_t& ul, std::uint32_t& yh,
                              std::uint32_t& yl, std::uint32_t nh, std::uint32_t nl) {
    const std::uint32_t a = (kSp.sp1110[uh >> 24] ^ kSp.sp0222[(uh >> 16) & 0xff]) ^
                            (kSp.sp3033[(uh >> 8) & 0xff] ^ kSp.sp4404[uh & 0xff]);
    const std::uint32_t b = (kSp.sp0222[ul >> 24] ^ kSp.sp3033[(ul >> 16) & 0xff]) ^
                            (kSp.sp4404[(ul >> 8) & 0xff] ^ kSp.sp1110[ul & 0xff]);
    const std::uint32_t z = a ^ b;
    const std::uint32_t w = z ^ ((a >> 8) | (a << 24));
    uh = (yh ^ nh) ^ z;
    ul = (yl ^ nl) ^ w;
    yh ^= z;
    yl ^= w;
}

struct State {
    std::uint32_t d1h, d1l, d2h, d2l;
};

// Six rounds from `k` (12 words); (uh, ul) = D1 ^ k[0..1] on entry.
VALLIX_INLINE void keyedGroup(const std::uint32_t* k, State& s, std::uint32_t uh,
                              std::uint32_t ul) {
    keyedRound(uh, ul, s.d2h, s.d2l, k[2], k[3]);
    keyedRound(uh, ul, s.d1h, s.d1l, k[4], k[5]);
    keyedRound(uh, ul, s.d2h, s.d2l, k[6], k[7]);
    keyedRound(uh, ul, s.d1h, s.d1l, k[8], k[9]);
    keyedRound(uh, ul, s.d2h, s.d2l, k[10], k[11]);
    keyedRound(uh, ul, s.d1h, s.d1l, 0, 0);
}

// FL on D1, FL^-1 on D2, with subkeys k[0..3]; (uh, ul) gets the next
// group's keyed input (D1 ^ k[4..5]), the key again mixed in ahead of time.
VALLIX_INLINE void flLayer(const std::uint32_t* k, State& s, std::uint32_t& uh, std::uint32_t& ul) {
    const std::uint32_t hk = s.d1h ^ k[4];
    const std::uint32_t lk = s.d1l ^ k[5];
    const std::uint32_t t = rotl32(s.d1h & k[0], 1);
    s.d1l ^= t;
    ul = lk ^ t;
    const std::uint32_t o = s.d1l | k[1];
    s.d1h ^= o;
    uh = hk ^ o;
    s.d2h ^= s.d2l | k[3];
    s.d2l ^= rotl32(s.d2h & k[2], 1);
}

// The data randomizing part over one block of big-endian words, with the
// subkeys laid out as in Camellia::enc_ (or dec_ for the inverse). Written
// out group by group: the loop form leaves a branch and a pointer update
// on the serial path of CBC encryption.
// (uh, ul) = D1 ^ k[4..5] on entry.
template <int Groups>
VALLIX_INLINE State cryptState(const std::uint32_t* k, State s, std::uint32_t uh,
                               std::uint32_t ul) {
    keyedGroup(k + 4, s, uh, ul);
    flLayer(k + 16, s, uh, ul);
    keyedGroup(k + 20, s, uh, ul);
    flLayer(k + 32, s, uh, ul);
    keyedGroup(k + 36, s, uh, ul);
    if constexpr (Groups == 4) {
        flLayer(k + 48, s, uh, ul);
        keyedGroup(k + 52, s, uh, ul);
    }
    k += 4 + Groups * 12 + (Groups - 1) * 4;
    return {s.d2h ^ k[0], s.d2l ^ k[1], s.d1h ^ k[2], s.d1l ^ k[3]};
}

template <int Groups>
VALLIX_INLINE Block crypt(const std::uint32_t* k, Block in) {
    const std::uint32_t d1h = in.w[0] ^ k[0];
    const std::uint32_t d1l = in.w[1] ^ k[1];
    const State s =
        cryptState<Groups>(k, {d1h, d1l, in.w[2] ^ k[2], in.w[3] ^ k[3]}, d1h ^ k[4], d1l ^ k[5]);
    return {{s.d1h, s.d1l, s.d2h, s.d2l}};
}

// Two independent blocks at once keep more table loads in flight.
template <int Groups>
inline void crypt2(const std::uint32_t* k, Block& x, Block& y) {
    std::uint32_t a1h = x.w[0] ^ k[0], a1l = x.w[1] ^ k[1], a2h = x.w[2] ^ k[2],
                  a2l = x.w[3] ^ k[3];
    std::uint32_t b1h = y.w[0] ^ k[0], b1l = y.w[1] ^ k[1], b2h = y.w[2] ^ k[2],
                  b2l = y.w[3] ^ k[3];
    k += 4;
    for (int g = 0; g < Groups; ++g) {
        if (g > 0) {
            a1l ^= rotl32(a1h & k[0], 1);
            b1l ^= rotl32(b1h & k[0], 1);
            a1h ^= a1l | k[1];
            b1h ^= b1l | k[1];
            a2h ^= a2l | k[3];
            b2h ^= b2l | k[3];
            a2l ^= rotl32(a2h & k[2], 1);
            b2l ^= rotl32(b2h & k[2], 1);
            k += 4;
        }
        for (int r = 0; r < 12; r += 4) {
            feistel(a1h, a1l, k + r, a2h, a2l);
            feistel(b1h, b1l, k + r, b2h, b2l);
            feistel(a2h, a2l, k + r + 2, a1h, a1l);
            feistel(b2h, b2l, k + r + 2, b1h, b1l);
        }
        k += 12;
    }
    x = {{a2h ^ k[0], a2l ^ k[1], a1h ^ k[2], a1l ^ k[3]}};
    y = {{b2h ^ k[0], b2l ^ k[1], b1h ^ k[2], b1l ^ k[3]}};
}

template <int Groups>
void ecb(const std::uint32_t* k, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
        Block x = loadBlock(in);
        Block y = loadBlock(in + 16);
        crypt2<Groups>(k, x, y);
        storeBlock(out, x);
        storeBlock(out + 16, y);
    }
    if (blocks == 1) {
        storeBlock(out, crypt<Groups>(k, loadBlock(in)));
    }
}

// The chaining value stays in four scalars: the block helpers' arrays
// invite the vectoriser, and every trip between vector and general
// registers would sit on the chain, which no block can start before.
template <int Groups>
void cbcEncrypt(const std::uint32_t* k, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks, std::uint8_t* iv) {
    State c{loadBe32(iv), loadBe32(iv + 4), loadBe32(iv + 8), loadBe32(iv + 12)};
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        // Plaintext and the first whitening key first: neither waits on
        // the previous block.
        const std::uint32_t p0 = loadBe32(in) ^ k[0];
        const std::uint32_t p1 = loadBe32(in + 4) ^ k[1];
        const std::uint32_t p2 = loadBe32(in + 8) ^ k[2];
        const std::uint32_t p3 = loadBe32(in + 12) ^ k[3];
        c = cryptState<Groups>(k, {c.d1h ^ p0, c.d1l ^ p1, c.d2h ^ p2, c.d2l ^ p3},
                               c.d1h ^ (p0 ^ k[4]), c.d1l ^ (p1 ^ k[5]));
        storeBe32(out, c.d1h);
        storeBe32(out + 4, c.d1l);
        storeBe32(out + 8, c.d2h);
        storeBe32(out + 12, c.d2l);
    }
    storeBe32(iv, c.d1h);
    storeBe32(iv + 4, c.d1l);
    storeBe32(iv + 8, c.d2h);
    storeBe32(iv + 12, c.d2l);
}

template <int Groups>
void cbcDecrypt(const std::uint32_t* k, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks, std::uint8_t* iv) {
    Block chain = loadBlock(iv);
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
        const Block c1 = loadBlock(in);  // read before `out` may overwrite it
        const Block c2 = loadBlock(in + 16);
        Block p1 = c1;
        Block p2 = c2;
        crypt2<Groups>(k, p1, p2);
        for (int j = 0; j < 4; ++j) {
            p1.w[j] ^= chain.w[j];
            p2.w[j] ^= c1.w[j];
        }
        storeBlock(out, p1);
        storeBlock(out + 16, p2);
        chain = c2;
    }
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        const Block c = loadBlock(in);
        Block p = crypt<Groups>(k, c);
        for (int j = 0; j < 4; ++j) {
            p.w[j] ^= chain.w[j];
        }
        storeBlock(out, p);
        chain = c;
    }
    storeBlock(iv, chain);
}

struct U128 {
    std::uint64_t hi;
    std::uint64_t lo;
};

U128 rotl128(U128 v, int n) {
    if (n >= 64) {
        v = {v.lo, v.hi};
        n -= 64;
    }
    if (n == 0) {
        return v;
    }
    return {(v.hi << n) | (v.lo >> (64 - n)), (v.lo << n) | (v.hi >> (64 - n))};
}

U128 loadU128(const std::uint8_t* p) {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    for (int i = 0; i < 8; ++i) {
        hi = (hi << 8) | p[i];
        lo = (lo << 8) | p[8 + i];
    }
    return {hi, lo};
}

enum Source : std::uint8_t { L, R, A, B };

// Where each subkey comes from: (source, rotation, upper half?), in the
// order the encryption rounds use them.
struct Cut {
    Source source;
    std::uint8_t rotation;
    bool upper;
};

constexpr Cut kSchedule128[26] = {
    {L, 0, true},   {L, 0, false},                                   // kw1 kw2
    {A, 0, true},   {A, 0, false},   {L, 15, true}, {L, 15, false},  // k1-k4
    {A, 15, true},  {A, 15, false},                                  // k5 k6
    {A, 30, true},  {A, 30, false},                                  // ke1 ke2
    {L, 45, true},  {L, 45, false},  {A, 45, true}, {L, 60, false},  // k7-k10
    {A, 60, true},  {A, 60, false},                                  // k11 k12
    {L, 77, true},  {L, 77, false},                                  // ke3 ke4
    {L, 94, true},  {L, 94, false},  {A, 94, true}, {A, 94, false},  // k13-k16
    {L, 111, true}, {L, 111, false},                                 // k17 k18
    {A, 111, true}, {A, 111, false},                                 // kw3 kw4
};

constexpr Cut kSchedule256[34] = {
    {L, 0, true},   {L, 0, false},                                   // kw1 kw2
    {B, 0, true},   {B, 0, false},   {R, 15, true}, {R, 15, false},  // k1-k4
    {A, 15, true},  {A, 15, false},                                  // k5 k6
    {R, 30, true},  {R, 30, false},                                  // ke1 ke2
    {B, 30, true},  {B, 30, false},  {L, 45, true}, {L, 45, false},  // k7-k10
    {A, 45, true},  {A, 45, false},                                  // k11 k12
    {L, 60, true},  {L, 60, false},                                  // ke3 ke4
    {R, 60, true},  {R, 60, false},  {B, 60, true}, {B, 60, false},  // k13-k16
    {L, 77, true},  {L, 77, false},                                  // k17 k18
    {A, 77, true},  {A, 77, false},                                  // ke5 ke6
    {R, 94, true},  {R, 94, false},  {A, 94, true}, {A, 94, false},  // k19-k22
    {L, 111, true}, {L, 111, false},                                 // k23 k24
    {B, 111, true}, {B, 111, false},                                 // kw3 kw4
};

// The leading blocks that fill the batches of the best kernel the CPU
// offers; returns how many were done. `iv` null means ECB.
std::size_t vectorDecrypt(const std::uint32_t* k, int groups, const std::uint8_t* in,
                          std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) {
    const camellia_kernels::Kernel* kernel = camellia_kernels::chosen(blocks);
    if (kernel == nullptr) {
        return 0;
    }
    return iv != nullptr ? kernel->decryptCbc(k, groups, in, out, blocks, iv)
                         : kernel->decryptEcb(k, groups, in, out, blocks);
}

// KA and KB from KL and KR (k[L], k[R]), by the key schedule's Feistel rounds.
void deriveKaKb(U128 k[4]) {
    std::uint64_t d1 = k[L].hi ^ k[R].hi;
    std::uint64_t d2 = k[L].lo ^ k[R].lo;
    d2 ^= feistel64(d1, kSigma[0]);
    d1 ^= feistel64(d2, kSigma[1]);
    d1 ^= k[L].hi;
    d2 ^= k[L].lo;
    d2 ^= feistel64(d1, kSigma[2]);
    d1 ^= feistel64(d2, kSigma[3]);
    k[A] = {d1, d2};
    d1 = k[A].hi ^ k[R].hi;
    d2 = k[A].lo ^ k[R].lo;
    d2 ^= feistel64(d1, kSigma[4]);
    d1 ^= feistel64(d2, kSigma[5]);
    k[B] = {d1, d2};
    wipeMemory(&d1, sizeof d1);
    wipeMemory(&d2, sizeof d2);
}

// The subkeys as 32-bit halves, for encryption and, reversed, for
// decryption: the same network run backwards, except that each whitening
// pair keeps its inner order.
void storeSubkeys(const std::uint64_t* sub, int count, std::uint32_t* enc, std::uint32_t* dec) {
    std::uint64_t inv[Camellia::kMaxSubkeys];
    for (int i = 0; i < count; ++i) {
        inv[i] = sub[count - 1 - i];
    }
    inv[0] = sub[count - 2];
    inv[1] = sub[count - 1];
    inv[count - 2] = sub[0];
    inv[count - 1] = sub[1];
    for (int i = 0; i < count; ++i) {
        enc[2 * i] = static_cast<std::uint32_t>(sub[i] >> 32);
        enc[2 * i + 1] = static_cast<std::uint32_t>(sub[i]);
        dec[2 * i] = static_cast<std::uint32_t>(inv[i] >> 32);
        dec[2 * i + 1] = static_cast<std::uint32_t>(inv[i]);
    }
    wipeMemory(inv, sizeof inv);
}

}  // namespace

Camellia::~Camellia() { clear(); }

void Camellia::clear() {
    wipeMemory(enc_, sizeof enc_);
    wipeMemory(dec_, sizeof dec_);
    wipeMemory(&groups_, sizeof groups_);
    wipeMemory(&keyBits_, sizeof keyBits_);
}

bool Camellia::setKey(const std::uint8_t* key, int keyBits) {
    clear();
    if (key == nullptr || (keyBits != 128 && keyBits != 192 && keyBits != 256)) {
        return false;
    }
    U128 k[4] = {};  // KL, KR, KA, KB
    k[L] = loadU128(key);
    if (keyBits == 192) {
        std::uint64_t right = 0;
        for (int i = 0; i < 8; ++i) {
            right = (right << 8) | key[16 + i];
        }
        k[R] = {right, ~right};
        wipeMemory(&right, sizeof right);
    } else if (keyBits == 256) {
        k[R] = loadU128(key + 16);
    }

    deriveKaKb(k);

    const bool shortKey = keyBits == 128;
    const Cut* cuts = shortKey ? kSchedule128 : kSchedule256;
    const int count = shortKey ? 26 : 34;
    std::uint64_t sub[kMaxSubkeys];
    for (int i = 0; i < count; ++i) {
        const U128 r = rotl128(k[cuts[i].source], cuts[i].rotation);
        sub[i] = cuts[i].upper ? r.hi : r.lo;
    }
    storeSubkeys(sub, count, enc_, dec_);
    // What the schedule left on the stack is the key too.
    wipeMemory(k, sizeof k);
    wipeMemory(sub, sizeof sub);
    groups_ = shortKey ? 3 : 4;
    keyBits_ = keyBits;
    return true;
}

bool Camellia::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    return encryptEcb(in, out, 1);
}

bool Camellia::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    return decryptEcb(in, out, 1);
}

bool Camellia::encryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const {
    if (groups_ == 3) {
        ecb<3>(enc_, in, out, blocks);
    } else if (groups_ == 4) {
        ecb<4>(enc_, in, out, blocks);
    }
    return hasKey();
}

bool Camellia::decryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const {
    if (hasKey()) {
        const std::size_t done = vectorDecrypt(dec_, groups_, in, out, blocks, nullptr);
        in += done * kBlockBytes;
        out += done * kBlockBytes;
        blocks -= done;
    }
    if (groups_ == 3) {
        ecb<3>(dec_, in, out, blocks);
    } else if (groups_ == 4) {
        ecb<4>(dec_, in, out, blocks);
    }
    return hasKey();
}

bool Camellia::encryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                          std::uint8_t* iv) const {
    if (groups_ == 3) {
        cbcEncrypt<3>(enc_, in, out, blocks, iv);
    } else if (groups_ == 4) {
        cbcEncrypt<4>(enc_, in, out, blocks, iv);
    }
    return hasKey();
}

bool Camellia::decryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                          std::uint8_t* iv) const {
    if (hasKey()) {
        const std::size_t done = vectorDecrypt(dec_, groups_, in, out, blocks, iv);
        in += done * kBlockBytes;
        out += done * kBlockBytes;
        blocks -= done;
    }
    if (groups_ == 3) {
        cbcDecrypt<3>(dec_, in, out, blocks, iv);
    } else if (groups_ == 4) {
        cbcDecrypt<4>(dec_, in, out, blocks, iv);
    }
    return hasKey();
}

}  // namespace otf

namespace otf::camellia_kernels {
namespace {

struct Entry {
    const Kernel* kernel;
    bool runs;  // on this CPU
    std::atomic<bool> on{true};
};

// The kernels this build has (VALLIX_CAMELLIA_* from otf/CMakeLists.txt, one
// per kernel file compiled), best first; the null entry ends the table.
Entry* table() {
    static Entry entries[] = {
#if VALLIX_CAMELLIA_GFNI
        {&kGfni, kGfni.cpuRuns()},
#endif
#if VALLIX_CAMELLIA_AESNI
        {&kAesNiAvx2, kAesNiAvx2.cpuRuns()},
        {&kAesNi, kAesNi.cpuRuns()},
#endif
#if VALLIX_CAMELLIA_SIMD
        {&kSimd, kSimd.cpuRuns()},
#endif
        {nullptr, false},
    };
    return entries;
}

Entry* entryOf(KernelId id) {
    for (Entry* e = table(); e->kernel != nullptr; ++e) {
        if (e->kernel->id == id) {
            return e;
        }
    }
    return nullptr;
}

// The benchmarks set VALLIX_CAMELLIA_TABLES to time a program (the Windows
// reader under Wine, for one) on the table code beside its kernel.
bool tablesForced() {
    static const bool forced = std::getenv("VALLIX_CAMELLIA_TABLES") != nullptr;
    return forced;
}

}  // namespace

const Kernel* find(KernelId id) {
    const Entry* e = entryOf(id);
    return e != nullptr && e->runs ? e->kernel : nullptr;
}

bool enabled(KernelId id) {
    const Entry* e = entryOf(id);
    return e != nullptr && e->runs && e->on.load(std::memory_order_relaxed);
}

void setEnabled(KernelId id, bool on) {
    if (Entry* e = entryOf(id)) {
        e->on.store(on, std::memory_order_relaxed);
    }
}

const Kernel* chosen(std::size_t blocks) {
    if (tablesForced()) {
        return nullptr;
    }
    for (const Entry* e = table(); e->kernel != nullptr; ++e) {
        if (blocks >= e->kernel->minBlocks && e->runs && e->on.load(std::memory_order_relaxed)) {
            return e->kernel;
        }
    }
    return nullptr;
}

}  // namespace otf::camellia_kernels
