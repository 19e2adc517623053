#include "decryptor/terminal_dialogs.h"

#include "archive/file_path.h"
#include "platform/console.h"
#include "platform/filesystem.h"

namespace otf {
namespace {

// One line typed on the terminal; nothing at its end or on Ctrl-C.
std::optional<SecretText> askLine(const std::u16string& question) {
    return readTerminalLine(question, false);
}

}  // namespace

bool TerminalDialogs::askPassword(std::u16string& password) {
    std::optional<SecretText> typed =
        readTerminalLine(std::u16string(ui(kEnterDecryptPassword)) + u" ", true);
    if (!typed) return false;
    password = std::move(*typed);
    return true;
}

DecryptorDialogs::OverwriteAnswer TerminalDialogs::askOverwrite(const std::u16string& target,
                                                                bool moreThanOneEntry) {
    const std::u16string question =
        target + u"\n" + ui(kOverwriteQuestion) +
        ui(moreThanOneEntry ? kTerminalOverwriteChoicesAll : kTerminalOverwriteChoices);
    for (;;) {
        const std::optional<SecretText> line = askLine(question);
        OverwriteAnswer answer;  // the end of input: as Esc, Cancel
        if (!line) return answer;
        if (*line == u"y" || *line == u"n" || *line == u"r") {
            answer.choice = *line == u"y"   ? OverwriteChoice::Replace
                            : *line == u"n" ? OverwriteChoice::Cancel
                                            : OverwriteChoice::SaveAs;
            return answer;
        }
        if (moreThanOneEntry && (*line == u"Y" || *line == u"N")) {
            answer.choice = *line == u"Y" ? OverwriteChoice::Replace : OverwriteChoice::Cancel;
            answer.applyToAll = true;
            return answer;
        }
    }
}

std::u16string TerminalDialogs::browseForFolder(const std::u16string& folder) {
    const std::optional<SecretText> line =
        askLine(std::u16string(ui(kTerminalFolder)) + u"(" + folder + u") ");
    return line ? std::u16string(*line) : std::u16string();
}

std::u16string TerminalDialogs::askSaveFileName(const std::u16string& file) {
    const std::optional<SecretText> line =
        askLine(std::u16string(ui(kTerminalSaveAs)) + u"(" + file + u") ");
    if (!line || line->empty()) return std::u16string();
    // A bare name goes beside the file it replaces.
    const FilePath given(*line);
    if (given.parent().empty() || given.parent() == std::u16string(*line)) {
        return FilePath(file).parent() + nativeSeparator() + std::u16string(*line);
    }
    return std::u16string(*line);
}

void TerminalDialogs::showMessage(const std::u16string& text) { writeTerminal(text + u"\n"); }

std::u16string noDisplayNorTerminalMessage(const std::u16string& programName) {
    return programName + u": " + ui(kNoDisplayNorTerminal);
}

}  // namespace otf
