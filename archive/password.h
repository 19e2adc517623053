// The password rule every program shares.
#pragma once

#include <optional>
#include <string_view>

#include "platform/secret.h"

namespace otf {

// Longest password the cipher takes, in UTF-16 code units: its key length
// in bytes, asked of a fresh cipher object.
int maxPasswordLength();

// How many of a password's first characters make its key: the key is the
// first N bytes of the UTF-16LE text of N units, so about half of them.
int countedPasswordCharacters(int length);

// The rule, from one number: how many leading characters should make the
// key. Twelve random ones are about 79 bits, and with no key derivation in
// the format guessing is fast. Every text and doc states the rule as
// "use at least kAdvisedPasswordLength characters" (scripts/check_password_rule.py
// holds them to this number).
inline constexpr int kAdvisedKeyCharacters = 12;
// Only about the first half counts, so a password twice that long.
inline constexpr int kAdvisedPasswordLength = 2 * kAdvisedKeyCharacters;

// True when a new password is shorter than the rule advises; the programs
// warn (and still take it).
inline bool weakPassword(std::size_t length) {
    return length < static_cast<std::size_t>(kAdvisedPasswordLength);
}

// The generator's characters: no look-alikes (no 0, 1, l, o), lower case
// only, so that it can be read aloud; 32 of them, 5 bits each.
inline constexpr std::u16string_view kGeneratedAlphabet = u"23456789abcdefghijkmnpqrstuvwxyz";

// A password of the most characters the cipher takes, drawn from the OS's
// secure generator: its counted half (16 characters) carries 80 bits.
// Nothing when the generator is unavailable.
std::optional<SecretText> generatePassword();

}  // namespace otf
