#include "platform/native_file.h"

#include <random>
#include <utility>

namespace otf {

NativeFile::~NativeFile() { close(); }

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

std::u16string Folder::uniqueSuffix() {
    static thread_local std::mt19937_64 generator(std::random_device{}());
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    std::uint64_t value = generator();
    for (int i = 0; i < 12; ++i, value >>= 4) text += kDigits[value & 15];
    return text;
}

NativeFileBuf::NativeFileBuf(NativeFile& file, std::size_t bufferSize)
    : file_(file), in_(bufferSize), out_(bufferSize) {
    setg(in_.data(), in_.data(), in_.data());
    setp(out_.data(), out_.data() + out_.size());
}

NativeFileBuf::~NativeFileBuf() { flushOut(); }

bool NativeFileBuf::flushOut() {
    const std::int64_t pending = pptr() - pbase();
    if (pending > 0) {
        if (!healthy_ || !file_.writeAll(pbase(), pending)) healthy_ = false;
        position_ += pending;
    }
    setp(out_.data(), out_.data() + out_.size());
    return healthy_;
}

NativeFileBuf::int_type NativeFileBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!healthy_) return traits_type::eof();
    const std::int64_t n = file_.read(in_.data(), static_cast<std::int64_t>(in_.size()));
    if (n < 0) healthy_ = false;
    if (n <= 0) return traits_type::eof();
    position_ += n;
    setg(in_.data(), in_.data(), in_.data() + n);
    return traits_type::to_int_type(*gptr());
}

NativeFileBuf::int_type NativeFileBuf::overflow(int_type c) {
    if (!flushOut()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int NativeFileBuf::sync() { return flushOut() ? 0 : -1; }

NativeFileBuf::pos_type NativeFileBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
    // Only where the stream stands can be asked; the files are read and
    // written in one forward pass.
    std::int64_t here = position_;
    if (which & std::ios_base::out) here += pptr() - pbase();
    if (which & std::ios_base::in) here -= egptr() - gptr();
    if (dir == std::ios_base::cur && off == 0) return pos_type(here);
    if (dir == std::ios_base::beg && off == here) return pos_type(here);
    return pos_type(off_type(-1));
}

NativeFileBuf::pos_type NativeFileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace otf
