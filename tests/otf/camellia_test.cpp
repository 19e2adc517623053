#include "otf/camellia.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_util.h"

namespace otf {
namespace {

using test::Bytes;
using test::fromHex;

struct KnownAnswer {
    const char* name;
    int keyBits;
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

// RFC 3713, Appendix A.
const KnownAnswer kRfcVectors[] = {
    {"key128", 128, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
     "67673138549669730857065648eabe43"},
    {"key192", 192, "0123456789abcdeffedcba98765432100011223344556677",
     "0123456789abcdeffedcba9876543210", "b4993401b3e996f84ee5cee7d79b09b9"},
    {"key256", 256, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
};

class CamelliaKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(CamelliaKnownAnswer, EncryptsAndDecryptsTheRfcBlock) {
    const KnownAnswer& v = GetParam();
    const Bytes key = fromHex(v.key);
    const Bytes plain = fromHex(v.plaintext);
    const Bytes cipher = fromHex(v.ciphertext);
    ASSERT_EQ(key.size() * 8, static_cast<std::size_t>(v.keyBits));

    Camellia c;
    ASSERT_TRUE(c.setKey(key.data(), v.keyBits));
    EXPECT_EQ(c.keyBits(), v.keyBits);

    Bytes out(16);
    c.encryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, cipher);
    c.decryptBlock(cipher.data(), out.data());
    EXPECT_EQ(out, plain);

    // In place, both ways.
    Bytes buffer = plain;
    c.encryptBlock(buffer.data(), buffer.data());
    EXPECT_EQ(buffer, cipher);
    c.decryptBlock(buffer.data(), buffer.data());
    EXPECT_EQ(buffer, plain);
}

INSTANTIATE_TEST_SUITE_P(Rfc3713, CamelliaKnownAnswer, ::testing::ValuesIn(kRfcVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Camellia, RefusesOtherKeySizes) {
    const Bytes key(64, 0x5a);
    for (int bits : {0, 64, 127, 160, 257, 512}) {
        Camellia c;
        EXPECT_FALSE(c.setKey(key.data(), bits)) << bits;
        EXPECT_EQ(c.keyBits(), 0) << bits;
    }
    Camellia c;
    EXPECT_FALSE(c.setKey(nullptr, 256));
}

// No key, or a key that a failed setKey took away: every operation refuses
// and leaves its output and chaining value alone (no all-zero subkeys).
TEST(Camellia, WithoutAKeyEveryOperationRefuses) {
    const Bytes key(32, 0x5a);
    Camellia fresh;
    Camellia dropped;
    ASSERT_TRUE(dropped.setKey(key.data(), 256));
    ASSERT_FALSE(dropped.setKey(key.data(), 100));
    for (Camellia* c : {&fresh, &dropped}) {
        EXPECT_FALSE(c->hasKey());
        const Bytes plain(32, 0x11);
        Bytes out(32, 0xee);
        Bytes iv(16, 0x77);
        EXPECT_FALSE(c->encryptBlock(plain.data(), out.data()));
        EXPECT_FALSE(c->decryptBlock(plain.data(), out.data()));
        EXPECT_FALSE(c->encryptEcb(plain.data(), out.data(), 2));
        EXPECT_FALSE(c->decryptEcb(plain.data(), out.data(), 2));
        EXPECT_FALSE(c->encryptCbc(plain.data(), out.data(), 2, iv.data()));
        EXPECT_FALSE(c->decryptCbc(plain.data(), out.data(), 2, iv.data()));
        EXPECT_EQ(out, Bytes(32, 0xee));
        EXPECT_EQ(iv, Bytes(16, 0x77));
    }
}

// The multi-block routines (which work on pairs of blocks) must agree with
// the single-block routine for every count and in place.
TEST(Camellia, MultiBlockRoutinesMatchSingleBlocks) {
    std::mt19937 rng(7);
    for (int keyBits : {128, 192, 256}) {
        Camellia c;
        const Bytes key = test::randomBytes(rng, 32);
        ASSERT_TRUE(c.setKey(key.data(), keyBits));
        for (std::size_t blocks = 0; blocks <= 5; ++blocks) {
            SCOPED_TRACE(testing::Message() << keyBits << " bits, " << blocks << " blocks");
            const Bytes plain = test::randomBytes(rng, blocks * 16);
            const Bytes iv = test::randomBytes(rng, 16);

            Bytes ecbExpected(plain.size());
            Bytes cbcExpected(plain.size());
            Bytes chain = iv;
            for (std::size_t b = 0; b < blocks; ++b) {
                c.encryptBlock(&plain[b * 16], &ecbExpected[b * 16]);
                std::uint8_t x[16];
                for (int j = 0; j < 16; ++j) {
                    x[j] = plain[b * 16 + j] ^ chain[j];
                }
                c.encryptBlock(x, &cbcExpected[b * 16]);
                chain.assign(&cbcExpected[b * 16], &cbcExpected[b * 16] + 16);
            }

            Bytes buffer = plain;
            c.encryptEcb(buffer.data(), buffer.data(), blocks);
            EXPECT_EQ(buffer, ecbExpected);
            c.decryptEcb(buffer.data(), buffer.data(), blocks);
            EXPECT_EQ(buffer, plain);

            Bytes ivWork = iv;
            buffer = plain;
            c.encryptCbc(buffer.data(), buffer.data(), blocks, ivWork.data());
            EXPECT_EQ(buffer, cbcExpected);
            EXPECT_EQ(ivWork, chain);

            ivWork = iv;
            c.decryptCbc(buffer.data(), buffer.data(), blocks, ivWork.data());
            EXPECT_EQ(buffer, plain);
            EXPECT_EQ(ivWork, chain);
        }
    }
}

}  // namespace
}  // namespace otf
