// SPDX-License-Identifier: GPL-3.0-or-later
// How hard a passphrase is to guess, as zxcvbn estimates it, and passphrases of random words to
// offer in place of a weak one.
//
// The estimate is zxcvbn's: the bits of work an attacker who tries dictionaries, keyboard
// patterns, dates, repeats and sequences first needs to find it. It says nothing of how well
// the passphrase is kept. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// Below this estimate the window warns and offers a generated passphrase; it never refuses.
inline constexpr double kWeakPassphraseBits = 60;
// The list the generated passphrases draw from: 9 bits a word.
inline constexpr size_t kPassphraseWordCount = 512;
// Words in a generated passphrase: 7 x 9 = 63 bits, above kWeakPassphraseBits.
inline constexpr int kGeneratedPassphraseWords = 7;

// zxcvbn's estimate for the UTF-8 text (ending in a NUL, as QByteArray's data does, so that the
// caller needs no copy of the secret), in bits; 0 for an empty one.
[[nodiscard]] double passphrase_bits(const char* passphrase);

// What the estimate means, in words, and what to do when it is below kWeakPassphraseBits.
std::string passphrase_strength_text(double bits);

// Word `index` of the list, "" past its end.
const char* passphrase_word(size_t index);

// `words` words drawn uniformly (libsodium's generator) from the list, separated by spaces;
// empty when libsodium cannot start.
std::string generate_passphrase(int words = kGeneratedPassphraseWords);

// The guessing work of a generated passphrase for an attacker who knows the list and the
// number of words: words x log2(list size).
double generated_passphrase_bits(int words = kGeneratedPassphraseWords);

}  // namespace corvane
