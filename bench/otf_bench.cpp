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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "otf/camellia.h"
#include "otf/camellia_kernels.h"
#include "otf/compress.h"
#include "otf/encrypt.h"
#include "otf/process_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Odd, so the median in measure() is a real middle run: index 7 / 2 = 3 has three slower and three
// faster runs around it.
constexpr int kRuns = 7;
// Has to stay a multiple of the 16-byte block. One unit is 2048 whole blocks, so libcrypto with
// padding off returns exactly as many bytes as it was given, while our strategy adds a full
// 16-byte padding block and needs 32784.
constexpr std::size_t kCipherUnit = 32768;
constexpr std::int32_t kArchiveUnit = 32767;

// CPU time of this thread, so other load on the machine counts less.
double cpuSeconds() {
    timespec ts{};
    // Only the calling thread is counted, so work handed to another thread would not show up in a
    // figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Results of one measure() call. The best shows the least disturbed run, while the median is the
// value the ratios are computed from.
struct Figure {
    double best = 0;    // MB/s
    double median = 0;  // MB/s
};

// Runs `work` kRuns times over `bytes` bytes; MB = 10^6 bytes.
Figure measure(std::size_t bytes, const std::function<void()>& work) {
    // `bytes` is what one call of `work` handles, not the sum over all runs. The work must be
    // repeatable, since its state carries over from run to run. As an example, 16 MiB is 16777216
    // bytes, and 0.1 s for it gives about 167.8 MB/s.
    std::vector<double> rates;
    for (int i = 0; i < kRuns; ++i) {
        const double start = cpuSeconds();
        work();
        const double seconds = cpuSeconds() - start;
        rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
    }
    std::sort(rates.begin(), rates.end());
    // Rates are sorted ascending, so the last one is the fastest run.
    return {rates.back(), rates[rates.size() / 2]};
}

// Takes one generator draw per byte and keeps its low 8 bits, so the size of one request shifts
// what every later caller of the same generator receives.
Bytes randomBytes(std::mt19937& rng, std::size_t size) {
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// Builds data with many repeated words, giving the compressor something to shorten, which random
// bytes would not.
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
    // The loop stops at or past `size` because it adds whole words, so the tail of the last word
    // may be cut off here to reach the exact length.
    out.resize(size);
    return out;
}

// Packs the key into UTF-16 units, low byte first: key bytes 0x34, 0x12 become the unit 0x1234.
// The 32 key bytes give 16 units and the filler brings the password to 32. The units are arbitrary
// values and need not form valid text. The ciphertext comparison in unitTable() passes only if
// setPassword() arrives at the same key that libcrypto is given directly.
std::u16string passwordForKey(const Bytes& key) {
    std::u16string password;
    for (std::size_t i = 0; i < 32; i += 2) {
        password.push_back(static_cast<char16_t>(key[i] | (key[i + 1] << 8)));
    }
    password.append(16, u'x');
    return password;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx openCbc(bool encrypt, const Bytes& key, const Bytes& iv) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_camellia_256_cbc(), nullptr, key.data(), iv.data(),
                      encrypt ? 1 : 0);
    // With padding on, EVP decryption would hold back the last block of each update until a final
    // call, and no final call is made here. Switched off, every update on whole blocks returns its
    // full length.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

// The last column divides medians, so a value above 1 means ours is faster: 300 against 200 MB/s
// prints 1.50.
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

// What every table measures: one key, one IV, `total` random bytes in
// `units` units of kCipherUnit.
struct Corpus {
    // main() keeps total = units * kCipherUnit with at least one unit, a 32-byte key and a 16-byte
    // IV. OurUnits and TheirUnits hold only a reference, so the corpus must outlive them.
    std::size_t units = 0;
    std::size_t total = 0;
    Bytes key;
    Bytes iv;
    Bytes plain;
};

// Ours in the archive's 32 KiB units, CBC across units: one strategy per
// direction.
class OurUnits {
  public:
    explicit OurUnits(const Corpus& c)
        : c_(c), cipher_(c.units * (kCipherUnit + 16)), unit_(kCipherUnit) {
        const std::u16string password = passwordForKey(c.key);
        // Both directions need the same chaining mode and password, or decrypt() could not reverse
        // what encrypt() stored.
        for (otf::EncryptCamellia* s : {&enc_, &dec_}) {
            s->chaining = 2;
            s->setPassword(password);
        }
    }
    void encrypt() {
        // Chaining runs on from unit to unit, so the IV is put back at the start of each pass.
        // Every pass then yields the same ciphertext, and decrypt(), which starts from the same
        // IV, matches whichever pass came last.
        std::memcpy(enc_.iv, c_.iv.data(), 16);
        for (std::size_t u = 0; u < c_.units; ++u) {
            // Encryption works on a scratch copy, which keeps the corpus plaintext untouched. This
            // copy and the one of the result below are part of our measured time.
            std::memcpy(unit_.data(), &c_.plain[u * kCipherUnit], kCipherUnit);
            std::uint8_t* result = nullptr;
            const std::int32_t n = enc_.encrypt(unit_.data(), kCipherUnit, result);
            // Each unit has a slot of 32784 bytes, data plus padding block, so unit 1 starts at
            // offset 32784 here but at 32768 in the plaintext. The result is copied out before the
            // next call.
            std::memcpy(&cipher_[u * (kCipherUnit + 16)], result, static_cast<std::size_t>(n));
        }
    }
    void decrypt() {
        std::memcpy(dec_.iv, c_.iv.data(), 16);
        for (std::size_t u = 0; u < c_.units; ++u) {
            std::uint8_t* result = nullptr;
            dec_.decrypt(&cipher_[u * (kCipherUnit + 16)], kCipherUnit + 16, result);
        }
    }
    const std::uint8_t* firstUnit() const { return cipher_.data(); }
    // The last unit decrypted is the corpus's last.
    bool restored() const {
        // The output still includes the 16 padding bytes, hence the larger size, and only the
        // 32768 data bytes before them are compared.
        return dec_.output.size() == kCipherUnit + 16 &&
               std::memcmp(dec_.output.data(), &c_.plain[c_.total - kCipherUnit], kCipherUnit) == 0;
    }

  private:
    const Corpus& c_;
    otf::EncryptCamellia enc_, dec_;
    Bytes cipher_, unit_;
};

// libcrypto: the same units through one EVP context per direction.
class TheirUnits {
  public:
    // Neither method rewinds its context, so only the first encrypt() after construction starts
    // from the corpus IV. Later passes chain on from the previous one, which changes the bytes but
    // not the amount of work. A comparison with our ciphertext therefore needs a fresh object.
    explicit TheirUnits(const Corpus& c)
        : c_(c),
          cipher_(c.total),
          plain_(c.total),
          enc_(openCbc(true, c.key, c.iv)),
          dec_(openCbc(false, c.key, c.iv)) {}
    void encrypt() {
        for (std::size_t u = 0; u < c_.units; ++u) {
            int n = 0;
            EVP_EncryptUpdate(enc_.get(), &cipher_[u * kCipherUnit], &n, &c_.plain[u * kCipherUnit],
                              kCipherUnit);
        }
    }
    void decrypt() {
        for (std::size_t u = 0; u < c_.units; ++u) {
            int n = 0;
            EVP_DecryptUpdate(dec_.get(), &plain_[u * kCipherUnit], &n, &cipher_[u * kCipherUnit],
                              kCipherUnit);
        }
    }
    const std::uint8_t* firstUnit() const { return cipher_.data(); }

  private:
    const Corpus& c_;
    Bytes cipher_, plain_;
    CipherCtx enc_, dec_;
};

// Ours and libcrypto in the archive's units.
bool unitTable(const Corpus& c) {
    OurUnits ours(c);
    TheirUnits theirs(c);
    // Both must agree before their speed means anything: the first unit of a
    // fresh pass is identical (ours then chains on its padding block).
    ours.encrypt();
    theirs.encrypt();
    // Only the first 32768 bytes can be compared. From there on our stream holds a padding block
    // and chains on it, so the two ciphertexts part ways.
    if (std::memcmp(ours.firstUnit(), theirs.firstUnit(), kCipherUnit) != 0) {
        std::fprintf(stderr, "ciphertexts differ: the figures would mean nothing\n");
        return false;
    }
    const Figure oe = measure(c.total, [&] { ours.encrypt(); });
    const Figure te = measure(c.total, [&] { theirs.encrypt(); });
    // Decryption reads the ciphertext left by the last encryption pass, so it has to be measured
    // after encryption.
    const Figure od = measure(c.total, [&] { ours.decrypt(); });
    const Figure td = measure(c.total, [&] { theirs.decrypt(); });
    if (!ours.restored()) {
        std::fprintf(stderr, "our decryption does not restore the data\n");
        return false;
    }
    char title[160];
    std::snprintf(title, sizeof title,
                  "Camellia-256 CBC, %zu units of %zu bytes (%.1f MiB), %d runs, thread CPU time",
                  c.units, kCipherUnit, static_cast<double>(c.total) / (1024 * 1024), kRuns);
    printCipherTable(title, oe, te, od, td);
    std::printf("(ratio = ours median / OpenSSL median)\n\n");
    return true;
}

// Each decryption path on this CPU beside libcrypto, the faster ones
// switched off in turn.
void pathRows(const std::function<void()>& oursDecrypt, std::size_t total, const Figure& theirs) {
    using otf::camellia_kernels::KernelId;
    // Each row names the one kernel to leave enabled. The empty entry matches none of them, which
    // forces the table code.
    const struct {
        const char* name;
        std::optional<KernelId> kernel;  // none: the table code
    } paths[] = {{"dec tables", std::nullopt},
                 {"dec AES-NI", KernelId::AesNi},
                 {"dec AES-NI AVX2", KernelId::AesNiAvx2},
                 {"dec GFNI", KernelId::Gfni}};
    const KernelId all[] = {KernelId::Gfni, KernelId::AesNiAvx2, KernelId::AesNi};
    for (const auto& path : paths) {
        if (path.kernel && otf::camellia_kernels::find(*path.kernel) == nullptr) {
            std::printf("%-15s (not on this CPU)\n", path.name);
            continue;
        }
        // Comparing an id with an empty optional is false, so the table row turns all three
        // kernels off. For the AES-NI row only AesNi compares equal, and the two others go off, so
        // they cannot be picked in its place.
        for (const KernelId id : all) otf::camellia_kernels::setEnabled(id, id == path.kernel);
        // The libcrypto figure is the one already measured for the table above and is repeated in
        // each row, so the ratios of all paths share one base.
        printCipherRow(path.name, measure(total, oursDecrypt), theirs);
    }
    // The switches outlive this function. Without this step the pipeline measured later would
    // decrypt with only the last available row's path enabled.
    for (const KernelId id : all) otf::camellia_kernels::setEnabled(id, true);
    std::printf("\n");
}

// The cipher alone on the whole buffer in one call each: no unit framing,
// padding or copies on either side.
bool wholeBufferTable(const Corpus& c) {
    const std::size_t total = c.total;
    otf::Camellia cipher;
    cipher.setKey(c.key.data(), 256);
    Bytes bigCipher(total), bigPlain(total), theirCipher(total), theirPlain(total);
    auto oursBigEncrypt = [&] {
        // The call gets a writable chain value, so each run hands it a fresh copy of the IV. Every
        // run then starts from the same state and the corpus stays unchanged. Lengths are given in
        // blocks: 16 MiB is 1048576 of them.
        Bytes chain = c.iv;
        cipher.encryptCbc(c.plain.data(), bigCipher.data(), total / 16, chain.data());
    };
    auto oursBigDecrypt = [&] {
        Bytes chain = c.iv;
        cipher.decryptCbc(bigCipher.data(), bigPlain.data(), total / 16, chain.data());
    };
    CipherCtx bigEnc = openCbc(true, c.key, c.iv);
    CipherCtx bigDec = openCbc(false, c.key, c.iv);
    auto theirBigEncrypt = [&] {
        // Null cipher and key arguments keep those already set and replace only the IV. Each run
        // restarts the chain without setting the key again, just as our side sets its key once
        // outside the timing.
        EVP_EncryptInit_ex(bigEnc.get(), nullptr, nullptr, nullptr, c.iv.data());
        int n = 0;
        // EVP takes the length as an int, so the buffer has to stay below 2 GiB for this single
        // call.
        EVP_EncryptUpdate(bigEnc.get(), theirCipher.data(), &n, c.plain.data(),
                          static_cast<int>(total));
    };
    auto theirBigDecrypt = [&] {
        EVP_DecryptInit_ex(bigDec.get(), nullptr, nullptr, nullptr, c.iv.data());
        int n = 0;
        EVP_DecryptUpdate(bigDec.get(), theirPlain.data(), &n, theirCipher.data(),
                          static_cast<int>(total));
    };
    // One untimed pass of each fills the buffers for the check. Our decryption must follow our
    // encryption because it reads bigCipher.
    oursBigEncrypt();
    theirBigEncrypt();
    oursBigDecrypt();
    if (bigCipher != theirCipher || bigPlain != c.plain) {
        std::fprintf(stderr, "whole-buffer results differ: the figures would mean nothing\n");
        return false;
    }
    const Figure be = measure(total, oursBigEncrypt);
    const Figure bte = measure(total, theirBigEncrypt);
    const Figure bd = measure(total, oursBigDecrypt);
    const Figure btd = measure(total, theirBigDecrypt);
    char title[160];
    std::snprintf(title, sizeof title,
                  "Camellia-256 CBC, the whole %.1f MiB in one call, %d runs, thread CPU time",
                  static_cast<double>(total) / (1024 * 1024), kRuns);
    printCipherTable(title, be, bte, bd, btd);
    pathRows(oursBigDecrypt, total, btd);
    return true;
}

// The writer's pipeline over text-like data, and the reader's reverse.
bool pipelineTable(std::mt19937& rng, std::size_t textSize) {
    const Bytes text = textLike(rng, textSize);
    const std::string textString(text.begin(), text.end());
    std::string packed;
    std::uint8_t recordedIv[16] = {};
    // Every run builds its streams anew, so their setup counts in the rate. The stages are linked
    // by pointers, text to compressor to encryptor, and are declared in that order so that each
    // one outlives the stage reading from it.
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
            // Stored form is a 4-byte length in the machine's own byte order followed by that many
            // bytes. unpack() needs the prefix to know how much to request for each unit.
            out.write(reinterpret_cast<const char*>(&n), 4);
            out.write(reinterpret_cast<const char*>(result), n);
        }
        // Decryption has to start from the IV this run really used, so it is read back from the
        // strategy. It belongs to the `packed` of the same run, and the two must be replaced
        // together.
        std::memcpy(recordedIv, encrypt.strategy->initialIv, 16);
        packed = out.str();
    };
    std::size_t restored = 0;
    auto unpack = [&] {
        std::istringstream in(packed);
        otf::ProcessInputStream source(&in);
        otf::EncryptInputStream decrypt(&source, u"パスワード", recordedIv, 1, 2, 2);
        otf::CompressInputStream decompress(&decrypt, 1);
        Bytes buffer(65536);
        std::int32_t length = 0;
        // Reset for each run, otherwise the check below would see the sum of all seven runs
        // instead of one text size.
        restored = 0;
        // The prefix is read straight from the stream that `source` also wraps, so both share one
        // read position. After the 4 bytes, the stages must consume exactly `length` bytes, or the
        // next prefix would be read from the wrong place. The loop ends when no full prefix is
        // left.
        while (in.read(reinterpret_cast<char*>(&length), 4)) {
            std::uint8_t* result = nullptr;
            const std::int32_t n = decompress.process(buffer.data(), length, result);
            // An early stop leaves `restored` short of textSize, which the check after the
            // measurements turns into a failure.
            if (n < 1) break;
            restored += static_cast<std::size_t>(n);
        }
    };
    const Figure p = measure(textSize, pack);
    const Figure q = measure(textSize, unpack);
    if (restored != textSize) {
        std::fprintf(stderr, "pipeline round trip lost data\n");
        return false;
    }
    // The stored share includes the 4-byte length prefixes and the cipher's padding, while both
    // rates count the uncompressed text size.
    std::printf("Unit pipeline, %zu-byte units of text-like data (%.1f MiB, stored as %.1f%%)\n",
                static_cast<std::size_t>(kArchiveUnit),
                static_cast<double>(textSize) / (1024 * 1024),
                100.0 * static_cast<double>(packed.size()) / static_cast<double>(textSize));
    std::printf("%-34s %9.1f MB/s best %9.1f MB/s median\n", "compress level 6 + encrypt CBC",
                p.best, p.median);
    std::printf("%-34s %9.1f MB/s best %9.1f MB/s median\n", "decrypt CBC + decompress", q.best,
                q.median);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    Corpus corpus;
    // The size is cut down to whole units. The default of 16 MiB gives 512 units, and an argument
    // of 0 or one that is not a number still leaves one unit of 32 KiB.
    corpus.units = std::max<std::size_t>(1, mib * 1024 * 1024 / kCipherUnit);
    corpus.total = corpus.units * kCipherUnit;

    const otf::camellia_kernels::Kernel* kernel = otf::camellia_kernels::chosen(64);
    std::printf("Our multi-block decryption: %s\n\n",
                kernel != nullptr ? kernel->name : "table code");
    // A fixed seed and a fixed order of draws give the same key, IV and data on every run with the
    // same size. The text for the pipeline continues from the same generator, so reordering these
    // calls changes it too.
    std::mt19937 rng(2026);
    corpus.key = randomBytes(rng, 32);
    corpus.iv = randomBytes(rng, 16);
    corpus.plain = randomBytes(rng, corpus.total);
    // The first table that fails its check stops the ones after it, and the exit status becomes 1.
    const bool sound =
        unitTable(corpus) && wholeBufferTable(corpus) && pipelineTable(rng, corpus.total);
    return sound ? 0 : 1;
}
