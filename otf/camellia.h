// The Camellia block cipher (RFC 3713): 128-bit blocks, 128/192/256-bit keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otf {

class Camellia {
  public:
    static constexpr int kBlockBytes = 16;

    Camellia() = default;
    Camellia(const Camellia&) = default;
    Camellia& operator=(const Camellia&) = default;
    // The subkeys are the key: wiped with the object.
    ~Camellia();

    // Expands `key` (keyBits / 8 bytes). Returns false, leaving no usable
    // key, for a size other than 128, 192 or 256 bits.
    bool setKey(const std::uint8_t* key, int keyBits);
    int keyBits() const { return keyBits_; }
    // Wipes the subkeys; no key afterwards.
    void clear();

    bool hasKey() const { return keyBits_ != 0; }

    // Without a key (none set, or the last setKey failed) these refuse,
    // return false and leave `out` and `iv` untouched: all-zero subkeys would
    // look like a cipher and protect nothing.
    //
    // One 16-byte block; `in` and `out` may be the same buffer.
    bool encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    bool decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

    // `blocks` consecutive blocks; `in` and `out` may be the same buffer.
    // `iv` (16 bytes) is the chaining value: updated to the last ciphertext block.
    bool encryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    bool decryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    bool encryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                    std::uint8_t* iv) const;
    bool decryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                    std::uint8_t* iv) const;

    // 64-bit subkeys of the longest schedule (192- and 256-bit keys).
    static constexpr int kMaxSubkeys = 34;

  private:
    // Subkeys as 32-bit halves in the order the rounds use them:
    // kw1 kw2, then 6 round keys per group with an FL/FL^-1 pair between
    // groups, then kw3 kw4. `dec_` is the same for decryption.
    std::uint32_t enc_[kMaxSubkeys * 2] = {};
    std::uint32_t dec_[kMaxSubkeys * 2] = {};
    int groups_ = 0;  // 3 for 128-bit keys, 4 otherwise
    int keyBits_ = 0;
};

}  // namespace otf
