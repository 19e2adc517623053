/*
 * Finds the program bytes a self-extracting file starts with and checks those that come from a
 * file. loadStub first tries the copy embedded in the running program when the target is the host
 * system; otherwise it takes the file at stubFilePath through the write-permission check, the size
 * limit and isStubFor, in that order. The result travels in one SfxStub: bytes with no problem
 * set, or a problem and no bytes.
 */
#include "selfextract/sfx_stub.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <vallix/build_settings.h>

#include "archive/file_path.h"
#include "platform/filesystem.h"
#include "platform/module_path.h"
#include "platform/payload.h"
#include "platform/text.h"

namespace otf {
namespace {

// A stub is a few megabytes; anything far larger is no stub.
constexpr std::int64_t kMaxStubBytes = 64 << 20;

// Little-endian, built from the highest byte down: 64 86 gives 0x8664. Callers check the range
// first, and more than 4 bytes would not fit the unsigned.
unsigned readLe(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

bool isX64Pe(const std::vector<unsigned char>& b) {
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return false;
    // The 64-byte minimum lets this read end exactly at byte 64 and keeps b.size() - 26 from
    // wrapping; 26 is where the last field read, 2 bytes at pe + 24, ends.
    const std::size_t pe = readLe(b, 0x3c, 4);
    return pe <= b.size() - 26 && std::memcmp(&b[pe], "PE\0\0", 4) == 0 &&
           readLe(b, pe + 4, 2) == 0x8664 && readLe(b, pe + 24, 2) == 0x20b;
}

bool isX64Elf(const std::vector<unsigned char>& b) {
    // The magic is split into two literals because E is a hex digit: written together, it would
    // become part of the \x7f escape.
    return b.size() >= 64 &&
           std::memcmp(b.data(),
                       "\x7f"
                       "ELF",
                       4) == 0 &&
           b[4] == 2 && b[5] == 1 && readLe(b, 18, 2) == 62;
}

// No "DATA" chunks: the payload finder sees the whole file as the archive.
bool carriesNoPayload(const std::vector<unsigned char>& b) {
    const auto size = static_cast<std::int64_t>(b.size());
    const std::vector<Segment> found =
        locatePayload(size, [&](std::int64_t offset, void* into, int n) {
            // A read at the end gives 0 bytes, and one that crosses it gives what is left.
            if (offset < 0 || offset > size) return 0;
            const auto count = static_cast<int>(std::min<std::int64_t>(n, size - offset));
            std::memcpy(into, b.data() + offset, static_cast<std::size_t>(count));
            return count;
        });
    return found.size() == 1 && found[0].offset == 0 && found[0].size == size;
}

}  // namespace

SfxTarget hostTarget() {
#ifdef _WIN32
    return SfxTarget::Windows;
#else
    return SfxTarget::Linux;
#endif
}

std::u16string sfxSuffix(SfxTarget target) {
    return target == SfxTarget::Windows ? u".exe" : u".run";
}

ResourceFormat resourceFormat(SfxTarget target) {
    return target == SfxTarget::Windows ? ResourceFormat::Pe : ResourceFormat::Appended;
}

std::u16string stubFileName(SfxTarget target) {
    return target == SfxTarget::Windows ? u"vallix_win.exe" : u"vallix_win";
}

std::u16string stubFilePath(SfxTarget target) {
    const std::u16string program = modulePath();
    if (program.empty()) return {};
    const std::u16string bin = FilePath(program).parent();
    const std::u16string s(1, nativeSeparator());
#ifdef _WIN32
    return bin + s + stubFileName(target);
#else
    return FilePath(bin).parent() + s + u"lib" + s + u"vallix" + s + stubFileName(target);
#endif
}

std::string stubMark() {
    return std::string("\x7fVALLIX-STUB ") + settings::stubVersion + " " + settings::stubSettings;
}

bool isStubFor(SfxTarget target, const std::vector<unsigned char>& bytes) {
    const bool system = target == SfxTarget::Windows ? isX64Pe(bytes) : isX64Elf(bytes);
    // The header test comes first, so the payload finder and the search through the bytes run just
    // for a program of the right kind.
    if (!system || !carriesNoPayload(bytes)) return false;
    const std::string mark = stubMark();
    return std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) != bytes.end();
}

SfxStub loadStub(SfxTarget target, const ResourceModule& running) {
    SfxStub stub;
    stub.target = target;
    if (target == hostTarget()) {
        ResourceData embedded;
        if (running.load(u"EXE", kStubId, embedded)) {
            stub.bytes.assign(embedded.data(), embedded.data() + embedded.size());
            return stub;
        }
    }
    stub.path = stubFilePath(target);
    FilePath file(stub.path);
    if (stub.path.empty() || !file.exists() || file.isFolder()) {
        stub.problem = StubProblem::Missing;
        return stub;
    }
    if (!onlyOwnerCanWrite(stub.path)) {
        stub.problem = StubProblem::Unsafe;
        return stub;
    }
    std::ifstream in(toNativePath(stub.path), std::ios::binary);
    if (!in || file.size64() > kMaxStubBytes) {
        // A file that did not open is Unreadable; one that opened but is over the limit is refused
        // before its bytes are loaded.
        stub.problem = in ? StubProblem::NotAStub : StubProblem::Unreadable;
        return stub;
    }
    stub.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        stub.problem = StubProblem::Unreadable;
    } else if (!isStubFor(target, stub.bytes)) {
        stub.problem = StubProblem::NotAStub;
    }
    // A caller that finds a problem gets no bytes along with it.
    if (stub.problem != StubProblem::None) stub.bytes.clear();
    return stub;
}

}  // namespace otf
