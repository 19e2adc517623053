// Chains of byte-stream stages: a source end over an input stream, a sink end
// over an output stream and filters between them. Every call of `process`
// handles one self-contained unit; nothing is buffered between calls.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace otf {

// The way a filter works, its `mode`: kForward compresses or encrypts; any
// other value, kReverse by convention, decompresses or decrypts.
inline constexpr std::uint8_t kForward = 1;
inline constexpr std::uint8_t kReverse = 2;

// One stage. `process` returns the number of bytes now at `result` (> 0),
// 0 when the source is exhausted or nothing was given, -1 when a
// transformation failed. Chains are never deleted through this type.
class ProcessStream {
  public:
    virtual std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) = 0;

  protected:
    ProcessStream() = default;
    ProcessStream(const ProcessStream&) = default;
    ProcessStream& operator=(const ProcessStream&) = default;
    ~ProcessStream() = default;
};

// Source end: reads up to `size` bytes straight into the caller's `data`.
// A failed or exhausted stream gives 0. The stream is not owned.
class ProcessInputStream : public ProcessStream {
  public:
    explicit ProcessInputStream(std::istream* in);
    virtual ~ProcessInputStream();
    std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;

  private:
    std::istream* in_;
};

// Sink end: writes `size` bytes and returns `size`; the caller checks the
// stream's state. The stream is not owned.
class ProcessOutputStream : public ProcessStream {
  public:
    explicit ProcessOutputStream(std::ostream* out);
    virtual ~ProcessOutputStream();
    std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;

  private:
    std::ostream* out_;
};

// A stage between two others. Input filters pull from `next`, output filters
// push into it. `next` is not owned.
class ProcessFilter : public ProcessStream {
  public:
    explicit ProcessFilter(ProcessStream* next) : next(next) {}

    ProcessStream* next;

  protected:
    ProcessFilter(const ProcessFilter&) = default;
    ProcessFilter& operator=(const ProcessFilter&) = default;
    ~ProcessFilter() = default;
};

}  // namespace otf
