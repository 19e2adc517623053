// Compressing / decompressing filter: one complete zlib stream (RFC 1950)
// per unit, nothing kept between units.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "otf/process_stream.h"
#include "otf/strategy_factory.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace otf {

class CompressStrategy {
  public:
    // Largest input of `compress` / `decompress`, and largest result.
    static constexpr std::int32_t kMaxUnit = 65535;

    CompressStrategy() = default;
    CompressStrategy(const CompressStrategy&) = delete;
    CompressStrategy& operator=(const CompressStrategy&) = delete;
    virtual ~CompressStrategy();

    // One unit in, one zlib stream out; -1 on failure. `result` names `output`.
    virtual std::int32_t compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) = 0;
    // One zlib stream in (bytes after its end are ignored), its contents out;
    // -1 on failure or when they exceed kMaxUnit bytes.
    virtual std::int32_t decompress(std::uint8_t* data, std::int32_t size,
                                    std::uint8_t*& result) = 0;

    // The last call's result: its first `count` bytes (decompress may keep
    // it longer, so that the next unit's bytes are not zero-filled first).
    std::vector<std::uint8_t> output;
    std::uint8_t typeId = 0;  // recorded per archive entry
};

// At the archive's level (6) libdeflate deflates each unit (zlib in the
// page, which has no room for libdeflate's compressor), except one whose
// bytes look random: that one is stored, one stored block in its zlib
// stream. Other levels are zlib's. libdeflate inflates every unit, several
// times faster than zlib: a unit is a whole buffer, which is what libdeflate
// is built for. zlib's inflate stays as the fallback for a stream libdeflate
// refuses, so an archive that another writer made restores as it did.
class CompressZlib : public CompressStrategy {
  public:
    static constexpr std::uint8_t kTypeId = 1;

    // The level the archive asks for; only it gets the rule above.
    static constexpr std::int32_t kGatedLevel = 6;
    // libdeflate's level for it: on every kind of content measured
    // (bench/deflate_levels.md: source, plain and Japanese text, office
    // documents, the bench's corpora) the fastest whose archive stays within
    // +0.5 % of zlib 6's.
    static constexpr std::int32_t kLibdeflateLevel = 7;
    // A unit counts as random, and is stored, when two cheap looks find
    // nothing deflate could use: its order-0 entropy bounds what Huffman
    // codes save at kHuffmanSlack bytes (random bytes come to about 23 at any
    // size, 255 / (16 ln 2); the deflated members of office documents, which
    // libdeflate still trims by a few bytes, from about 30), and its repeats
    // of 8 bytes or more, which random bytes do not have, cover at most
    // kRepeatSlack bytes (bench/deflate_levels.md counts what each costs).
    static constexpr double kHuffmanSlack = 28;
    static constexpr std::int32_t kRepeatSlack = 16;
    // Shorter units never count: their histogram says too little.
    static constexpr std::int32_t kMinGatedUnit = 1024;

    // Order-0 (single byte) entropy of `data` in bits per byte.
    static double byteEntropy(const std::uint8_t* data, std::int32_t size);
    // Bytes of `data` that repeat an earlier 8 bytes or more, counted until
    // they pass `limit`.
    static std::int32_t repeatedBytes(const std::uint8_t* data, std::int32_t size,
                                      std::int32_t limit);
    // Whether `compress` at kGatedLevel stores these bytes.
    static bool looksRandom(const std::uint8_t* data, std::int32_t size);
    // What a stored unit adds: the zlib header, the block's 5 bytes, Adler-32.
    static constexpr std::int32_t kStoredOverhead = 11;
    // `data` as one zlib stream of one stored block, into `out`; its size,
    // or -1 when it would not fit kMaxUnit bytes. The bytes libdeflate's
    // level 6 writes for a unit it stores.
    static std::int32_t storeWhole(const std::uint8_t* data, std::int32_t size,
                                   std::vector<std::uint8_t>& out);

    CompressZlib();
    ~CompressZlib() override;
    std::int32_t compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
    std::int32_t decompress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;

    std::int32_t level = Z_DEFAULT_COMPRESSION;

  private:
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const;
    };

    std::int32_t inflateWithZlib(std::uint8_t* data, std::int32_t size, std::uint8_t*& result);

    // Kept and reset between units: setting a zlib stream up anew costs a
    // quarter megabyte of memory from the system per unit.
    z_stream deflater_{};
    bool deflating_ = false;
    std::int32_t deflaterLevel_ = 0;
    // Made at the first unit and kept.
    std::unique_ptr<libdeflate_compressor, FreeCompressor> libDeflater_;
    libdeflate_decompressor* inflater_ = nullptr;
    z_stream zlibInflater_{};
    bool zlibInflating_ = false;
};

template <>
std::unique_ptr<CompressStrategy> StrategyFactory<CompressStrategy>::make(std::uint8_t typeId);

// Mix-in holding the current algorithm object (owned by the factory).
class Compress {
  public:
    CompressStrategy* strategy = nullptr;

  protected:
    Compress() = default;
    ~Compress() = default;
};

class CompressStream : public Compress, public ProcessFilter {
  public:
    StrategyFactory<CompressStrategy> factory;
    std::uint8_t mode;  // kForward compresses, anything else decompresses

  protected:
    CompressStream(ProcessStream* next, std::uint8_t mode);
    ~CompressStream() = default;
};

// Pulls one unit from `next` and compresses or decompresses it. With a type
// id other than 1 there is no strategy and `process` returns -1.
class CompressInputStream : public CompressStream {
  public:
    // Decompresses.
    CompressInputStream(ProcessStream* next, std::uint8_t typeId);
    // Compresses at zlib `level`.
    CompressInputStream(ProcessStream* next, std::int32_t level, std::uint8_t typeId);
    virtual ~CompressInputStream();

    std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
};

}  // namespace otf
