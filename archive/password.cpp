#include "archive/password.h"

#include "otf/encrypt.h"

namespace otf {

int maxPasswordLength() {
    const EncryptCamellia cipher;
    return cipher.keyBits / 8;
}

int countedPasswordCharacters(int length) { return (length + 1) / 2; }

}  // namespace otf
