#include "otf/compress.h"

#if VALLIX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cmath>
#include <cstring>

namespace otf {

template <>
std::unique_ptr<CompressStrategy> StrategyFactory<CompressStrategy>::make(std::uint8_t typeId) {
    if (typeId == CompressZlib::kTypeId) {
        return std::make_unique<CompressZlib>();
    }
    return nullptr;
}

CompressStrategy::~CompressStrategy() = default;

CompressZlib::CompressZlib() { typeId = kTypeId; }

void CompressZlib::FreeCompressor::operator()(libdeflate_compressor* compressor) const {
#if VALLIX_LIBDEFLATE_DEFLATES
    libdeflate_free_compressor(compressor);
#else
    (void)compressor;
#endif
}

CompressZlib::~CompressZlib() {
    // The flags become true only after a successful init, so a stream that was never set up is not
    // ended here.
    if (deflating_) deflateEnd(&deflater_);
#if VALLIX_HAVE_LIBDEFLATE
    if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
#endif
    if (zlibInflating_) inflateEnd(&zlibInflater_);
}

namespace {

bool validInput(const std::uint8_t* data, std::int32_t size) {
    return size >= 0 && size <= CompressZlib::kMaxUnit && (size == 0 || data != nullptr);
}

// One unit through a zlib stream that `ready` says was made fresh: `run`
// is deflate or inflate. Only a stream that completes within kMaxUnit
// output bytes counts: truncated input, a needed dictionary or more output
// than fits all fail.
template <typename Run>
std::int32_t oneShot(z_stream& stream, bool ready, std::vector<std::uint8_t>& output,
                     std::uint8_t* data, std::int32_t size, std::uint8_t*& result, Run run) {
    // `output` is emptied first and `result` is set only on success, so a failed call leaves no
    // partial data. `data` must not point into `output`, which is overwritten before the input is
    // read.
    output.clear();
    if (!ready) return -1;
    output.resize(CompressZlib::kMaxUnit);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (run(&stream, Z_FINISH) != Z_STREAM_END) {
        output.clear();
        return -1;
    }
    // Init or reset put total_out back to 0, so it counts this unit alone.
    output.resize(stream.total_out);
    result = output.data();
    return static_cast<std::int32_t>(output.size());
}

}  // namespace

double CompressZlib::byteEntropy(const std::uint8_t* data, std::int32_t size) {
    if (data == nullptr || size <= 0) return 0;
    // Four tables, so that runs of one byte value do not wait on one counter.
    std::uint32_t counts[4][256] = {};
    std::int32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for (; i < size; ++i) ++counts[0][data[i]];
    double sum = 0;  // of c * log2(c)
    for (int b = 0; b < 256; ++b) {
        const double c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        if (c > 0) sum += c * std::log2(c);
    }
    return std::log2(static_cast<double>(size)) - sum / size;
}

std::int32_t CompressZlib::repeatedBytes(const std::uint8_t* data, std::int32_t size,
                                         std::int32_t limit) {
    // One entry per hash of 4 bytes: the last position there, + 1 (0:
    // none). As many entries as a unit has positions, so that a repeat from
    // far back is still found; off the stack, which is 64 KiB in the page.
    constexpr int kBits = 15;
    constexpr std::int32_t kMatch = 8;
    thread_local std::uint16_t last[1 << kBits];
    std::memset(last, 0, sizeof last);
    const auto load32 = [data](std::int32_t at) {
        std::uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    std::int32_t repeated = 0;
    for (std::int32_t i = 0; i + kMatch <= size && repeated <= limit;) {
        const std::uint32_t h = (load32(i) * 2654435761u) >> (32 - kBits);
        const std::int32_t candidate = last[h] - 1;
        last[h] = static_cast<std::uint16_t>(i + 1);
        if (candidate >= 0 && std::memcmp(data + candidate, data + i, kMatch) == 0) {
            std::int32_t length = kMatch;
            while (i + length < size && data[candidate + length] == data[i + length]) ++length;
            repeated += length;
            i += length;
        } else {
            ++i;
        }
    }
    return repeated;
}

bool CompressZlib::looksRandom(const std::uint8_t* data, std::int32_t size) {
    if (size < kMinGatedUnit) return false;
    // What Huffman codes could save at best, in bytes.
    const double huffman = (8 - byteEntropy(data, size)) * size / 8;
    return huffman <= kHuffmanSlack && repeatedBytes(data, size, kRepeatSlack) <= kRepeatSlack;
}

std::int32_t CompressZlib::storeWhole(const std::uint8_t* data, std::int32_t size,
                                      std::vector<std::uint8_t>& out) {
    out.clear();
    if (!validInput(data, size) || size > kMaxUnit - kStoredOverhead) return -1;
    const auto n = static_cast<std::uint16_t>(size);
    const std::uint32_t adler = adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(size));
    out.reserve(static_cast<std::size_t>(size + kStoredOverhead));
    // The zlib header that libdeflate's level 6 writes (deflate, 32 KiB
    // window, "default" level), then one final stored block.
    out.insert(out.end(), {0x78, 0x9c, 0x01, static_cast<std::uint8_t>(n & 0xff),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n & 0xff),
                           static_cast<std::uint8_t>((~n >> 8) & 0xff)});
    out.insert(out.end(), data, data + size);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return static_cast<std::int32_t>(out.size());
}

// At the archive's level a unit that looks random is stored, anything else
// is libdeflate's (zlib's in the page); other levels are zlib's own.
std::int32_t CompressZlib::compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) {
    if (!validInput(data, size)) {
        output.clear();
        return -1;
    }
    const bool archiveLevel = level == kGatedLevel || level == Z_DEFAULT_COMPRESSION;
    if (archiveLevel && looksRandom(data, size)) {
        const std::int32_t n = storeWhole(data, size, output);
        if (n > 0) result = output.data();
        return n;
    }
#if VALLIX_LIBDEFLATE_DEFLATES
    if (archiveLevel) {
        if (!libDeflater_) libDeflater_.reset(libdeflate_alloc_compressor(kLibdeflateLevel));
        // Without one (no memory), zlib deflates it.
        if (libDeflater_) {
            output.resize(kMaxUnit);
            // 0 when the stream would not fit kMaxUnit bytes.
            output.resize(libdeflate_zlib_compress(libDeflater_.get(), data,
                                                   static_cast<std::size_t>(size), output.data(),
                                                   output.size()));
            if (output.empty()) return -1;
            result = output.data();
            return static_cast<std::int32_t>(output.size());
        }
    }
#endif
    if (deflating_ && deflaterLevel_ != level) {
        deflateEnd(&deflater_);
        deflating_ = false;
    }
    bool ready = deflating_ && deflateReset(&deflater_) == Z_OK;
    if (!deflating_) {
        deflater_ = z_stream{};
        deflating_ = ready = deflateInit(&deflater_, level) == Z_OK;
        deflaterLevel_ = level;
    }
    return oneShot(deflater_, ready, output, data, size, result, deflate);
}

std::int32_t CompressZlib::decompress(std::uint8_t* data, std::int32_t size,
                                      std::uint8_t*& result) {
    if (!validInput(data, size)) {
        output.clear();
        return -1;
    }
#if VALLIX_HAVE_LIBDEFLATE
    if (inflater_ == nullptr) {
        inflater_ = libdeflate_alloc_decompressor();
    }
    if (inflater_ != nullptr) {
        // Kept at its full size from unit to unit: the unit is inflated over
        // it, and a buffer cut to each result would be zero-filled up to
        // 64 KiB again by the next unit's resize.
        if (output.size() < static_cast<std::size_t>(kMaxUnit)) output.resize(kMaxUnit);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // The _ex form takes a stream followed by other bytes.
        if (libdeflate_zlib_decompress_ex(inflater_, data, static_cast<std::size_t>(size),
                                          output.data(), output.size(), &consumed,
                                          &produced) == LIBDEFLATE_SUCCESS) {
            result = output.data();
            return static_cast<std::int32_t>(produced);
        }
    }
#endif
    return inflateWithZlib(data, size, result);
}

std::int32_t CompressZlib::inflateWithZlib(std::uint8_t* data, std::int32_t size,
                                           std::uint8_t*& result) {
    bool ready = zlibInflating_ && inflateReset(&zlibInflater_) == Z_OK;
    if (!zlibInflating_) {
        zlibInflater_ = z_stream{};
        zlibInflating_ = ready = inflateInit(&zlibInflater_) == Z_OK;
    }
    return oneShot(zlibInflater_, ready, output, data, size, result, inflate);
}

CompressStream::CompressStream(ProcessStream* next, std::uint8_t mode)
    : ProcessFilter(next), mode(mode) {
    strategy = factory.create(kNoStrategy);
}

CompressInputStream::CompressInputStream(ProcessStream* next, std::uint8_t typeId)
    : CompressStream(next, kReverse) {
    strategy = factory.create(typeId);
}

CompressInputStream::CompressInputStream(ProcessStream* next, std::int32_t level,
                                         std::uint8_t typeId)
    : CompressStream(next, kForward) {
    strategy = factory.create(typeId);
    // Casting a null strategy gives null, so an unknown type id gets past this point as well.
    if (auto* zlib = dynamic_cast<CompressZlib*>(strategy)) {
        zlib->level = level;
    }
}

CompressInputStream::~CompressInputStream() = default;

std::int32_t CompressInputStream::process(std::uint8_t* data, std::int32_t size,
                                          std::uint8_t*& result) {
    if (strategy == nullptr || next == nullptr) {
        return -1;
    }
    const std::int32_t count = next->process(data, size, result);
    // 0 and errors go up unchanged; compressing an empty unit would turn 0 into a non-empty
    // stream.
    if (count < 1) {
        return count;
    }
    return mode == kForward ? strategy->compress(result, count, result)
                            : strategy->decompress(result, count, result);
}

}  // namespace otf
