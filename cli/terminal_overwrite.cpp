#include "cli/terminal_overwrite.h"

#include <map>

#include "archive/file_path.h"
#include "cli/common.h"
#include "cli/texts.h"
#include "platform/console.h"

namespace otf::cli {

std::optional<std::u16string> TerminalAsker::ask(const std::u16string& question) {
    if (meter_ != nullptr) meter_->clearLine();
    return readTerminalLine(question, false);
}

OverwriteMode overwriteMode(const std::string& given) {
    static const std::map<std::string, OverwriteMode> modes = {{"ask", OverwriteMode::Ask},
                                                               {"replace", OverwriteMode::Replace},
                                                               {"skip", OverwriteMode::Skip},
                                                               {"rename", OverwriteMode::Rename}};
    const bool terminal = isTerminal(StdStream::Input);
    const auto found = modes.find(given);
    if (found == modes.end()) return terminal ? OverwriteMode::Ask : OverwriteMode::Skip;
    if (found->second == OverwriteMode::Ask && !terminal) return OverwriteMode::Skip;
    return found->second;
}

ExitStatus reportResolver(const OverwriteResolver& resolver, const Options& options) {
    if (options.verbose) {
        for (const auto& [target, other] : resolver.renamed) {
            say(text(Text::SavedAs, {target, other}));
        }
    }
    if (resolver.interrupted) return ExitStatus::Cancelled;
    // A "no to all" skips later items that are not there as well.
    bool existed = false;
    for (const std::u16string& target : resolver.skipped) {
        const bool exists = FilePath(target).exists();
        existed = existed || exists;
        complain(text(exists ? Text::Exists : Text::Skipped, {target}));
    }
    // Skipped without a question: say how to choose.
    if (existed && options.overwrite != "skip") hint(Text::HintOverwrite);
    return resolver.skipped.empty() ? ExitStatus::Ok : ExitStatus::Incomplete;
}

}  // namespace otf::cli
