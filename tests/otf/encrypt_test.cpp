#include "otf/encrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "test_util.h"

namespace otf {
namespace {

using test::Bytes;
using test::fromHex;

const char* const kRfcKey256 = "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff";
const char* const kRfcPlain = "0123456789abcdeffedcba9876543210";
const char* const kRfcCipher256 = "9acc237dff16d76c20ef7c919e3a7509";

Bytes encryptWith(EncryptCamellia& s, Bytes data) {
    std::uint8_t* result = nullptr;
    const std::int32_t n = s.encrypt(data.data(), static_cast<std::int32_t>(data.size()), result);
    if (n < 0) {
        return {};
    }
    return Bytes(result, result + n);
}

// Key bytes as the password derivation must produce them, through the
// plain block cipher: an outside computation of the expected ciphertext.
Bytes blockUnderKey(const Bytes& key32, const Bytes& block) {
    Camellia c;
    c.setKey(key32.data(), 256);
    Bytes out(16);
    c.encryptBlock(block.data(), out.data());
    return out;
}

TEST(EncryptCamellia, ConstructsWithItsFixedParameters) {
    EncryptCamellia s;
    EXPECT_EQ(s.typeId, 1);
    EXPECT_EQ(s.chaining, 1);
    EXPECT_EQ(s.keyBits, 256);
    EXPECT_EQ(s.blockBits, 128);
    EXPECT_EQ(s.blockBytes(), 16);
    EXPECT_TRUE(s.password().empty());
    EXPECT_EQ(0, std::memcmp(s.iv, s.initialIv, 16));
}

TEST(EncryptCamellia, RfcVectorThroughPassword) {
    const Bytes key = fromHex(kRfcKey256);
    EncryptCamellia s;
    s.setPassword(test::passwordForKey(key));
    const Bytes cipher = encryptWith(s, fromHex(kRfcPlain));
    ASSERT_EQ(cipher.size(), 32u);  // a whole block of padding follows
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), fromHex(kRfcCipher256));
    EXPECT_EQ(Bytes(cipher.begin() + 16, cipher.end()), blockUnderKey(key, Bytes(16, 0x10)));

    EncryptCamellia d;
    d.setPassword(test::passwordForKey(key));
    Bytes in = cipher;
    std::uint8_t* result = nullptr;
    ASSERT_EQ(d.decrypt(in.data(), 32, result), 16);
    EXPECT_EQ(Bytes(result, result + 16), fromHex(kRfcPlain));
}

struct KeyCase {
    const char* name;
    std::u16string password;
    Bytes key;  // the 32 key bytes the password must give
};

// N bytes of the UTF-16LE text for N code units, zero-filled.
const KeyCase kKeyCases[] = {
    {"empty", u"", Bytes(32, 0)},
    {"one_char", u"a", fromHex("61")},
    {"two_chars", u"ab", fromHex("6100")},
    {"three_chars", u"abc", fromHex("610062")},
    {"five_chars", u"abcde", fromHex("6100620063")},
    {"six_chars", u"abcdef", fromHex("610062006300")},
    {"japanese", u"パスワード", fromHex("d130b930ef")},
    {"high_bytes", u"\u1234\uabcd", fromHex("3412")},  // 2 units, 2 bytes
};

class PasswordKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PasswordKey, UsesTheFirstNBytesOfUtf16le) {
    const KeyCase& c = GetParam();
    Bytes key = c.key;
    key.resize(32, 0);
    EncryptCamellia s;
    s.setPassword(c.password);
    EXPECT_EQ(s.password(), c.password);
    const Bytes block = fromHex(kRfcPlain);
    const Bytes cipher = encryptWith(s, block);
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), blockUnderKey(key, block));
}

INSTANTIATE_TEST_SUITE_P(Derivation, PasswordKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SameKeyCase {
    std::u16string a;
    std::u16string b;
    bool same;
};

TEST(EncryptCamellia, PasswordsThatShareTheirKeyBytesShareTheKey) {
    const std::u16string long16 = u"0123456789abcdef";
    const SameKeyCase cases[] = {
        {u"abc", u"abXY", true},      // 61 00 62 | 61 00 62 00
        {u"abc", u"abd", true},       // the third character never reaches the key
        {u"a", u"aZ", true},          // 61 | 61 00
        {u"ab", u"ac", true},         // 61 00 | 61 00
        {u"abcde", u"abcxy", true},   // 61 00 62 00 63
        {u"abcde", u"abdde", false},  // ... 63 | ... 64
        {u"ab", u"bb", false},
        {u"abcd", u"abce", true},  // 61 00 62 00
        {long16 + long16, long16 + long16 + u"tail", true},
        {long16 + long16, long16 + u"fedcba9876543210", true},  // only 16 characters count
        {long16 + long16, u"1" + long16.substr(1) + long16, false},
    };
    const Bytes block = fromHex(kRfcPlain);
    for (const auto& c : cases) {
        EncryptCamellia sa;
        EncryptCamellia sb;
        sa.setPassword(c.a);
        sb.setPassword(c.b);
        EXPECT_EQ(encryptWith(sa, block) == encryptWith(sb, block), c.same)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    }
}

TEST(EncryptCamellia, PasswordLongerThanTheKeyBufferIsSafe) {
    const std::u16string longPassword(1000, u'\u4e00');
    EncryptCamellia s;
    s.setPassword(longPassword);
    EXPECT_EQ(s.password(), longPassword);
    Bytes key;
    for (int i = 0; i < 16; ++i) {
        key.push_back(0x00);
        key.push_back(0x4e);
    }
    const Bytes block = fromHex(kRfcPlain);
    const Bytes cipher = encryptWith(s, block);
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), blockUnderKey(key, block));
}

struct SizeCase {
    std::int32_t size;
    std::int32_t encrypted;  // -1: refused
};

TEST(EncryptCamellia, PadsEveryUnitAndRoundTrips) {
    const SizeCase cases[] = {{0, 16},        {1, 16},        {6, 16},        {15, 16},
                              {16, 32},       {17, 32},       {31, 32},       {32767, 32768},
                              {65503, 65504}, {65504, 65520}, {65519, 65520}, {65520, -1},
                              {70000, -1},    {-1, -1}};
    std::mt19937 rng(11);
    for (std::uint8_t chaining : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " chaining " << int(chaining));
            EncryptCamellia e;
            e.chaining = chaining;
            e.setPassword(u"secret");
            Bytes data = test::randomBytes(rng, c.size > 0 ? c.size : 1);
            std::uint8_t* result = nullptr;
            const std::int32_t n = e.encrypt(data.data(), c.size, result);
            ASSERT_EQ(n, c.encrypted);
            if (n < 0) {
                continue;
            }
            Bytes cipher(result, result + n);

            EncryptCamellia d;
            d.chaining = chaining;
            d.setPassword(u"secret");
            std::memcpy(d.iv, e.initialIv, 16);
            ASSERT_EQ(d.decrypt(cipher.data(), n, result), c.size);
            EXPECT_EQ(0, std::memcmp(result, data.data(), static_cast<std::size_t>(c.size)));
            // PKCS#7: the padding bytes all hold their count.
            const std::uint8_t pad = static_cast<std::uint8_t>(n - c.size);
            for (std::int32_t i = c.size; i < n; ++i) {
                ASSERT_EQ(result[i], pad);
            }
        }
    }
}

TEST(EncryptCamellia, SixBytesGiveOneBlockAndComeBack) {
    EncryptCamellia e;
    e.setPassword(u"pw");
    Bytes data = {1, 2, 3, 4, 5, 6};
    std::uint8_t* result = nullptr;
    ASSERT_EQ(e.encrypt(data.data(), 6, result), 16);
    Bytes cipher(result, result + 16);
    EncryptCamellia d;
    d.setPassword(u"pw");
    ASSERT_EQ(d.decrypt(cipher.data(), 16, result), 6);  // 16 minus 10
    EXPECT_EQ(Bytes(result, result + 6), data);
}

// Before any password there is no key: both directions refuse.
TEST(EncryptCamellia, RefusesWithoutAPassword) {
    EncryptCamellia s;
    Bytes data(32, 0xab);
    std::uint8_t* result = nullptr;
    EXPECT_EQ(s.encrypt(data.data(), 16, result), -1);
    EXPECT_EQ(s.encrypt(data.data(), 0, result), -1);
    EXPECT_EQ(s.decrypt(data.data(), 32, result), -1);
    s.setPassword(u"pw");
    EXPECT_EQ(s.encrypt(data.data(), 16, result), 32);
}

TEST(EncryptCamellia, DecryptRefusesPartialBlocks) {
    EncryptCamellia d;
    d.setPassword(u"pw");
    Bytes data(64, 0xab);
    for (std::int32_t size : {0, -16, 1, 15, 17, 33, 63}) {
        std::uint8_t* result = nullptr;
        EXPECT_EQ(d.decrypt(data.data(), size, result), -1) << size;
    }
    std::uint8_t* result = nullptr;
    EXPECT_EQ(d.decrypt(nullptr, 16, result), -1);
}

TEST(EncryptCamellia, WrongPasswordGivesAnArbitraryCountWithoutFailing) {
    EncryptCamellia e;
    e.setPassword(u"right");
    Bytes data(100, 'q');
    const Bytes cipher = encryptWith(e, data);
    for (const char16_t* wrong : {u"wrong", u"Right", u"r", u"another password"}) {
        EncryptCamellia d;
        d.setPassword(wrong);
        Bytes in = cipher;
        std::uint8_t* result = nullptr;
        const std::int32_t n = d.decrypt(in.data(), static_cast<std::int32_t>(in.size()), result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(n, static_cast<std::int32_t>(in.size()) - result[in.size() - 1]);
        EXPECT_NE(Bytes(result, result + 16), Bytes(data.begin(), data.begin() + 16));
    }
}

TEST(EncryptCamellia, EcbRepeatsEqualBlocksCbcDoesNot) {
    Bytes data(32, 0x42);  // two equal blocks
    EncryptCamellia ecb;
    ecb.setPassword(u"pw");
    const Bytes a = encryptWith(ecb, data);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, a.begin() + 16));

    EncryptCamellia cbc;
    cbc.chaining = 2;
    cbc.setPassword(u"pw");
    const Bytes b = encryptWith(cbc, data);
    EXPECT_FALSE(std::equal(b.begin(), b.begin() + 16, b.begin() + 16));
    // The first CBC block is E(P1 ^ IV); iv now holds the last ciphertext block.
    Bytes x(16);
    for (int i = 0; i < 16; ++i) {
        x[i] = data[i] ^ cbc.initialIv[i];
    }
    Bytes key(32, 0);
    key[0] = 'p';
    key[1] = 0;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), blockUnderKey(key, x));
    EXPECT_EQ(0, std::memcmp(cbc.iv, &b[b.size() - 16], 16));
    EXPECT_NE(0, std::memcmp(cbc.initialIv, cbc.iv, 16));
}

TEST(EncryptCamellia, CbcChainsAcrossUnitsInOrder) {
    std::mt19937 rng(3);
    const Bytes unitA = test::randomBytes(rng, 100);
    const Bytes unitB = test::randomBytes(rng, 80);
    EncryptCamellia e;
    e.chaining = 2;
    e.setPassword(u"chain");
    const Bytes cipherA = encryptWith(e, unitA);
    const Bytes cipherB = encryptWith(e, unitB);

    auto decryptor = [&] {
        auto d = std::make_unique<EncryptCamellia>();
        d->chaining = 2;
        d->setPassword(u"chain");
        std::memcpy(d->iv, e.initialIv, 16);
        std::memcpy(d->initialIv, e.initialIv, 16);
        return d;
    };
    auto decrypt = [](EncryptCamellia& d, Bytes in) {
        std::uint8_t* result = nullptr;
        const std::int32_t n = d.decrypt(in.data(), static_cast<std::int32_t>(in.size()), result);
        return Bytes(result, result + std::max<std::int32_t>(n, 0));
    };

    auto inOrder = decryptor();
    EXPECT_EQ(decrypt(*inOrder, cipherA), unitA);
    EXPECT_EQ(decrypt(*inOrder, cipherB), unitB);

    // B first: its first block chains on the wrong value; the rest recovers.
    auto outOfOrder = decryptor();
    Bytes in = cipherB;
    std::uint8_t* result = nullptr;
    outOfOrder->decrypt(in.data(), static_cast<std::int32_t>(in.size()), result);
    EXPECT_NE(Bytes(result, result + 16), Bytes(unitB.begin(), unitB.begin() + 16));
    EXPECT_EQ(Bytes(result + 16, result + 80), Bytes(unitB.begin() + 16, unitB.end()));

    // A unit decodes alone given the chaining value before it.
    EncryptCamellia alone;
    alone.chaining = 2;
    alone.setPassword(u"chain");
    std::memcpy(alone.iv, &cipherA[cipherA.size() - 16], 16);
    EXPECT_EQ(decrypt(alone, cipherB), unitB);
}

TEST(EncryptCamellia, GeneratedIvsAreUniformlyIn1To127) {
    std::set<int> seen;
    std::set<Bytes> ivs;
    for (int i = 0; i < 2000; ++i) {
        EncryptCamellia s;
        for (int j = 0; j < 16; ++j) {
            ASSERT_GE(s.initialIv[j], 1);
            ASSERT_LE(s.initialIv[j], 127);
            ASSERT_EQ(s.iv[j], s.initialIv[j]);
            seen.insert(s.initialIv[j]);
        }
        ivs.insert(Bytes(s.initialIv, s.initialIv + 16));
    }
    EXPECT_EQ(seen.size(), 127u);  // 32000 draws miss a value with negligible chance
    EXPECT_EQ(ivs.size(), 2000u);  // no repeats, even within one second

    EncryptCamellia s;
    const Bytes before(s.initialIv, s.initialIv + 16);
    s.generateIv();
    EXPECT_NE(Bytes(s.initialIv, s.initialIv + 16), before);
    EXPECT_EQ(0, std::memcmp(s.iv, s.initialIv, 16));
}

}  // namespace
}  // namespace otf
