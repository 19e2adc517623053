// The stub a self-extracting file starts with, for either system: this
// system's is embedded in the running program ("EXE" 102); the other's (and
// this one's, in a build without the embedded one) is a file shipped beside
// the program and checked before use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace otf {

// The embedded stub's resource: "EXE" 102.
inline constexpr int kStubId = 102;

// The system a self-extracting file runs on.
enum class SfxTarget : std::uint8_t { Windows, Linux };

SfxTarget hostTarget();
// ".exe" or ".run".
std::u16string sfxSuffix(SfxTarget target);
ResourceFormat resourceFormat(SfxTarget target);

// Where a stub file is looked for, found from the running program only
// (never PATH or the current folder): beside the Windows program (the zip
// and the installer), `<prefix>/lib/vallix/` of the POSIX one
// (/usr/lib/vallix of the .deb, build/<dir>/lib/vallix in a build tree).
//   Windows stub: vallix_win.exe     Linux stub: vallix_win
std::u16string stubFileName(SfxTarget target);
std::u16string stubFilePath(SfxTarget target);

enum class StubProblem : std::uint8_t {
    None,
    Missing,     // no embedded stub and no file
    NotAStub,    // a file that is no stub of this version for that system
    Unsafe,      // a file (or a folder above it) that others may write to
    Unreadable,  // a file that cannot be read
};

struct SfxStub {
    SfxTarget target = SfxTarget::Linux;
    std::vector<unsigned char> bytes;
    StubProblem problem = StubProblem::None;
    std::u16string path;  // the file, when it came from one
};

// The stub for `target`: embedded in `running` when the target is this
// system and it has one, else the file at stubFilePath(target).
SfxStub loadStub(SfxTarget target, const ResourceModule& running);

// Whether `bytes` are a stub of this version and build settings for
// `target`: an x86-64 PE32+ or ELF64 program that carries the stub's mark and
// no payload yet; a PE one with room for the resource section the builder adds.
bool isStubFor(SfxTarget target, const std::vector<unsigned char>& bytes);

// The mark every stub of this build carries (decryptor/); the builder makes
// it at run time, so that only a stub holds it whole.
std::string stubMark();

}  // namespace otf
