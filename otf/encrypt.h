// Encrypting / decrypting filter over a block cipher strategy: every unit is
// padded on its own (PKCS#7); in CBC the chaining value carries across units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "otf/camellia.h"
#include "otf/process_stream.h"
#include "otf/strategy_factory.h"
#include "platform/secret.h"

namespace otf {

// Chaining of a cipher strategy: kEcb, or CBC for any other value.
inline constexpr std::uint8_t kEcb = 1;
inline constexpr std::uint8_t kCbc = 2;

// Whether a new cipher object draws an IV of its own from the OS: one that
// is handed its IV (a reader's, a writer's worker) needs none.
enum class OwnIv : std::uint8_t { Drawn, None };

class EncryptStrategy {
  public:
    static constexpr int kIvCapacity = 256;
    // Largest plaintext unit: padded, it must fit 65535 bytes.
    static constexpr std::int32_t kMaxPlainUnit = 65519;

    explicit EncryptStrategy(OwnIv own = OwnIv::Drawn);
    EncryptStrategy(const EncryptStrategy&) = delete;
    EncryptStrategy& operator=(const EncryptStrategy&) = delete;
    virtual ~EncryptStrategy();

    // One padded run of cipher blocks out; -1 for a size outside 0..kMaxPlainUnit.
    virtual std::int32_t encrypt(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) = 0;
    // Both return -1 while no password has been set: there is no key yet.
    // Returns the plaintext length minus the value of its last byte (the
    // padding is not checked, so a wrong key gives an arbitrary count, maybe
    // <= 0); -1 when `size` is not a positive multiple of the block size.
    virtual std::int32_t decrypt(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) = 0;
    virtual void setPassword(const std::u16string& password);

    const std::u16string& password() const { return password_; }
    int blockBytes() const { return blockBits / 8; }
    // Fresh IV into `iv` and `initialIv`: each byte uniform in 1..127 from
    // the OS secure generator (readers take a first byte of 0 as "no IV").
    void generateIv();

    std::uint8_t iv[kIvCapacity] = {};  // chaining value; first blockBytes() used
    std::uint8_t typeId = 0;
    std::uint8_t chaining = kEcb;
    std::int16_t keyBits = 0;
    std::int16_t blockBits = 128;
    std::uint8_t initialIv[kIvCapacity] = {};  // IV as made or given; what archives record

  protected:
    SecretText password_;
};

class EncryptCamellia : public EncryptStrategy {
  public:
    static constexpr std::uint8_t kTypeId = 1;

    explicit EncryptCamellia(OwnIv own = OwnIv::Drawn);
    ~EncryptCamellia() override;

    std::int32_t encrypt(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
    std::int32_t decrypt(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
    // Key = the first N bytes of the UTF-16LE password, N = its number of
    // code units (not 2N), zero-filled to 32 bytes. Archives depend on it.
    void setPassword(const std::u16string& password) override;

    Camellia keyTable;
    // The last call's result: its first `count` bytes (decrypt keeps it at
    // the longest unit's size, so that each unit is not zero-filled first).
    std::vector<std::uint8_t> output;
};

template <>
std::unique_ptr<EncryptStrategy> StrategyFactory<EncryptStrategy>::make(std::uint8_t typeId);

// Mix-in holding the current algorithm object (owned by the factory).
class Encrypt {
  public:
    // Passes the password on to the strategy (no-op without one).
    virtual void setPassword(const std::u16string& password);

    EncryptStrategy* strategy = nullptr;

  protected:
    Encrypt() = default;
    Encrypt(const Encrypt&) = default;
    Encrypt& operator=(const Encrypt&) = default;
    ~Encrypt() = default;
};

class EncryptStream : public Encrypt, public ProcessFilter {
  public:
    StrategyFactory<EncryptStrategy> factory;
    std::uint8_t mode;  // kForward encrypts, anything else decrypts

  protected:
    EncryptStream(ProcessStream* next, std::uint8_t mode);
    ~EncryptStream() = default;
};

// Pulls one unit from `next` and encrypts or decrypts it. With a type id
// other than 1 there is no strategy and `process` returns -1.
class EncryptInputStream : public EncryptStream {
  public:
    EncryptInputStream(ProcessStream* next, const std::u16string& password, std::uint8_t typeId,
                       std::uint8_t mode, std::uint8_t chaining);
    // `iv` (at least blockBytes() bytes) is the IV unless its first byte is
    // 0; then one is generated.
    EncryptInputStream(ProcessStream* next, const std::u16string& password, const std::uint8_t* iv,
                       std::uint8_t typeId, std::uint8_t mode, std::uint8_t chaining);
    virtual ~EncryptInputStream();

    std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
};

// Encrypts or decrypts the given unit (ECB) and pushes the result to `next`.
class EncryptOutputStream : public EncryptStream {
  public:
    EncryptOutputStream(ProcessStream* next, const std::u16string& password, std::uint8_t typeId,
                        std::uint8_t mode);
    virtual ~EncryptOutputStream();

    std::int32_t process(std::uint8_t* data, std::int32_t size, std::uint8_t*& result) override;
};

}  // namespace otf
