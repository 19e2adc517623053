// How vallix shows its texts (texts/cli_texts.def): the language, chosen
// once at start from the user's locale, and the names put in.
#pragma once

#include <initializer_list>
#include <string>

#include "texts/cli_texts.h"

namespace otf::cli {

// Chooses the language of `text` (English unless told otherwise).
void useJapanese(bool japanese);

// `name` with its control characters as escapes ("\t", "\n", "\r", "\x1b",
// "\u0085" ...), so that a crafted entry name shown on a terminal or in a
// log cannot move the cursor, recolour or rewrite what is there.
std::u16string shownName(const std::u16string& name);

// The text, with "{1}", "{2}", ... replaced by `args` in order, each shown
// as shownName does.
std::u16string text(Text id, std::initializer_list<std::u16string> args = {});
// The same as UTF-8, for the argument parser's help.
std::string textUtf8(Text id);

}  // namespace otf::cli
