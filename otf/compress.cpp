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

namespace {

// One unit through zlib in a single call: `init` starts a fresh stream,
// `run`/`finish` are deflate/deflateEnd or inflate/inflateEnd. Only a stream
// that completes within kMaxUnit output bytes counts: truncated input, a
// needed dictionary or more output than fits all fail.
template <typename Init, typename Run, typename Finish>
std::int32_t oneShot(z_stream& stream, std::vector<std::uint8_t>& output, std::uint8_t* data,
                     std::int32_t size, std::uint8_t*& result, Init init, Run run, Finish finish) {
    output.clear();
    if (size < 0 || size > CompressZlib::kMaxUnit || (size > 0 && data == nullptr)) {
        return -1;
    }
    stream = z_stream{};
    if (init(stream) != Z_OK) {
        return -1;
    }
    output.resize(CompressZlib::kMaxUnit);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int rc = run(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    const int endRc = finish(&stream);
    if (rc != Z_STREAM_END || endRc != Z_OK) {
        output.clear();
        return -1;
    }
    output.resize(produced);
    result = output.data();
    return static_cast<std::int32_t>(produced);
}

}  // namespace

std::int32_t CompressZlib::compress(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) {
    return oneShot(
        stream, output, data, size, result, [this](z_stream& s) { return deflateInit(&s, level); },
        deflate, deflateEnd);
}

std::int32_t CompressZlib::decompress(std::uint8_t* data, std::int32_t size,
                                      std::uint8_t*& result) {
    return oneShot(
        stream, output, data, size, result, [](z_stream& s) { return inflateInit(&s); }, inflate,
        inflateEnd);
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
