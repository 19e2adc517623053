#include "archive/password.h"

#include <array>
#include <cstdint>

#include "otf/encrypt.h"
#include "platform/random.h"

namespace otf {

int maxPasswordLength() {
    const EncryptCamellia cipher(OwnIv::None);
    return cipher.keyBits / 8;
}

int countedPasswordCharacters(int length) { return (length + 1) / 2; }

std::optional<SecretText> generatePassword() {
    static_assert(kGeneratedAlphabet.size() == 32, "one random byte's low 5 bits per character");
    const int length = maxPasswordLength();
    std::array<std::uint8_t, 64> random{};
    if (length > static_cast<int>(random.size()) || !secureRandom(random.data(), length)) {
        return std::nullopt;
    }
    SecretText password;
    password.reserve(static_cast<std::size_t>(length));  // no copy left behind by a growth
    for (int i = 0; i < length; ++i) password.push_back(kGeneratedAlphabet[random[i] & 31]);
    wipeMemory(random.data(), random.size());
    return password;
}

}  // namespace otf
