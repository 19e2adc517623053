#include "otf/compress.h"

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
    if (deflating_) deflateEnd(&deflater_);
    if (inflating_) inflateEnd(&inflater_);
}

namespace {

// One unit through a stream that `ready` has made fresh: `run` is deflate or
// inflate. Only a stream that completes within kMaxUnit output bytes counts:
// truncated input, a needed dictionary or more output than fits all fail.
template <typename Run>
std::int32_t oneShot(z_stream& stream, bool ready, std::vector<std::uint8_t>& output,
                     std::uint8_t* data, std::int32_t size, std::uint8_t*& result, Run run) {
    output.clear();
    if (!ready) return -1;
    output.resize(CompressZlib::kMaxUnit);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int rc = run(&stream, Z_FINISH);
    if (rc != Z_STREAM_END) {
        output.clear();
        return -1;
    }
    const uLong produced = stream.total_out;
    output.resize(produced);
    result = output.data();
    return static_cast<std::int32_t>(produced);
}

bool validInput(const std::uint8_t* data, std::int32_t size) {
    return size >= 0 && size <= CompressZlib::kMaxUnit && (size == 0 || data != nullptr);
}

}  // namespace

std::int32_t CompressZlib::compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) {
    if (!validInput(data, size)) {
        output.clear();
        return -1;
    }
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
    bool ready = inflating_ && inflateReset(&inflater_) == Z_OK;
    if (!inflating_) {
        inflater_ = z_stream{};
        inflating_ = ready = inflateInit(&inflater_) == Z_OK;
    }
    return oneShot(inflater_, ready, output, data, size, result, inflate);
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
