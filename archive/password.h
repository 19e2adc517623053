// The password rule every program shares.
#pragma once

namespace otf {

// Longest password the cipher takes, in UTF-16 code units: its key length
// in bytes, asked of a fresh cipher object.
int maxPasswordLength();

// How many of a password's first characters make its key: the key is the
// first N bytes of the UTF-16LE text of N units, so about half of them.
int countedPasswordCharacters(int length);

// Fewer counted characters than this and the CLI warns: guessing is fast,
// with no key derivation in the format.
inline constexpr int kStrongCountedCharacters = 8;

}  // namespace otf
