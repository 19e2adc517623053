#include "otf/camellia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camellia_vectors.h"
#include "otf/camellia_kernels.h"
#include "test_util.h"

namespace otf {
namespace {

using test::Bytes;

using VecCase = test::CamelliaVector;

std::vector<VecCase> readVec(const std::string& path) {
    std::vector<std::string> problems;
    std::vector<VecCase> cases = test::readCamelliaVectors(path, problems);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    return cases;
}

// The decryption paths: the table code, and each kernel of the table.
// Selecting one switches the others off; a kernel this build or CPU lacks
// skips its tests, so the log shows what did not run.
enum class Path { Tables, AesNi, AesNiAvx2, Gfni };

using camellia_kernels::KernelId;

constexpr KernelId kKernels[] = {KernelId::Gfni, KernelId::AesNiAvx2, KernelId::AesNi,
                                 KernelId::Simd};

std::string pathName(const testing::TestParamInfo<Path>& info) {
    switch (info.param) {
        case Path::Tables:
            return "Tables";
        case Path::AesNi:
            return "AesNi";
        case Path::AesNiAvx2:
            return "AesNiAvx2";
        case Path::Gfni:
            return "Gfni";
    }
    return "Unknown";
}

class CamelliaPath : public testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        const Path path = GetParam();
        if (path != Path::Tables && camellia_kernels::find(kernelOf(path)) == nullptr) {
            GTEST_SKIP() << "this CPU or build lacks " << pathName({path, 0});
        }
        for (const KernelId id : kKernels) {
            camellia_kernels::setEnabled(id, path != Path::Tables && id == kernelOf(path));
        }
    }
    void TearDown() override {
        for (const KernelId id : kKernels) camellia_kernels::setEnabled(id, true);
    }

    static KernelId kernelOf(Path path) {
        return path == Path::Gfni        ? KernelId::Gfni
               : path == Path::AesNiAvx2 ? KernelId::AesNiAvx2
                                         : KernelId::AesNi;
    }
};

INSTANTIATE_TEST_SUITE_P(Decryption, CamelliaPath,
                         testing::Values(Path::Tables, Path::AesNi, Path::AesNiAvx2, Path::Gfni),
                         pathName);

// Every case of the file both ways, out of place and in place; in CBC the
// chaining value must end as the last ciphertext block. The long cases
// fill the vector paths' batches, whole and with a tail.
TEST_P(CamelliaPath, KnownAnswersFromTheVectorFile) {
    const std::vector<VecCase> cases = readVec(VALLIX_SOURCE_DIR "/tests/data/camellia.vec");
    std::size_t longest = 0;
    std::set<std::pair<std::string, int>> seen;
    for (const VecCase& v : cases) {
        SCOPED_TRACE(testing::Message() << "camellia.vec:" << v.line << " " << v.mode);
        const int bits = static_cast<int>(v.key.size() * 8);
        seen.insert({v.mode, bits});
        ASSERT_EQ(v.in.size(), v.out.size());
        ASSERT_EQ(v.in.size() % 16, 0u);
        const std::size_t blocks = v.in.size() / 16;
        longest = std::max(longest, blocks);
        Camellia c;
        ASSERT_TRUE(c.setKey(v.key.data(), bits));
        Bytes out(v.in.size());
        if (v.mode == "ECB") {
            ASSERT_TRUE(c.encryptEcb(v.in.data(), out.data(), blocks));
            EXPECT_EQ(out, v.out);
            ASSERT_TRUE(c.decryptEcb(v.out.data(), out.data(), blocks));
            EXPECT_EQ(out, v.in);
            Bytes buffer = v.in;
            ASSERT_TRUE(c.encryptBlock(buffer.data(), buffer.data()));
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 16, v.out.begin()));
            buffer = v.out;
            ASSERT_TRUE(c.decryptEcb(buffer.data(), buffer.data(), blocks));
            EXPECT_EQ(buffer, v.in);
        } else {
            ASSERT_EQ(v.mode, "CBC");
            ASSERT_EQ(v.iv.size(), 16u);
            const Bytes last(v.out.end() - 16, v.out.end());
            Bytes chain = v.iv;
            ASSERT_TRUE(c.encryptCbc(v.in.data(), out.data(), blocks, chain.data()));
            EXPECT_EQ(out, v.out);
            EXPECT_EQ(chain, last);
            chain = v.iv;
            Bytes buffer = v.out;
            ASSERT_TRUE(c.decryptCbc(buffer.data(), buffer.data(), blocks, chain.data()));
            EXPECT_EQ(buffer, v.in);
            EXPECT_EQ(chain, last);
        }
    }
    // A file that stopped parsing half way must not pass quietly.
    const std::set<std::pair<std::string, int>> all = {{"ECB", 128}, {"ECB", 192}, {"ECB", 256},
                                                       {"CBC", 128}, {"CBC", 192}, {"CBC", 256}};
    EXPECT_EQ(seen, all);
    EXPECT_GE(longest, 64u);
}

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

// Switches the kernels off for one scope, then back as they were.
class TableCodeOnly {
  public:
    TableCodeOnly() {
        for (std::size_t i = 0; i < std::size(kKernels); ++i) {
            was_[i] = camellia_kernels::enabled(kKernels[i]);
            camellia_kernels::setEnabled(kKernels[i], false);
        }
    }
    ~TableCodeOnly() {
        for (std::size_t i = 0; i < std::size(kKernels); ++i) {
            camellia_kernels::setEnabled(kKernels[i], was_[i]);
        }
    }
    TableCodeOnly(const TableCodeOnly&) = delete;
    TableCodeOnly& operator=(const TableCodeOnly&) = delete;

  private:
    bool was_[std::size(kKernels)] = {};
};

// Each vector decryption against the table code on the same CPU: counts
// that fill no batch, fill batches of 8, 16, 32 and 64 blocks exactly or
// miss by one, a 32-block batch and a 16-block one (48), take every batch size once (127), and a
// long run; in place and into an unaligned buffer that must not be written past; in CBC the
// chaining value written back.
TEST_P(CamelliaPath, VectorDecryptionMatchesTheTableCode) {
    if (GetParam() == Path::Tables) {
        GTEST_SKIP() << "the table code is the reference here";
    }
    constexpr std::size_t kSpare = 80;  // past the end: one 64-byte store and more
    std::mt19937 rng(11);
    for (int keyBits : {128, 192, 256}) {
        for (std::size_t blocks :
             {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 127, 2048}) {
            for (bool cbc : {false, true}) {
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << keyBits << " bits, " << blocks << " blocks, "
                                 << (cbc ? "CBC" : "ECB") << (inPlace ? ", in place" : ""));
                    Camellia c;
                    const Bytes key = test::randomBytes(rng, 32);
                    ASSERT_TRUE(c.setKey(key.data(), keyBits));
                    const Bytes cipher = test::randomBytes(rng, blocks * 16);
                    const Bytes iv = test::randomBytes(rng, 16);
                    auto run = [&](Bytes& chain) {
                        // One byte in, so that no load or store is aligned.
                        Bytes buffer = test::randomBytes(rng, 1 + blocks * 16 + kSpare);
                        const Bytes before = buffer;
                        std::uint8_t* out = buffer.data() + 1;
                        const std::uint8_t* in = cipher.data();
                        if (inPlace) {
                            std::copy(cipher.begin(), cipher.end(), out);
                            in = out;
                        }
                        EXPECT_TRUE(cbc ? c.decryptCbc(in, out, blocks, chain.data())
                                        : c.decryptEcb(in, out, blocks));
                        EXPECT_EQ(buffer[0], before[0]);
                        EXPECT_TRUE(
                            std::equal(buffer.end() - kSpare, buffer.end(), before.end() - kSpare));
                        return Bytes(out, out + blocks * 16);
                    };
                    Bytes tableChain = iv;
                    Bytes expected;
                    {
                        const TableCodeOnly tables;
                        expected = run(tableChain);
                    }
                    Bytes vectorChain = iv;
                    const Bytes actual = run(vectorChain);
                    EXPECT_EQ(actual, expected);
                    if (cbc) {
                        EXPECT_EQ(vectorChain, tableChain);
                        const Bytes last =
                            blocks == 0 ? iv : Bytes(cipher.end() - 16, cipher.end());
                        EXPECT_EQ(vectorChain, last);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace otf
