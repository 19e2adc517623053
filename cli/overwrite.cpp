#include "cli/overwrite.h"

#include <string>

#include "archive/file_path.h"
#include "cli/texts.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// The mode an answer stands for, and whether it holds for the rest.
std::optional<std::pair<OverwriteMode, bool>> parseAnswer(const std::u16string& line,
                                                          bool offerAll) {
    if (line.size() != 1) return std::nullopt;
    const bool all = offerAll && line[0] >= u'A' && line[0] <= u'Z';
    switch (line[0]) {
        case u'y':
        case u'Y':
            return std::make_pair(OverwriteMode::Replace, all);
        case u'n':
        case u'N':
            return std::make_pair(OverwriteMode::Skip, all);
        case u'r':
        case u'R':
            return std::make_pair(OverwriteMode::Rename, all);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::u16string OverwriteResolver::resolveOutputPath(const std::u16string& target,
                                                    bool moreThanOneEntry) {
    const FilePath path(target);
    if (!path.exists()) return target;
    OverwriteMode mode = mode_;
    if (mode == OverwriteMode::Ask) {
        const Text question =
            moreThanOneEntry ? Text::OverwriteQuestionAll : Text::OverwriteQuestion;
        for (;;) {
            const std::optional<std::u16string> line =
                asker_ != nullptr ? asker_->ask(text(question, {target})) : std::nullopt;
            if (!line) {
                // Ctrl-C or the end of input: nothing more is written.
                interrupted = true;
                requestInterrupt();
                mode_ = OverwriteMode::Skip;
                return std::u16string();
            }
            if (const auto answer = parseAnswer(*line, moreThanOneEntry)) {
                mode = answer->first;
                if (answer->second) mode_ = mode;
                break;
            }
        }
    }
    switch (mode) {
        case OverwriteMode::Replace:
            return target;
        case OverwriteMode::Rename: {
            const std::u16string other = freeNameBeside(target);
            renamed.emplace_back(target, other);
            return other;
        }
        case OverwriteMode::Ask:
        case OverwriteMode::Skip:
            break;
    }
    skipped.push_back(target);
    return std::u16string();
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
