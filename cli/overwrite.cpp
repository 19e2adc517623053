#include "cli/overwrite.h"

#include <string>

#include "archive/file_path.h"
#include "cli/texts.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// The answer a typed line stands for; nothing for a line that means none.
std::optional<OverwriteAnswer> parseAnswer(const std::u16string& line, bool offerAll) {
    if (line.size() != 1) return std::nullopt;
    const bool all = offerAll && (line[0] == u'Y' || line[0] == u'N');
    switch (line[0]) {
        case u'y':
        case u'Y':
            return OverwriteAnswer{OverwriteChoice::Replace, all};
        case u'n':
        case u'N':
            return OverwriteAnswer{OverwriteChoice::Cancel, all};
        case u'r':
            return OverwriteAnswer{OverwriteChoice::SaveAs, false};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::u16string OverwriteResolver::resolveOutputPath(const std::u16string& target,
                                                    bool moreThanOneEntry) {
    const std::u16string chosen = otf::resolveOutputPath(state_, *this, target, moreThanOneEntry);
    if (chosen.empty()) skipped.push_back(target);
    return chosen;
}

std::u16string OverwriteResolver::resolveRestorePath(const std::u16string& target,
                                                     bool moreThanOneEntry, TargetFound found) {
    restoring_ = true;
    freeName_ = false;
    const std::u16string chosen =
        otf::resolveOutputPath(state_, *this, target, moreThanOneEntry, found);
    restoring_ = false;
    if (chosen.empty()) skipped.push_back(target);
    return chosen;
}

OverwriteAnswer OverwriteResolver::askOverwrite(const std::u16string& target,
                                                bool offerApplyToAll) {
    switch (mode_) {
        case OverwriteMode::Replace:
            return {OverwriteChoice::Replace, false};
        case OverwriteMode::Skip:
            return {OverwriteChoice::Cancel, false};
        case OverwriteMode::Rename:
            return {OverwriteChoice::SaveAs, false};
        case OverwriteMode::Ask:
            break;
    }
    const Text question = offerApplyToAll ? Text::OverwriteQuestionAll : Text::OverwriteQuestion;
    for (;;) {
        const std::optional<std::u16string> line =
            asker_ != nullptr ? asker_->ask(text(question, {target})) : std::nullopt;
        if (!line) {
            // Ctrl-C or the end of input: nothing more is written.
            interrupted = true;
            requestInterrupt();
            mode_ = OverwriteMode::Skip;
            return {OverwriteChoice::Cancel, true};
        }
        if (const auto answer = parseAnswer(*line, offerApplyToAll)) return *answer;
    }
}

std::u16string OverwriteResolver::chooseFolder(const std::u16string& target) {
    return chooseFile(target);
}

std::u16string OverwriteResolver::chooseFile(const std::u16string& target) {
    if (restoring_) {
        freeName_ = true;
        return target;
    }
    const std::u16string other = freeNameBeside(target);
    renamed.emplace_back(target, other);
    return other;
}

std::u16string freeNameBeside(const std::u16string& target) {
    const FilePath path(target);
    std::u16string base = path.name();
    std::u16string suffix;
    if (!path.isFolder()) {
        const std::u16string extension = path.extension();
        if (!extension.empty() && base.size() > extension.size() + 1) {
            suffix = u"." + extension;
            base.erase(base.size() - suffix.size());
        }
    }
    const std::u16string folder = path.parent() + nativeSeparator();
    for (int n = 1;; ++n) {
        const std::u16string candidate =
            folder + base + u" (" + fromUtf8(std::to_string(n)) + u")" + suffix;
        if (!FilePath(candidate).exists()) return candidate;
    }
}

}  // namespace otf::cli
