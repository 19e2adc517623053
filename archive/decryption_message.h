// The message that ends a decryption run: the outcome rule's side of the
// texts (texts/ui_texts.h), shared by every program that restores.
#pragma once

#include "archive/extraction.h"
#include "texts/ui_texts.h"

namespace otf {

// The message that ends a decryption run, or nullptr: None and AllSkipped end
// silently; a failure says why when the reader knows. vallix_win passes its
// own text for entries the user skipped.
constexpr const char16_t* decryptionMessage(const ExtractionResult& result,
                                            const char16_t* partlySkipped = kDecryptPartlySkipped) {
    switch (result.outcome) {
        case Outcome::Extracted:
            return kDecrypted;
        case Outcome::PartlySkipped:
            // A cancel ends with the same words in both programs.
            return result.error == ArchiveError::Cancelled ? kDecryptPartlySkipped : partlySkipped;
        case Outcome::Failed:
            switch (result.error) {
                case ArchiveError::WrongPassword:
                    return kDecryptWrongPassword;
                case ArchiveError::Damaged:
                case ArchiveError::NotArchive:
                    return kDecryptDamaged;
                case ArchiveError::OutOfMemory:
                    return kDecryptOutOfMemory;
                default:
                    return kDecryptFailed;
            }
        case Outcome::None:
        case Outcome::AllSkipped:
            break;
    }
    return nullptr;
}

}  // namespace otf
