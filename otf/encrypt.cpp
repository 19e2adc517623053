#include "otf/encrypt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/random.h"

namespace otf {

template <>
std::unique_ptr<EncryptStrategy> StrategyFactory<EncryptStrategy>::make(std::uint8_t typeId) {
    if (typeId == EncryptCamellia::kTypeId) {
        return std::make_unique<EncryptCamellia>();
    }
    return nullptr;
}

namespace {

// The strategy for `typeId` without an IV of its own, or nullptr.
std::unique_ptr<EncryptStrategy> madeWithoutIv(std::uint8_t typeId) {
    if (typeId == EncryptCamellia::kTypeId) {
        return std::make_unique<EncryptCamellia>(OwnIv::None);
    }
    return nullptr;
}

}  // namespace

EncryptStrategy::EncryptStrategy(OwnIv own) {
    if (own == OwnIv::Drawn) generateIv();
}

EncryptStrategy::~EncryptStrategy() = default;

void EncryptStrategy::setPassword(const std::u16string& password) {
    password_ = SecretText(password);
}

void EncryptStrategy::generateIv() {
    const int count = std::clamp(blockBytes(), 0, kIvCapacity);
    int filled = 0;
    // One pool of 64 bytes nearly always covers the 16 needed, but bytes are dropped, so the loop
    // draws again until `iv` is full. For example 0xC1 becomes 0x41 and is kept, while 0x80
    // becomes 0 and is skipped.
    while (filled < count) {
        std::uint8_t pool[64];
        if (!secureRandom(pool, sizeof pool)) {
            // Without the OS generator there is no safe IV; a guessable one
            // would silently weaken every archive.
            std::abort();
        }
        // The low 7 bits are uniform in 0..127; dropping 0 leaves 1..127
        // uniform (readers take a first byte of 0 as "no IV given").
        for (std::uint8_t byte : pool) {
            const std::uint8_t value = byte & 0x7f;
            if (value != 0 && filled < count) {
                iv[filled++] = value;
            }
        }
    }
    // CBC overwrites `iv` as it goes, so the starting value needs its own copy.
    std::memcpy(initialIv, iv, static_cast<std::size_t>(count));
}

EncryptCamellia::EncryptCamellia(OwnIv own) : EncryptStrategy(own) {
    typeId = kTypeId;
    chaining = kEcb;
    keyBits = 256;
    blockBits = 128;
}

EncryptCamellia::~EncryptCamellia() = default;

// For the password "abc" the count is 3 and the key starts with the hex bytes 61 00 62, followed
// by zeros. The array size is in bytes, the 256 given to setKey in bits. The base call at the end
// keeps the text for password().
void EncryptCamellia::setPassword(const std::u16string& password) {
    // N bytes of the UTF-16LE text for N code units, zero-filled: stored
    // archives depend on exactly this key.
    std::uint8_t key[256] = {};
    const std::size_t count = std::min(password.size(), sizeof key);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = password[i / 2];
        key[i] = static_cast<std::uint8_t>(i % 2 == 0 ? unit & 0xff : unit >> 8);
    }
    keyTable.setKey(key, 256);
    wipeMemory(key, sizeof key);
    EncryptStrategy::setPassword(password);
}

std::int32_t EncryptCamellia::encrypt(std::uint8_t* data, std::int32_t size,
                                      std::uint8_t*& result) {
    constexpr std::int32_t kBlock = Camellia::kBlockBytes;
    // The upper limit follows from the padding: 65519 bytes grow by 1 to 65520, while 65520 would
    // grow by 16 to 65536. Size 0 is valid and gives one block of padding.
    if (!keyTable.hasKey() || size < 0 || size > kMaxPlainUnit || (size > 0 && data == nullptr)) {
        output.clear();
        return -1;
    }
    // PKCS#7 on every unit: 1..16 bytes, each holding the count.
    const std::int32_t pad = kBlock - size % kBlock;
    // With 20 bytes, `whole` is 16, `pad` is 12 and the output 32 bytes. With 16 bytes `pad` is
    // 16, so a full block is added and the last byte is a pad count in every case.
    const std::int32_t whole = size - size % kBlock;
    output.resize(static_cast<std::size_t>(size + pad));
    // The tail is put together with its padding in a local block, so the input is neither changed
    // nor read past its end.
    std::uint8_t last[kBlock];
    if (size > whole) {
        std::memcpy(last, data + whole, static_cast<std::size_t>(size - whole));
    }
    std::memset(last + (size - whole), pad, static_cast<std::size_t>(pad));

    const std::size_t blocks = static_cast<std::size_t>(whole / kBlock);
    std::uint8_t* out = output.data();
    if (chaining == kEcb) {
        keyTable.encryptEcb(data, out, blocks);
        keyTable.encryptEcb(last, out + whole, 1);
    } else {
        // The second call chains on from the `iv` the first one left, so the two must stay in this
        // order.
        keyTable.encryptCbc(data, out, blocks, iv);
        keyTable.encryptCbc(last, out + whole, 1, iv);
    }
    result = out;
    return size + pad;
}

std::int32_t EncryptCamellia::decrypt(std::uint8_t* data, std::int32_t size,
                                      std::uint8_t*& result) {
    constexpr std::int32_t kBlock = Camellia::kBlockBytes;
    if (!keyTable.hasKey() || size <= 0 || size % kBlock != 0 || data == nullptr) {
        output.clear();
        return -1;
    }
    // Grown, never cut: the blocks are decrypted over it, and a buffer cut
    // to each unit would be zero-filled again by a longer one.
    if (output.size() < static_cast<std::size_t>(size))
        output.resize(static_cast<std::size_t>(size));
    const std::size_t blocks = static_cast<std::size_t>(size / kBlock);
    if (chaining == kEcb) {
        keyTable.decryptEcb(data, output.data(), blocks);
    } else {
        keyTable.decryptCbc(data, output.data(), blocks, iv);
    }
    result = output.data();
    // The padding is not checked: a wrong key gives an arbitrary count here,
    // and the archive's password check is what tells.
    return size - output[static_cast<std::size_t>(size) - 1];
}

void Encrypt::setPassword(const std::u16string& password) {
    if (strategy != nullptr) {
        strategy->setPassword(password);
    }
}

EncryptStream::EncryptStream(ProcessStream* next, std::uint8_t mode)
    : ProcessFilter(next), mode(mode) {
    strategy = factory.create(kNoStrategy);
}

EncryptInputStream::EncryptInputStream(ProcessStream* next, const std::u16string& password,
                                       std::uint8_t typeId, std::uint8_t mode,
                                       std::uint8_t chaining)
    : EncryptStream(next, mode) {
    strategy = factory.create(typeId);
    if (strategy != nullptr) {
        strategy->chaining = chaining;
    }
    Encrypt::setPassword(password);
}

EncryptInputStream::EncryptInputStream(ProcessStream* next, const std::u16string& password,
                                       const std::uint8_t* iv, std::uint8_t typeId,
                                       std::uint8_t mode, std::uint8_t chaining)
    : EncryptStream(next, mode) {
    // Generated IVs never start with 0, so 0 means "none given"; a given one
    // draws nothing from the OS (every reader's chain is given its IV).
    const bool given = iv != nullptr && iv[0] != 0;
    strategy = given ? factory.adopt(typeId, madeWithoutIv(typeId)) : factory.create(typeId);
    if (strategy != nullptr) {
        strategy->chaining = chaining;
    }
    Encrypt::setPassword(password);
    if (strategy != nullptr && given) {
        const auto count = static_cast<std::size_t>(strategy->blockBytes());
        std::memcpy(strategy->initialIv, iv, count);
        std::memcpy(strategy->iv, iv, count);
    }
}

EncryptInputStream::~EncryptInputStream() = default;

std::int32_t EncryptInputStream::process(std::uint8_t* data, std::int32_t size,
                                         std::uint8_t*& result) {
    if (strategy == nullptr || next == nullptr) {
        return -1;
    }
    // `result` first names the upstream buffer, which then serves as input while `result` moves on
    // to the strategy's `output`.
    const std::int32_t count = next->process(data, size, result);
    if (count < 1) {
        return count;
    }
    return mode == kForward ? strategy->encrypt(result, count, result)
                            : strategy->decrypt(result, count, result);
}

EncryptOutputStream::EncryptOutputStream(ProcessStream* next, const std::u16string& password,
                                         std::uint8_t typeId, std::uint8_t mode)
    : EncryptStream(next, mode) {
    // `chaining` is left at the strategy's default, kEcb.
    strategy = factory.create(typeId);
    Encrypt::setPassword(password);
}

EncryptOutputStream::~EncryptOutputStream() = default;

std::int32_t EncryptOutputStream::process(std::uint8_t* data, std::int32_t size,
                                          std::uint8_t*& result) {
    if (strategy == nullptr || next == nullptr) {
        return -1;
    }
    // An empty unit skips the cipher, which would turn it into a padding block, and reaches `next`
    // as a write of 0 bytes. A unit that decrypts to exactly 0 bytes is passed on too.
    std::int32_t count = 0;
    result = data;
    if (size >= 1) {
        count = mode == kForward ? strategy->encrypt(data, size, result)
                                 : strategy->decrypt(data, size, result);
        if (count < 0) {
            // A failed unit is reported, not passed on as an empty write.
            return count;
        }
    }
    // The return value and the final `result` are those of `next`, not the encrypted or decrypted
    // length.
    return next->process(result, count, result);
}

}  // namespace otf
