#include "archive/password.h"

#include "otf/encrypt.h"

namespace otf {

int maxPasswordLength() {
    const EncryptCamellia cipher;
    return cipher.keyBits / 8;
}

}  // namespace otf
