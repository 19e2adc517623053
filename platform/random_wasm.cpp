// WebAssembly: the browser's crypto.getRandomValues (a worker has it, as
// has node). Emscripten's getentropy calls it once per byte, which made
// every cipher object the reader creates cost 64 calls into JavaScript.
#include <emscripten.h>

#include "platform/random.h"

EM_JS(int, vx_js_random, (std::uint8_t * data, int size), {
    try {
        crypto.getRandomValues(HEAPU8.subarray(data, data + size));
        return 1;
    } catch (e) {
        return 0;
    }
});

namespace otf {

bool secureRandom(std::uint8_t* data, std::size_t size) {
    // getRandomValues fills at most 65536 bytes a call.
    constexpr std::size_t kMaxPerCall = 65536;
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = size - done < kMaxPerCall ? size - done : kMaxPerCall;
        if (vx_js_random(data + done, static_cast<int>(n)) != 1) return false;
        done += n;
    }
    return true;
}

}  // namespace otf
