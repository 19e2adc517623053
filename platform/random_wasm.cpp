// WebAssembly: emscripten's getentropy draws from the browser's
// crypto.getRandomValues (its getrandom is declared but missing).
#include <unistd.h>

#include "platform/random.h"

namespace otf {

bool secureRandom(std::uint8_t* data, std::size_t size) {
    // getentropy serves at most 256 bytes a call.
    constexpr std::size_t kMaxPerCall = 256;
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = size - done < kMaxPerCall ? size - done : kMaxPerCall;
        if (::getentropy(data + done, n) != 0) return false;
        done += n;
    }
    return true;
}

}  // namespace otf
