// Internal to otf: the vector kernels of Camellia decryption. Decryption of
// a CBC stream has no chain between blocks, so a kernel runs many blocks side
// by side; encryption cannot and stays on the tables. Each kernel file is
// compiled only where its instructions exist (otf/CMakeLists.txt) and
// defines its entries; camellia.cpp holds the table of those this build has,
// in the order of preference, and hands a call the first enabled one that the
// CPU runs and the count fills. The table code takes what fills no batch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otf::camellia_kernels {

enum class KernelId {
    Gfni,       // 64 blocks at once with GFNI and AVX-512 (camellia_gfni.cpp)
    AesNiAvx2,  // 32 with AES-NI and AVX2, then 16 (camellia_aesni.cpp)
    AesNi,      // 16 with AES-NI and SSSE3 (camellia_aesni.cpp)
    Simd,       // 16 with wasm SIMD (camellia_simd.cpp)
};

// The decryption subkeys `k` are in Camellia::dec_ layout (`groups` 3 or 4).
// A kernel decrypts the leading blocks of `blocks` that fill whole batches and
// returns how many it did; `in` and `out` may be the same buffer. The CBC form
// leaves the last ciphertext block it read in `iv`.
using EcbFunction = std::size_t (*)(const std::uint32_t* k, int groups, const std::uint8_t* in,
                                    std::uint8_t* out, std::size_t blocks);
using CbcFunction = std::size_t (*)(const std::uint32_t* k, int groups, const std::uint8_t* in,
                                    std::uint8_t* out, std::size_t blocks, std::uint8_t* iv);

struct Kernel {
    KernelId id;
    const char* name;       // as the tests and the benchmark show it
    std::size_t minBlocks;  // fewer fill no batch
    bool (*cpuRuns)();      // the CPU has the instructions; asked once
    EcbFunction decryptEcb;
    CbcFunction decryptCbc;
};

// Defined by the kernel files, where CMake compiles them.
extern const Kernel kGfni;
extern const Kernel kAesNiAvx2;
extern const Kernel kAesNi;
extern const Kernel kSimd;

// The kernel if this build has it and this CPU runs it, else null.
const Kernel* find(KernelId id);

// Tests and the benchmark switch kernels off to run another one, or the
// table code, on the same machine; all are on at start.
bool enabled(KernelId id);
void setEnabled(KernelId id, bool on);

// The kernel a call of `blocks` blocks would take, or null for the table
// code (none enabled that runs here and that the count fills).
const Kernel* chosen(std::size_t blocks);

}  // namespace otf::camellia_kernels
