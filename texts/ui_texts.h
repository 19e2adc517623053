// The programs' texts (texts/ui_texts.def) as constants, kText, and as one
// table with their names and English. Each program chooses its language once
// at start-up (chooseUiLanguage) and shows ui(kText); until then ui() gives
// the Japanese.
#pragma once

#include <vallix/version.h>

#include <cstring>

namespace otf {

#define VALLIX_TEXT(name, japanese, english) inline constexpr char16_t name[] = japanese;
#define VALLIX_PAGE_TEXT VALLIX_TEXT
#include "texts/ui_texts.def"
#undef VALLIX_PAGE_TEXT
#undef VALLIX_TEXT

// The progress window's caption is the password question's.
inline constexpr const char16_t* kProgressCaption = kPasswordCaption;

struct UiText {
    const char* name;  // "kDecrypted"
    const char16_t* japanese;
    const char16_t* english;
    bool page;  // the browser page shows it too
};

inline constexpr UiText kUiTexts[] = {
#define VALLIX_TEXT(name, japanese, english) {#name, name, english, false},
#define VALLIX_PAGE_TEXT(name, japanese, english) {#name, name, english, true},
#include "texts/ui_texts.def"
#undef VALLIX_PAGE_TEXT
#undef VALLIX_TEXT
};

// The row of `japanese` (one of the constants above), or nullptr.
inline const UiText* findUiText(const char16_t* japanese) {
    for (const UiText& text : kUiTexts) {
        if (text.japanese == japanese) return &text;
    }
    return nullptr;
}

// The row named `name` ("kDecrypted"), or nullptr.
inline const UiText* findUiText(const char* name) {
    for (const UiText& text : kUiTexts) {
        if (std::strcmp(text.name, name) == 0) return &text;
    }
    return nullptr;
}

inline bool& uiEnglishChosen() {
    static bool english = false;
    return english;
}

// At start-up, from the user's language (platform/console.h).
inline void chooseUiLanguage(bool japanese) { uiEnglishChosen() = !japanese; }

// `japanese` (one of the texts above) in the chosen language.
inline const char16_t* ui(const char16_t* japanese) {
    if (!uiEnglishChosen()) return japanese;
    const UiText* text = findUiText(japanese);
    return text ? text->english : japanese;
}

}  // namespace otf
