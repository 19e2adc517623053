#include "cli/terminal_overwrite.h"

#include <map>

#include "archive/file_path.h"
#include "cli/common.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/text.h"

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

namespace {

std::u16string count(std::size_t n) { return fromUtf8(std::to_string(n)); }

// Each rename with -v; else one line, which names the first.
void reportRenamed(const OverwriteResolver& resolver, const Options& options) {
    const auto& renamed = resolver.renamed;
    if (options.verbose || renamed.size() == 1) {
        if (options.quiet && !options.verbose) return;
        for (const auto& [target, other] : renamed) say(text(Text::SavedAs, {target, other}));
    } else if (!renamed.empty() && !options.quiet) {
        say(text(Text::SavedAsMany,
                 {count(renamed.size()), renamed.front().first, renamed.front().second}));
    }
}

}  // namespace

ExitStatus reportResolver(const OverwriteResolver& resolver, const Options& options) {
    reportRenamed(resolver, options);
    if (resolver.interrupted) return ExitStatus::Cancelled;
    // A "no to all" skips later items that are not there as well.
    bool existed = false;
    bool allExisted = true;
    for (const std::u16string& target : resolver.skipped) {
        const bool exists = FilePath(target).exists();
        existed = existed || exists;
        allExisted = allExisted && exists;
        if (options.verbose || resolver.skipped.size() == 1) {
            complain(text(exists ? Text::Exists : Text::Skipped, {target}));
        }
    }
    if (!options.verbose && resolver.skipped.size() > 1) {
        complain(text(allExisted ? Text::ExistsMany : Text::SkippedMany,
                      {count(resolver.skipped.size()), resolver.skipped.front()}));
    }
    // Skipped without a question: say how to choose.
    if (existed && options.overwrite != "skip") hint(Text::HintOverwrite);
    return resolver.skipped.empty() ? ExitStatus::Ok : ExitStatus::Incomplete;
}

}  // namespace otf::cli
