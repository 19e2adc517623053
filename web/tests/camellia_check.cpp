// The page's Camellia decryption (the wasm SIMD path) against the known
// answers of tests/data/camellia.vec and against the table code, run by
// node from web/tests/core.test.mjs. Prints what failed and exits non-zero.
//
//   node camellia_check.js PATH/camellia.vec
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "otf/camellia.h"
#include "otf/camellia_kernels.h"
#include "tests/otf/camellia_vectors.h"

namespace {

using otf::test::Bytes;
int failures = 0;

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
}

using VecCase = otf::test::CamelliaVector;

std::vector<VecCase> readVec(const char* path) {
    std::vector<std::string> problems;
    std::vector<VecCase> cases = otf::test::readCamelliaVectors(path, problems);
    for (const std::string& problem : problems) fail(problem);
    return cases;
}

// Decryption of every case, out of place and in place; in CBC the chaining
// value must end as the last ciphertext block. Returns the most blocks seen.
std::size_t knownAnswers(const std::vector<VecCase>& cases) {
    std::size_t longest = 0;
    std::set<std::pair<std::string, int>> seen;
    for (const VecCase& v : cases) {
        const std::string where = "camellia.vec:" + std::to_string(v.line) + " " + v.mode;
        const int bits = static_cast<int>(v.key.size() * 8);
        const std::size_t blocks = v.in.size() / 16;
        seen.insert({v.mode, bits});
        longest = std::max(longest, blocks);
        otf::Camellia c;
        if (!c.setKey(v.key.data(), bits) || v.out.size() != v.in.size()) {
            fail(where + ": bad case");
            continue;
        }
        Bytes out(v.in.size());
        Bytes inPlace = v.out;
        if (v.mode == "ECB") {
            c.decryptEcb(v.out.data(), out.data(), blocks);
            c.decryptEcb(inPlace.data(), inPlace.data(), blocks);
            if (out != v.in || inPlace != v.in) fail(where);
        } else {
            const Bytes last(v.out.end() - 16, v.out.end());
            Bytes chain = v.iv;
            c.decryptCbc(v.out.data(), out.data(), blocks, chain.data());
            Bytes chain2 = v.iv;
            c.decryptCbc(inPlace.data(), inPlace.data(), blocks, chain2.data());
            if (out != v.in || inPlace != v.in || chain != last || chain2 != last) fail(where);
        }
    }
    const std::set<std::pair<std::string, int>> all = {{"ECB", 128}, {"ECB", 192}, {"ECB", 256},
                                                       {"CBC", 128}, {"CBC", 192}, {"CBC", 256}};
    if (seen != all) fail("camellia.vec: not every mode and key size");
    return longest;
}

// Random keys, IVs and lengths, the SIMD path against the table code; CBC
// also in pieces whose sizes are no multiple of the batch, the chaining
// value carried from call to call.
void againstTables() {
    std::mt19937 random(20270101);
    auto bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    const int sizes[] = {128, 192, 256};
    for (int round = 0; round < 90; ++round) {
        const int bits = sizes[round % 3];
        const std::size_t blocks = round < 40 ? round : 16 * (round % 9) + random() % 40;
        const Bytes key = bytes(32);
        const Bytes iv = bytes(16);
        const Bytes cipher = bytes(16 * blocks);
        const std::string where =
            "random " + std::to_string(bits) + "-bit key, " + std::to_string(blocks) + " blocks";
        otf::Camellia c;
        c.setKey(key.data(), bits);

        otf::camellia_kernels::setEnabled(otf::camellia_kernels::KernelId::Simd, false);
        Bytes ecbTables(cipher.size()), cbcTables(cipher.size());
        Bytes chainTables = iv;
        c.decryptEcb(cipher.data(), ecbTables.data(), blocks);
        c.decryptCbc(cipher.data(), cbcTables.data(), blocks, chainTables.data());
        otf::camellia_kernels::setEnabled(otf::camellia_kernels::KernelId::Simd, true);

        Bytes ecb(cipher.size()), cbc(cipher.size());
        Bytes chain = iv;
        c.decryptEcb(cipher.data(), ecb.data(), blocks);
        c.decryptCbc(cipher.data(), cbc.data(), blocks, chain.data());
        if (ecb != ecbTables) fail(where + ": ECB");
        if (cbc != cbcTables || chain != chainTables) fail(where + ": CBC");

        Bytes pieces = cipher;
        chain = iv;
        for (std::size_t at = 0; at < blocks;) {
            const std::size_t n = std::min<std::size_t>(blocks - at, 1 + random() % 37);
            c.decryptCbc(pieces.data() + 16 * at, pieces.data() + 16 * at, n, chain.data());
            at += n;
        }
        if (pieces != cbcTables || chain != chainTables) fail(where + ": CBC in pieces");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const otf::camellia_kernels::Kernel* simd =
        otf::camellia_kernels::find(otf::camellia_kernels::KernelId::Simd);
    if (simd == nullptr) {
        fail("this build has no wasm SIMD path");
        return 1;
    }
    if (argc != 2) {
        std::printf("usage: camellia_check PATH/camellia.vec\n");
        return 2;
    }
    const std::vector<VecCase> cases = readVec(argv[1]);
    const std::size_t longest = knownAnswers(cases);
    // The long cases fill the SIMD path's batches, whole and with a tail.
    if (longest < 2 * simd->minBlocks) fail("camellia.vec: no long case");
    againstTables();
    std::printf("%zu known answers (up to %zu blocks), 90 random cases: %d failed\n", cases.size(),
                longest, failures);
    return failures == 0 ? 0 : 1;
}
