// The index of an archive built and taken apart around a plaintext entry
// table, with the build's constants, as the writer lays it out: verifier
// block, table units, key block, trailer. For fuzz_table and its seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "otf/encrypt.h"

namespace vxfuzz {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::int32_t get32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// A Camellia cipher under `password`, CBC from `iv` or ECB without one.
class Cipher {
  public:
    Cipher(const std::u16string& password, const std::uint8_t* iv) {
        cipher_.setPassword(password);
        cipher_.chaining = iv != nullptr ? otf::format::kCbc : otf::format::kEcb;
        if (iv != nullptr) std::memcpy(cipher_.iv, iv, otf::format::kCipherBlock);
    }
    Bytes encrypt(const std::uint8_t* data, std::size_t size) {
        Bytes in(data, data + size);
        std::uint8_t* out = nullptr;
        const std::int32_t n = cipher_.encrypt(in.data(), static_cast<std::int32_t>(size), out);
        return n > 0 ? Bytes(out, out + n) : Bytes{};
    }
    std::optional<Bytes> decrypt(const std::uint8_t* data, std::size_t size) {
        Bytes in(data, data + size);
        std::uint8_t* out = nullptr;
        const std::int32_t n = cipher_.decrypt(in.data(), static_cast<std::int32_t>(size), out);
        if (n < 0) return std::nullopt;
        return Bytes(out, out + n);
    }

  private:
    otf::EncryptCamellia cipher_;
};

inline constexpr std::uint8_t kIndexIv[16] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                              0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20};

// `data` as the data area, then an index over `table` (cut into pieces of
// kUnitPiece bytes), key block and trailer.
inline Bytes buildArchive(const Bytes& data, const Bytes& table, const std::u16string& password) {
    namespace format = otf::format;
    Bytes out = data;
    const auto indexOffset = static_cast<std::uint32_t>(out.size());
    const Bytes verifier =
        Cipher(password, kIndexIv)
            .encrypt(reinterpret_cast<const std::uint8_t*>(format::kVerifierText.data()),
                     format::kVerifierText.size());
    out.insert(out.end(), verifier.begin(), verifier.end());
    Cipher tableCipher(password, kIndexIv);
    for (std::size_t at = 0; at < table.size(); at += format::kUnitPiece) {
        const std::size_t piece = std::min<std::size_t>(format::kUnitPiece, table.size() - at);
        const Bytes unit = tableCipher.encrypt(table.data() + at, piece);
        put32(out, static_cast<std::uint32_t>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    const auto keyBlockOffset = static_cast<std::uint32_t>(out.size());
    Bytes key;
    put32(key, indexOffset);
    put32(key, keyBlockOffset - indexOffset);
    key.push_back(16);
    key.push_back(0);
    key.insert(key.end(), kIndexIv, kIndexIv + 16);
    const Bytes keyBlock =
        Cipher(std::u16string(format::kFormatPassword), nullptr).encrypt(key.data(), key.size());
    out.insert(out.end(), keyBlock.begin(), keyBlock.end());
    put32(out, keyBlockOffset);
    out.push_back(static_cast<std::uint8_t>(keyBlock.size()));
    out.push_back(static_cast<std::uint8_t>(keyBlock.size() >> 8));
    return out;
}

// The data area and the plaintext table of a sound archive.
inline std::optional<std::pair<Bytes, Bytes>> splitArchive(const Bytes& archive,
                                                           const std::u16string& password) {
    namespace format = otf::format;
    if (archive.size() < 6 + 32 + 16) return std::nullopt;
    const std::size_t keyAt = static_cast<std::size_t>(get32(&archive[archive.size() - 6]));
    if (keyAt + 32 > archive.size()) return std::nullopt;
    const auto key = Cipher(std::u16string(format::kFormatPassword), nullptr)
                         .decrypt(archive.data() + keyAt, 32);
    if (!key || key->size() < 26) return std::nullopt;
    const auto indexOffset = static_cast<std::size_t>(get32(key->data()));
    const auto indexLength = static_cast<std::size_t>(get32(key->data() + 4));
    if (indexOffset + indexLength > keyAt) return std::nullopt;
    Cipher tableCipher(password, key->data() + 10);
    Bytes table;
    for (std::size_t at = indexOffset + 16; at + 4 <= indexOffset + indexLength;) {
        const auto length = static_cast<std::size_t>(get32(&archive[at]));
        if (at + 4 + length > indexOffset + indexLength) return std::nullopt;
        const auto plain = tableCipher.decrypt(archive.data() + at + 4, length);
        if (!plain) return std::nullopt;
        table.insert(table.end(), plain->begin(), plain->end());
        at += 4 + length;
    }
    return std::make_pair(Bytes(archive.begin(), archive.begin() + indexOffset), table);
}

// fuzz_table's input: the data area's length (int32), the data area, the table.
inline Bytes tableInput(const Bytes& data, const Bytes& table) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

}  // namespace vxfuzz
