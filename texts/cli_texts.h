// The command line's texts (texts/cli_texts.def): their ids and one table
// with both languages. cli/texts.h chooses between them and fills them in.
#pragma once

#include "texts/ui_texts.h"

namespace otf::cli {

enum class Text {
#define VALLIX_CLI_TEXT(id, english, japanese) id,
#include "texts/cli_texts.def"
#undef VALLIX_CLI_TEXT
};

struct CliText {
    Text id;
    const char* name;  // "AppDescription"
    const char16_t* english;
    const char16_t* japanese;
};

inline constexpr CliText kCliTexts[] = {
#define VALLIX_CLI_TEXT(id, english, japanese) {Text::id, #id, english, japanese},
#include "texts/cli_texts.def"
#undef VALLIX_CLI_TEXT
};

}  // namespace otf::cli
