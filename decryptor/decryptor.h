// vallix_win: the stand-alone decryptor that every self-extracting file runs.
// The flow is portable; the dialogs are the platform's (dialogs_win32.cpp:
// dialog resources 102/103 and the shell dialogs; dialogs_posix.cpp: GTK 3).
#pragma once

#include <ostream>
#include <string>

#include "archive/extraction.h"
#include "archive/messages.h"
#include "archive/overwrite.h"

namespace otf {

class ResourceModule;

// The password buffer of dialog 102 holds 256 units with the terminator.
inline constexpr std::size_t kMaxDecryptorPassword = 255;

// What the user sees of vallix_win. Tests script it.
class DecryptorDialogs {
  public:
    using OverwriteAnswer = otf::OverwriteAnswer;  // applyToAll: check box 1002 on closing

    virtual ~DecryptorDialogs() = default;
    // Dialog 102. True for OK, with the typed text (at most 255 units).
    virtual bool askPassword(std::u16string& password) = 0;
    // Dialog 103 for the existing `target`; the check box is enabled only
    // when the archive holds more than one entry. Esc and the close box
    // answer Cancel.
    virtual OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) = 0;
    // Folder chooser starting at `folder`; "" when cancelled.
    virtual std::u16string browseForFolder(const std::u16string& folder) = 0;
    // Save dialog proposing `file`; "" when cancelled.
    virtual std::u16string askSaveFileName(const std::u16string& file) = 0;
    // Information box with OK and the caption "VALLIX Decripter".
    virtual void showMessage(const std::u16string& text) = 0;
};

// The program-wide overwrite state: starts with the program, never reset
// within a run (one run extracts one archive).
using DecryptorState = OverwriteState;
extern DecryptorState decryptorState;

// The path to write `target` to, or "" to skip it, by the overwrite rule of
// archive/overwrite.h; the question shows the whole target path, and a
// cancelled chooser skips the entry.
std::u16string resolveOutputPath(DecryptorDialogs& dialogs, const std::u16string& target,
                                 bool moreThanOneEntry);

// Restores the archive file `payloadPath` into `destinationFolder`.
ExtractionResult extractAll(const std::u16string& payloadPath, const std::u16string& password,
                            const std::u16string& destinationFolder, DecryptorDialogs& dialogs);

// The final message of a run; None and AllSkipped show nothing.
void showOutcome(DecryptorDialogs& dialogs, const ExtractionResult& result);

// Writes the chunks "DATA" "0", "1", ... of `module` to `out`, up to the first
// missing index. Empty or unloadable chunks are passed over.
void unpackPayload(const ResourceModule& module, std::ostream& out);

// The whole run: password, payload into a temporary file, extraction beside
// the program file `programPath`, message, temporary file removed. Returns 0,
// or 1 when the restore failed or could not start; nothing is written when
// `programPath` is empty.
int runDecryptor(DecryptorDialogs& dialogs, const ResourceModule& module,
                 const std::u16string& programPath);

}  // namespace otf
