#include "otf/compress.h"

#include <libdeflate.h>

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

CompressZlib::~CompressZlib() {
    if (deflater_ != nullptr) libdeflate_free_compressor(deflater_);
    if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
    if (zlibInflating_) inflateEnd(&zlibInflater_);
}

namespace {

constexpr int kArchiveEngineLevel = 6;

// zlib's levels mapped onto libdeflate's, which compresses smaller at the
// same number. The archive's 6 becomes the fastest libdeflate level whose
// archive of the bench corpus is no larger than zlib's at 6 (archive_bench
// --levels prints the table).
int engineLevel(std::int32_t level) {
    if (level < 0 || level == 6) return kArchiveEngineLevel;
    return level > 12 ? 12 : level;
}

bool validInput(const std::uint8_t* data, std::int32_t size) {
    return size >= 0 && size <= CompressZlib::kMaxUnit && (size == 0 || data != nullptr);
}

}  // namespace

std::int32_t CompressZlib::compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) {
    output.clear();
    if (!validInput(data, size)) return -1;
    const int wanted = engineLevel(level);
    if (deflater_ != nullptr && deflaterLevel_ != wanted) {
        libdeflate_free_compressor(deflater_);
        deflater_ = nullptr;
    }
    if (deflater_ == nullptr) {
        deflater_ = libdeflate_alloc_compressor(wanted);
        deflaterLevel_ = wanted;
        if (deflater_ == nullptr) return -1;
    }
    output.resize(kMaxUnit);
    const std::size_t produced = libdeflate_zlib_compress(
        deflater_, data, static_cast<std::size_t>(size), output.data(), output.size());
    if (produced == 0) {  // does not fit kMaxUnit bytes
        output.clear();
        return -1;
    }
    output.resize(produced);
    result = output.data();
    return static_cast<std::int32_t>(produced);
}

std::int32_t CompressZlib::decompress(std::uint8_t* data, std::int32_t size,
                                      std::uint8_t*& result) {
    output.clear();
    if (!validInput(data, size)) return -1;
    if (inflater_ == nullptr) {
        inflater_ = libdeflate_alloc_decompressor();
    }
    if (inflater_ != nullptr) {
        output.resize(kMaxUnit);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // The _ex form takes a stream followed by other bytes.
        if (libdeflate_zlib_decompress_ex(inflater_, data, static_cast<std::size_t>(size),
                                          output.data(), output.size(), &consumed,
                                          &produced) == LIBDEFLATE_SUCCESS) {
            output.resize(produced);
            result = output.data();
            return static_cast<std::int32_t>(produced);
        }
    }
    return inflateWithZlib(data, size, result);
}

// One unit through a fresh zlib inflate. Only a stream that completes
// within kMaxUnit output bytes counts: truncated input, a needed dictionary
// or more output than fits all fail.
std::int32_t CompressZlib::inflateWithZlib(std::uint8_t* data, std::int32_t size,
                                           std::uint8_t*& result) {
    output.clear();
    bool ready = zlibInflating_ && inflateReset(&zlibInflater_) == Z_OK;
    if (!zlibInflating_) {
        zlibInflater_ = z_stream{};
        zlibInflating_ = ready = inflateInit(&zlibInflater_) == Z_OK;
    }
    if (!ready) return -1;
    output.resize(kMaxUnit);
    zlibInflater_.next_in = data;
    zlibInflater_.avail_in = static_cast<uInt>(size);
    zlibInflater_.next_out = output.data();
    zlibInflater_.avail_out = static_cast<uInt>(output.size());
    if (inflate(&zlibInflater_, Z_FINISH) != Z_STREAM_END) {
        output.clear();
        return -1;
    }
    output.resize(zlibInflater_.total_out);
    result = output.data();
    return static_cast<std::int32_t>(output.size());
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
    if (count < 1) {
        return count;
    }
    return mode == kForward ? strategy->compress(result, count, result)
                            : strategy->decompress(result, count, result);
}

}  // namespace otf
