#include "otf/compress.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <utility>

#include "test_util.h"

namespace otf {
namespace {

using test::Bytes;

// A zlib stream made by zlib's own one-shot call, as an outside reference.
Bytes zlibCompress(const Bytes& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

Bytes zlibUncompress(const Bytes& data, std::size_t expected) {
    Bytes out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

std::int32_t run(CompressStrategy& s, bool forward, Bytes data, Bytes* out = nullptr) {
    std::uint8_t* result = nullptr;
    const auto size = static_cast<std::int32_t>(data.size());
    const std::int32_t n =
        forward ? s.compress(data.data(), size, result) : s.decompress(data.data(), size, result);
    if (out != nullptr) {
        out->assign(result, result + std::max(n, 0));
    }
    return n;
}

TEST(CompressZlib, ConstructsWithDefaults) {
    CompressZlib z;
    EXPECT_EQ(z.typeId, 1);
    EXPECT_EQ(z.level, -1);
    EXPECT_TRUE(z.output.empty());
}

struct RoundTripCase {
    const char* name;
    bool text;
    std::size_t size;
};

TEST(CompressZlib, EachUnitIsOneIndependentZlibStream) {
    const RoundTripCase cases[] = {{"empty", false, 0},
                                   {"one_byte", false, 1},
                                   {"random_unit", false, 32767},
                                   {"text_unit", true, 32767},
                                   {"text_max", true, 65535}};
    std::mt19937 rng(5);
    CompressZlib z;  // one strategy for all: nothing may carry over
    z.level = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.text ? test::textLike(rng, c.size) : test::randomBytes(rng, c.size);
        Bytes packed;
        const std::int32_t n = run(z, true, data, &packed);
        ASSERT_GT(n, 0);
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ((packed[0] << 8 | packed[1]) % 31, 0);
        if (c.text) {
            EXPECT_LT(packed.size(), data.size() / 2);
        } else if (c.size == 32767) {
            EXPECT_GT(packed.size(), data.size());  // slightly longer, still one unit
            EXPECT_LT(packed.size(), data.size() + 64);
        }
        EXPECT_EQ(zlibUncompress(packed, data.size()), data);

        Bytes unpacked;
        EXPECT_EQ(run(z, false, packed, &unpacked), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(unpacked, data);
    }
}

Bytes libdeflateCompress(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    EXPECT_NE(c, nullptr);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

TEST(CompressZlib, ByteEntropy) {
    Bytes everyValue(256 * 4);
    for (std::size_t i = 0; i < everyValue.size(); ++i) {
        everyValue[i] = static_cast<std::uint8_t>(i);
    }
    Bytes twoValues(1000, 'a');
    std::fill(twoValues.begin(), twoValues.begin() + 500, 'b');
    const std::pair<Bytes, double> cases[] = {
        {Bytes(5000, 'x'), 0.0}, {twoValues, 1.0}, {everyValue, 8.0}, {Bytes{}, 0.0}};
    for (const auto& [data, bits] : cases) {
        EXPECT_NEAR(CompressZlib::byteEntropy(data.data(), static_cast<std::int32_t>(data.size())),
                    bits, 1e-9);
    }
}

// Bytes drawn so that one value in `skew` is 0 and the rest uniform: the
// order-0 entropy falls as `skew` shrinks.
Bytes skewedBytes(std::mt19937& rng, std::size_t size, unsigned skew) {
    Bytes out(size);
    for (auto& b : out) b = rng() % skew == 0 ? 0 : static_cast<std::uint8_t>(rng());
    return out;
}

// One zlib stream of one final stored block holding `data`, checked field by
// field, so that a unit stored whole cannot pass as a compressor's output.
void expectOneStoredBlock(const Bytes& packed, const Bytes& data) {
    ASSERT_EQ(packed.size(), data.size() + CompressZlib::kStoredOverhead);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    EXPECT_EQ(packed[2], 0x01);  // final, stored
    EXPECT_EQ(packed[3] | packed[4] << 8, static_cast<int>(data.size()));
    EXPECT_EQ((packed[5] | packed[6] << 8) ^ 0xffff, static_cast<int>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), packed.begin() + 7));
    const std::uint32_t adler =
        adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    const std::size_t at = packed.size() - 4;
    EXPECT_EQ(static_cast<std::uint32_t>(packed[at] << 24 | packed[at + 1] << 16 |
                                         packed[at + 2] << 8 | packed[at + 3]),
              adler);
}

// At the archive's level a unit that cannot shrink is stored whole (the
// bytes libdeflate's 6 wrote for it before), everything else deflates with
// libdeflate; other levels are zlib's. Either way zlib's own uncompress
// reads the result.
TEST(CompressZlib, UnitsThatCannotShrinkAreStoredTheRestDeflateWithLibdeflate) {
    std::mt19937 rng(23);
    const Bytes random = test::randomBytes(rng, 32767);
    Bytes repeated = test::randomBytes(rng, 16384);  // random bytes, yet half of it repeats
    repeated.insert(repeated.end(), repeated.begin(), repeated.end());
    Bytes textThenRandom = test::textLike(rng, 16000);
    const Bytes noise = test::randomBytes(rng, 16767);
    textThenRandom.insert(textThenRandom.end(), noise.begin(), noise.end());
    Bytes oneRepeat = test::randomBytes(rng, 32767);  // a repeat of 100 bytes pays a match
    std::copy(oneRepeat.begin(), oneRepeat.begin() + 100, oneRepeat.begin() + 20000);
    const Bytes atGate = test::randomBytes(rng, CompressZlib::kMinGatedUnit);
    const Bytes belowGate = test::randomBytes(rng, CompressZlib::kMinGatedUnit - 1);
    const Bytes largestStored =
        test::randomBytes(rng, CompressZlib::kMaxUnit - CompressZlib::kStoredOverhead);
    const Bytes text = test::textLike(rng, 32767);
    const Bytes skewed = skewedBytes(rng, 32767, 20);  // about 7.6 bits a byte
    const Bytes one(1, 0xA5);
    enum Engine { Stored, Libdeflate, Zlib };
    struct Case {
        const char* name;
        const Bytes& data;
        std::int32_t level;
        Engine engine;
    };
    const Case cases[] = {{"random", random, 6, Stored},
                          {"random_default_level", random, -1, Stored},
                          {"random_at_gate", atGate, 6, Stored},
                          {"random_largest_stored", largestStored, 6, Stored},
                          {"random_at_level_9", random, 9, Zlib},
                          {"random_at_level_1", random, 1, Zlib},
                          {"random_repeated", repeated, 6, Libdeflate},
                          {"random_with_one_repeat", oneRepeat, 6, Libdeflate},
                          {"random_below_gate", belowGate, 6, Libdeflate},
                          {"skewed", skewed, 6, Libdeflate},
                          {"text", text, 6, Libdeflate},
                          {"text_then_random", textThenRandom, 6, Libdeflate},
                          {"text_at_level_9", text, 9, Zlib},
                          {"one_byte", one, 6, Libdeflate}};
    CompressZlib z;  // one strategy for all: switching engines keeps nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        z.level = c.level;
        Bytes packed;
        ASSERT_GT(run(z, true, c.data, &packed), 0);
        // What the engine wrote before for a unit it stored: libdeflate's 6.
        const Bytes before = libdeflateCompress(c.data, 6);
        switch (c.engine) {
            case Stored:
                expectOneStoredBlock(packed, c.data);
                EXPECT_EQ(packed, before);
                break;
            case Libdeflate:
                EXPECT_EQ(packed, libdeflateCompress(c.data, CompressZlib::kLibdeflateLevel));
                break;
            case Zlib:
                EXPECT_EQ(packed, zlibCompress(c.data, c.level));
                break;
        }
        EXPECT_EQ(zlibUncompress(packed, c.data.size()), c.data);
        Bytes unpacked;
        EXPECT_EQ(run(z, false, packed, &unpacked), static_cast<std::int32_t>(c.data.size()));
        EXPECT_EQ(unpacked, c.data);
    }
    // The repeated half is deflated, not stored.
    Bytes packed;
    z.level = 6;
    EXPECT_LT(run(z, true, repeated, &packed), 16384 + 256);
}

// Across the gate's edge in entropy, a stored unit is never larger than what
// libdeflate's 6 made of it before, and what deflate can shrink is not stored.
TEST(CompressZlib, StoringNeverWritesMoreThanDeflateDid) {
    std::mt19937 rng(31);
    CompressZlib z;
    z.level = 6;
    std::vector<std::pair<std::string, Bytes>> units;
    for (std::size_t size : {std::size_t{1024}, std::size_t{4096}, std::size_t{32767}}) {
        for (unsigned skew : {2000u, 1000u, 500u, 300u, 200u, 150u, 100u, 50u}) {
            units.emplace_back("size " + std::to_string(size) + " skew " + std::to_string(skew),
                               skewedBytes(rng, size, skew));
        }
    }
    // Deflated text, as office documents hold it: near random, yet deflate
    // trims a few bytes off some of it.
    const Bytes zipped = zlibCompress(test::textLike(rng, 1 << 22), 6);
    for (std::size_t at = 0; at + 32767 <= zipped.size(); at += 32767) {
        units.emplace_back("deflated text at " + std::to_string(at),
                           Bytes(zipped.begin() + static_cast<std::ptrdiff_t>(at),
                                 zipped.begin() + static_cast<std::ptrdiff_t>(at + 32767)));
    }
    int stored = 0;
    int deflated = 0;
    for (const auto& [name, data] : units) {
        SCOPED_TRACE(name);
        Bytes packed;
        ASSERT_GT(run(z, true, data, &packed), 0);
        const Bytes before = libdeflateCompress(data, 6);
        const bool isStored =
            CompressZlib::looksRandom(data.data(), static_cast<std::int32_t>(data.size()));
        if (isStored) {
            expectOneStoredBlock(packed, data);
            EXPECT_LE(packed.size(), before.size());
            ++stored;
        } else {
            ++deflated;
        }
        // Whatever libdeflate's 6 could shrink below a stored block stays
        // deflated.
        if (before.size() < data.size() + CompressZlib::kStoredOverhead) {
            EXPECT_FALSE(isStored);
        }
        EXPECT_EQ(zlibUncompress(packed, data.size()), data);
    }
    // The table reaches both sides of the edge.
    EXPECT_GT(stored, 0);
    EXPECT_GT(deflated, 0);
}

TEST(CompressZlib, DecompressTakesOnlyTheFirstOfTwoStreams) {
    const Bytes first(300, 'a');
    const Bytes second(500, 'b');
    Bytes both = zlibCompress(first);
    const Bytes tail = zlibCompress(second);
    both.insert(both.end(), tail.begin(), tail.end());
    CompressZlib z;
    Bytes out;
    EXPECT_EQ(run(z, false, both, &out), 300);
    EXPECT_EQ(out, first);
}

// Streams from both engines must inflate with both: zlib's deflate in every
// form it writes (each level, the strategies that change the block types,
// small windows, which write other header bytes) and libdeflate's at its
// levels, through ours (libdeflate first) and through zlib's uncompress,
// the inflate of other readers.
TEST(CompressZlib, StreamsOfEitherEngineInflateWithEither) {
    std::mt19937 rng(19);
    const Bytes text = test::textLike(rng, 32767);
    Bytes mixed = test::textLike(rng, 20000);
    const Bytes noise = test::randomBytes(rng, 12767);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    struct Form {
        int level, windowBits, memLevel, strategy;
    };
    const Form zlibForms[] = {{0, 15, 8, Z_DEFAULT_STRATEGY},
                              {1, 15, 8, Z_DEFAULT_STRATEGY},
                              {6, 15, 8, Z_DEFAULT_STRATEGY},
                              {9, 15, 9, Z_DEFAULT_STRATEGY},
                              {6, 15, 8, Z_FIXED},
                              {6, 15, 8, Z_HUFFMAN_ONLY},
                              {6, 15, 8, Z_RLE},
                              {6, 9, 1, Z_DEFAULT_STRATEGY},
                              {9, 12, 8, Z_FILTERED}};
    for (const Bytes* data : {&text, static_cast<const Bytes*>(&mixed)}) {
        std::vector<std::pair<std::string, Bytes>> streams;
        for (const Form& f : zlibForms) {
            z_stream z{};
            ASSERT_EQ(deflateInit2(&z, f.level, Z_DEFLATED, f.windowBits, f.memLevel, f.strategy),
                      Z_OK);
            Bytes packed(deflateBound(&z, static_cast<uLong>(data->size())));
            z.next_in = const_cast<std::uint8_t*>(data->data());
            z.avail_in = static_cast<uInt>(data->size());
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            packed.resize(z.total_out);
            deflateEnd(&z);
            streams.emplace_back("zlib level " + std::to_string(f.level) + " window " +
                                     std::to_string(f.windowBits) + " strategy " +
                                     std::to_string(f.strategy),
                                 packed);
        }
        for (int level : {0, 1, 6, 9, 12}) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            ASSERT_NE(c, nullptr);
            Bytes packed(libdeflate_zlib_compress_bound(c, data->size()));
            packed.resize(libdeflate_zlib_compress(c, data->data(), data->size(), packed.data(),
                                                   packed.size()));
            libdeflate_free_compressor(c);
            ASSERT_FALSE(packed.empty());
            streams.emplace_back("libdeflate level " + std::to_string(level), packed);
        }
        for (std::int32_t level : {-1, 1, 6, 9}) {
            CompressZlib ours;
            ours.level = level;
            Bytes packed;
            ASSERT_GT(run(ours, true, *data, &packed), 0);
            streams.emplace_back("ours at " + std::to_string(level), packed);
        }
        for (const auto& [name, packed] : streams) {
            SCOPED_TRACE(name);
            CompressZlib ours;
            Bytes out;
            EXPECT_EQ(run(ours, false, packed, &out), static_cast<std::int32_t>(data->size()));
            EXPECT_EQ(out, *data);
            EXPECT_EQ(zlibUncompress(packed, data->size()), *data);
        }
    }
}

TEST(CompressZlib, RefusesWhatIsNotOneCompleteStream) {
    std::mt19937 rng(9);
    const Bytes good = zlibCompress(test::textLike(rng, 5000));
    const Bytes cases[] = {
        test::randomBytes(rng, 1000),          // not zlib at all
        Bytes(16, 0),                          // zeros
        Bytes(good.begin(), good.end() - 4),   // truncated: no checksum
        Bytes(good.begin(), good.begin() + 2)  // header only
    };
    CompressZlib z;
    for (const auto& data : cases) {
        EXPECT_EQ(run(z, false, data), -1);
        EXPECT_TRUE(z.output.empty());
    }
    Bytes corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0x55;
    EXPECT_EQ(run(z, false, corrupt), -1);
    // The strategy still works after failures.
    EXPECT_EQ(run(z, false, good), 5000);
}

TEST(CompressZlib, RefusesUnitsBeyond65535Bytes) {
    CompressZlib z;
    // Contents of exactly 65535 bytes fit; one more does not.
    EXPECT_EQ(run(z, false, zlibCompress(Bytes(65535, 0))), 65535);
    EXPECT_EQ(run(z, false, zlibCompress(Bytes(65536, 0))), -1);
    EXPECT_EQ(run(z, false, zlibCompress(Bytes(1 << 20, 0))), -1);

    // Inputs over 65535 bytes, either way.
    EXPECT_EQ(run(z, true, Bytes(65536, 'x')), -1);
    EXPECT_EQ(run(z, false, Bytes(65536, 'x')), -1);
    std::uint8_t* result = nullptr;
    std::uint8_t byte = 0;
    EXPECT_EQ(z.compress(&byte, -1, result), -1);
    EXPECT_EQ(z.decompress(&byte, -1, result), -1);

    // Incompressible input whose stream would not fit 65535 bytes.
    std::mt19937 rng(1);
    EXPECT_EQ(run(z, true, test::randomBytes(rng, 65535)), -1);
}

}  // namespace
}  // namespace otf
