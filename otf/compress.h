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

// zlib deflates each unit, except one whose bytes look random, which
// libdeflate deflates (not in the page); libdeflate inflates every unit,
// several times faster than zlib: a unit is a whole buffer, which is what
// libdeflate is built for. zlib's inflate stays as the fallback for a stream libdeflate
// refuses, so an archive that another writer made restores as it did.
class CompressZlib : public CompressStrategy {
  public:
    static constexpr std::uint8_t kTypeId = 1;

    // The rule for which engine deflates a unit. On random units (stored
    // blocks either way) libdeflate's 6 is twice as fast as zlib's 6 at the
    // same size; on text every libdeflate level that is faster than zlib's 6
    // writes more, so zlib keeps the rest. Only zlib's level 6, where it was
    // measured, is replaced, by libdeflate's level of the same number.
    static constexpr std::int32_t kGatedLevel = 6;
    // Order-0 entropy from which a unit counts as random: random units of
    // 1 KiB and more measure above 7.7 bits per byte, source text below 5.6.
    static constexpr double kRandomBitsPerByte = 7.5;
    // Shorter units never count: their histogram says too little.
    static constexpr std::int32_t kMinGatedUnit = 1024;

    // Order-0 (single byte) entropy of `data` in bits per byte.
    static double byteEntropy(const std::uint8_t* data, std::int32_t size);
    // Whether `compress` at kGatedLevel hands these bytes to libdeflate.
    static bool looksRandom(const std::uint8_t* data, std::int32_t size);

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
    // Made at the first random unit and kept.
    std::unique_ptr<libdeflate_compressor, FreeCompressor> randomDeflater_;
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
