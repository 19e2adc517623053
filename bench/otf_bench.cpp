// Throughput of our Camellia-256 CBC against libcrypto's on the same buffers,
// in the archive's 32 KiB units and as one whole buffer (where each
// decryption path this CPU offers has a row of its own: the table code,
// AES-NI, GFNI), and of the writer's compress + encrypt unit pipeline.
//   otf_bench [MiB]   (default 16 MiB per measurement)
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "otf/camellia.h"
#include "otf/camellia_aesni.h"
#include "otf/camellia_gfni.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Odd on purpose of the median: measure sorts the rates and takes index 7 / 2 = 3, which has three
// slower and three faster runs around it. An even count would make that index the upper of two
// middle values.
constexpr int kRuns = 7;
// 2048 cipher blocks of 16 bytes. It must stay a multiple of 16, since the libcrypto contexts run
// with padding off and the whole-buffer calls pass total / 16 as their block count.
constexpr std::size_t kCipherUnit = 32768;
constexpr std::int32_t kArchiveUnit = 32767;

// CPU time of this thread, so other load on the machine counts less.
double cpuSeconds() {
    // The thread clock counts only the calling thread, so work handed to other threads would not
    // show up in the figures.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both figures are rates, so higher is faster: best is the run least disturbed, median the one
// that the printed ratio uses.
struct Figure {
    double best = 0;    // MB/s
    double median = 0;  // MB/s
};

// Runs `work` kRuns times over `bytes` bytes; MB = 10^6 bytes.
Figure measure(std::size_t bytes, const std::function<void()>& work) {
    std::vector<double> rates;
    for (int i = 0; i < kRuns; ++i) {
        // Only the difference of two readings has a meaning here. Whatever work does inside,
        // copies and allocations included, counts as its time.
        const double start = cpuSeconds();
        work();
        const double seconds = cpuSeconds() - start;
        // With the default 16 MiB, 16777216 bytes in 0.1 s of CPU time give 167.8 MB/s.
        rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
    }
    // Ascending order puts the fastest run last, which is why best comes from back().
    std::sort(rates.begin(), rates.end());
    return {rates.back(), rates[rates.size() / 2]};
}

// Keeps the low 8 bits of each generator output. Each call advances the shared generator, so
// reordering the calls in main changes the key, the IV and the data.
Bytes randomBytes(std::mt19937& rng, std::size_t size) {
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// Joins words drawn from a small list, so the result compresses well, unlike randomBytes. About
// one separator in ten is a newline, the others are spaces.
Bytes textLike(std::mt19937& rng, std::size_t size) {
    static const char* const kWords[] = {
        "the",    "archive", "of",     "a",      "folder", "and",     "files",   "to",
        "is",     "in",      "stream", "unit",   "key",    "cipher",  "block",   "data",
        "vallix", "desktop", "report", "budget", "2026",   "meeting", "minutes", "project"};
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* word = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back(rng() % 10 == 0 ? '\n' : ' ');
    }
    // The loop stops only after a whole word and its separator, so it can overshoot; the cut
    // brings the length to exactly size, perhaps in the middle of a word.
    out.resize(size);
    return out;
}

// Packs 32 raw key bytes into 16 UTF-16 units, low byte first: 0x12, 0x34 become 0x3412. Then 16
// units of x follow, 32 units in all. setPassword has to arrive at the same key that libcrypto
// gets directly, which the first ciphertext comparison in main checks. The key must have at least
// 32 bytes, and the result may hold zero units or lone surrogates, so it is no printable text.
std::u16string passwordForKey(const Bytes& key) {
    std::u16string password;
    for (std::size_t i = 0; i < 32; i += 2) {
        password.push_back(static_cast<char16_t>(key[i] | (key[i + 1] << 8)));
    }
    password.append(16, u'x');
    return password;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Returns an owning context that keeps its chaining value between update calls, so consecutive
// units form one CBC stream.
CipherCtx openCbc(bool encrypt, const Bytes& key, const Bytes& iv) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_camellia_256_cbc(), nullptr, key.data(), iv.data(),
                      encrypt ? 1 : 0);
    // Without padding each update returns as many bytes as it gets, as long as that is a multiple
    // of 16. With padding on, decryption would hold back the last block until a final call, which
    // the benchmark does not make.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

// The ratio divides medians, not best runs: 120 against 100 MB/s prints 1.20, so above 1 means
// ours is faster.
void printCipherRow(const char* name, const Figure& ours, const Figure& theirs) {
    std::printf("%-15s %11.1f MB/s %9.1f MB/s %9.1f MB/s %11.1f MB/s %8.2f\n", name, ours.best,
                ours.median, theirs.best, theirs.median, ours.median / theirs.median);
}

// Ours beside OpenSSL, encryption and decryption, under `title`.
void printCipherTable(const char* title, const Figure& oursEncrypt, const Figure& theirEncrypt,
                      const Figure& oursDecrypt, const Figure& theirDecrypt) {
    std::printf("%s\n", title);
    std::printf("%-15s %14s %14s %14s %14s %8s\n", "", "ours best", "ours median", "OpenSSL best",
                "OpenSSL median", "ratio");
    printCipherRow("encrypt", oursEncrypt, theirEncrypt);
    printCipherRow("decrypt", oursDecrypt, theirDecrypt);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    // 16 MiB make 512 units. An argument of 0, or one that is no number and so parses as 0, still
    // gives one unit, so no buffer is empty and no rate is taken over zero bytes.
    const std::size_t units = std::max<std::size_t>(1, mib * 1024 * 1024 / kCipherUnit);
    const std::size_t total = units * kCipherUnit;

    // Tested from GFNI down, so the first match names the path; the order has to agree with the
    // one the cipher itself prefers.
    std::printf("Our multi-block decryption: %s\n\n",
                otf::camellia_gfni::available()        ? "GFNI + AVX-512"
                : otf::camellia_aesni::wideAvailable() ? "AES-NI + AVX2"
                : otf::camellia_aesni::available()     ? "AES-NI + SSSE3"
                                                       : "table code");

    // A fixed seed gives the same key, IV and data on each start, which keeps figures from
    // different builds comparable.
    std::mt19937 rng(2026);
    const Bytes key = randomBytes(rng, 32);
    Bytes iv = randomBytes(rng, 16);
    const Bytes plain = randomBytes(rng, total);
    const std::u16string password = passwordForKey(key);

    // Ours: one strategy per direction, units of 32 KiB, CBC across units.
    otf::EncryptCamellia ours;
    ours.chaining = 2;
    ours.setPassword(password);
    // Each unit's slot is 32784 bytes, as ours adds a 16-byte padding block to a full unit.
    // Decryption below steps through the same slots.
    Bytes oursCipher(units * (kCipherUnit + 16));
    Bytes unit(kCipherUnit);
    auto oursEncrypt = [&] {
        // Puts the starting IV back, so that each pass yields the same ciphertext; within a pass
        // the chain runs on from unit to unit.
        std::memcpy(ours.iv, iv.data(), 16);
        for (std::size_t u = 0; u < units; ++u) {
            // plain is needed intact for the later comparison, so encrypt gets a scratch copy.
            // This copy and the one of the result are part of our measured time.
            std::memcpy(unit.data(), &plain[u * kCipherUnit], kCipherUnit);
            std::uint8_t* result = nullptr;
            const std::int32_t n = ours.encrypt(unit.data(), kCipherUnit, result);
            std::memcpy(&oursCipher[u * (kCipherUnit + 16)], result, static_cast<std::size_t>(n));
        }
    };
    otf::EncryptCamellia oursDec;
    // Has to equal the setting of the encrypting object, or the chain would not match from one
    // unit to the next.
    oursDec.chaining = 2;
    oursDec.setPassword(password);
    auto oursDecrypt = [&] {
        std::memcpy(oursDec.iv, iv.data(), 16);
        for (std::size_t u = 0; u < units; ++u) {
            std::uint8_t* result = nullptr;
            // The result is not copied out. The last unit's plaintext stays in oursDec.output,
            // where the check after the measurements reads it.
            oursDec.decrypt(&oursCipher[u * (kCipherUnit + 16)], kCipherUnit + 16, result);
        }
    };

    // libcrypto: the same units through one EVP context per direction.
    Bytes theirCipher(total);
    Bytes theirPlain(total);
    // These two contexts are not set back to the IV between passes; the chain runs on into the
    // next one. Only the very first pass starts from iv, so the comparison with ours has to come
    // before any measurement.
    CipherCtx enc = openCbc(true, key, iv);
    CipherCtx dec = openCbc(false, key, iv);
    auto theirEncrypt = [&] {
        for (std::size_t u = 0; u < units; ++u) {
            int n = 0;
            EVP_EncryptUpdate(enc.get(), &theirCipher[u * kCipherUnit], &n, &plain[u * kCipherUnit],
                              kCipherUnit);
        }
    };
    auto theirDecrypt = [&] {
        for (std::size_t u = 0; u < units; ++u) {
            int n = 0;
            EVP_DecryptUpdate(dec.get(), &theirPlain[u * kCipherUnit], &n,
                              &theirCipher[u * kCipherUnit], kCipherUnit);
        }
    };

    // Both must agree before their speed means anything: the first unit of a
    // fresh pass is identical (ours then chains on its padding block).
    oursEncrypt();
    theirEncrypt();
    if (std::memcmp(oursCipher.data(), theirCipher.data(), kCipherUnit) != 0) {
        std::fprintf(stderr, "ciphertexts differ: the figures would mean nothing\n");
        return 1;
    }

    // Rates count plaintext bytes for both sides, although ours also handles 16 padding bytes per
    // unit, about 0.05 % more.
    const Figure oe = measure(total, oursEncrypt);
    const Figure te = measure(total, theirEncrypt);
    const Figure od = measure(total, oursDecrypt);
    const Figure td = measure(total, theirDecrypt);
    // output still has the padding block in its size, hence 32784, but only the 32768 data bytes
    // are compared, with the last unit of plain.
    if (oursDec.output.size() != kCipherUnit + 16 ||
        std::memcmp(oursDec.output.data(), &plain[total - kCipherUnit], kCipherUnit) != 0) {
        std::fprintf(stderr, "our decryption does not restore the data\n");
        return 1;
    }

    char title[160];
    std::snprintf(title, sizeof title,
                  "Camellia-256 CBC, %zu units of %zu bytes (%.1f MiB), %d runs, thread CPU time",
                  units, kCipherUnit, static_cast<double>(total) / (1024 * 1024), kRuns);
    printCipherTable(title, oe, te, od, td);
    std::printf("(ratio = ours median / OpenSSL median)\n\n");

    // The cipher alone on the whole buffer in one call each: no unit
    // framing, padding or copies on either side.
    otf::Camellia cipher;
    cipher.setKey(key.data(), 256);
    Bytes bigCipher(total);
    Bytes bigPlain(total);
    auto oursBigEncrypt = [&] {
        // The chaining value is passed as writable memory, so each pass works on its own copy and
        // starts from the same IV.
        Bytes chain = iv;
        cipher.encryptCbc(plain.data(), bigCipher.data(), total / 16, chain.data());
    };
    auto oursBigDecrypt = [&] {
        Bytes chain = iv;
        cipher.decryptCbc(bigCipher.data(), bigPlain.data(), total / 16, chain.data());
    };
    CipherCtx bigEnc = openCbc(true, key, iv);
    CipherCtx bigDec = openCbc(false, key, iv);
    auto theirBigEncrypt = [&] {
        // Null cipher and key keep the ones already set; only the IV is set back. Unlike the unit
        // contexts above, each pass therefore starts the stream anew.
        EVP_EncryptInit_ex(bigEnc.get(), nullptr, nullptr, nullptr, iv.data());
        int n = 0;
        EVP_EncryptUpdate(bigEnc.get(), theirCipher.data(), &n, plain.data(),
                          static_cast<int>(total));
    };
    auto theirBigDecrypt = [&] {
        EVP_DecryptInit_ex(bigDec.get(), nullptr, nullptr, nullptr, iv.data());
        int n = 0;
        EVP_DecryptUpdate(bigDec.get(), theirPlain.data(), &n, theirCipher.data(),
                          static_cast<int>(total));
    };
    // Fills the buffers for the check and for the decryption runs. theirCipher held the unit
    // results until now and is overwritten. With no padding on either side, the buffers must match
    // in full, not just in the first unit.
    oursBigEncrypt();
    theirBigEncrypt();
    oursBigDecrypt();
    if (bigCipher != theirCipher || bigPlain != plain) {
        std::fprintf(stderr, "whole-buffer results differ: the figures would mean nothing\n");
        return 1;
    }
    const Figure be = measure(total, oursBigEncrypt);
    const Figure bte = measure(total, theirBigEncrypt);
    const Figure bd = measure(total, oursBigDecrypt);
    const Figure btd = measure(total, theirBigDecrypt);
    std::snprintf(title, sizeof title,
                  "Camellia-256 CBC, the whole %.1f MiB in one call, %d runs, thread CPU time",
                  static_cast<double>(total) / (1024 * 1024), kRuns);
    printCipherTable(title, be, bte, bd, btd);
    // Each decryption path on this CPU, the faster ones switched off.
    const struct {
        const char* name;
        bool available, gfni, aesni, wide;
    } paths[] = {{"dec tables", true, false, false, false},
                 {"dec AES-NI", otf::camellia_aesni::available(), false, true, false},
                 {"dec AES-NI AVX2", otf::camellia_aesni::wideAvailable(), false, true, true},
                 {"dec GFNI", otf::camellia_gfni::available(), true, false, false}};
    for (const auto& path : paths) {
        if (!path.available) {
            std::printf("%-15s (not on this CPU)\n", path.name);
            continue;
        }
        otf::camellia_gfni::setEnabled(path.gfni);
        otf::camellia_aesni::setEnabled(path.aesni);
        otf::camellia_aesni::setWideEnabled(path.wide);
        const Figure f = measure(total, oursBigDecrypt);
        // btd was measured on the same buffer size, so these ratios can be set beside the decrypt
        // row above.
        printCipherRow(path.name, f, btd);
    }
    // The switches outlast the loop, and the pipeline below decrypts too; without this it would
    // run with the settings of the last row measured.
    otf::camellia_gfni::setEnabled(true);
    otf::camellia_aesni::setEnabled(true);
    otf::camellia_aesni::setWideEnabled(true);
    std::printf("\n");

    // The writer's pipeline over text-like data, and the reader's reverse.
    const std::size_t textSize = units * kCipherUnit;
    const Bytes text = textLike(rng, textSize);
    const std::string textString(text.begin(), text.end());
    std::string packed;
    std::uint8_t recordedIv[16] = {};
    // Data is pulled: encrypt asks compress, which asks source. Each result is stored as a 4-byte
    // length in the machine's byte order and then the bytes. At 32767 source bytes per unit, 16
    // MiB make 513 units, the last with 512 bytes.
    auto pack = [&] {
        std::istringstream in(textString);
        std::ostringstream out;
        otf::ProcessInputStream source(&in);
        otf::CompressInputStream compress(&source, 6, 1);
        const std::uint8_t noIv[16] = {};
        otf::EncryptInputStream encrypt(&compress, u"パスワード", noIv, 1, 1, 2);
        Bytes buffer(kArchiveUnit);
        std::uint8_t* result = nullptr;
        std::int32_t n;
        while ((n = encrypt.process(buffer.data(), kArchiveUnit, result)) > 0) {
            out.write(reinterpret_cast<const char*>(&n), 4);
            out.write(reinterpret_cast<const char*>(result), n);
        }
        // unpack has to start from the IV this pass used. The IV and packed belong together, so
        // each pass replaces both.
        std::memcpy(recordedIv, encrypt.strategy->initialIv, 16);
        packed = out.str();
    };
    std::size_t restored = 0;
    auto unpack = [&] {
        std::istringstream in(packed);
        otf::ProcessInputStream source(&in);
        // The password and the other numbers repeat those in pack; only the IV and the fifth
        // argument differ.
        otf::EncryptInputStream decrypt(&source, u"パスワード", recordedIv, 1, 2, 2);
        otf::CompressInputStream decompress(&decrypt, 1);
        Bytes buffer(65536);
        std::int32_t length = 0;
        // Set back for each pass, so the final check sees the bytes of one pass and not the sum of
        // seven.
        restored = 0;
        // The loop and source share one stream: the length is read here directly, then process
        // takes the unit's bytes through source. A source that read ahead would swallow the next
        // length.
        while (in.read(reinterpret_cast<char*>(&length), 4)) {
            std::uint8_t* result = nullptr;
            const std::int32_t n = decompress.process(buffer.data(), length, result);
            if (n < 1) {
                break;
            }
            restored += static_cast<std::size_t>(n);
        }
    };
    // Must run before unpack, which reads the packed data and IV it leaves behind. Both rates are
    // taken over the uncompressed size.
    const Figure p = measure(textSize, pack);
    const Figure q = measure(textSize, unpack);
    if (restored != textSize) {
        std::fprintf(stderr, "pipeline round trip lost data\n");
        return 1;
    }
    // The stored share includes the 4-byte length in front of each unit.
    std::printf("Unit pipeline, %zu-byte units of text-like data (%.1f MiB, stored as %.1f%%)\n",
                static_cast<std::size_t>(kArchiveUnit),
                static_cast<double>(textSize) / (1024 * 1024),
                100.0 * static_cast<double>(packed.size()) / static_cast<double>(textSize));
    std::printf("%-34s %9.1f MB/s best %9.1f MB/s median\n", "compress level 6 + encrypt CBC",
                p.best, p.median);
    std::printf("%-34s %9.1f MB/s best %9.1f MB/s median\n", "decrypt CBC + decompress", q.best,
                q.median);
    return 0;
}
