// vallix's answer to an existing target: the programs' shared overwrite rule
// (archive/overwrite.h) with the question on the terminal, or a fixed answer
// given on the command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/extraction.h"
#include "archive/overwrite.h"

namespace otf::cli {

enum class OverwriteMode { Ask, Replace, Skip, Rename };

// Puts the question to the user; the typed line, or nothing when the input
// ended or was interrupted.
class OverwriteAsker {
  public:
    virtual ~OverwriteAsker() = default;
    virtual std::optional<std::u16string> ask(const std::u16string& question) = 0;
};

class OverwriteResolver : public OutputPathResolver, private OverwriteDialogs {
  public:
    // `asker` is used in Ask mode only and must then be set.
    OverwriteResolver(OverwriteMode mode, OverwriteAsker* asker) : mode_(mode), asker_(asker) {}

    // The shared rule: `target` itself when nothing is there and no answer
    // was applied to all; "Y" and "N" hold for every later item, "r" (save
    // as: here, the next free name) never does. A fixed mode answers every
    // question the same way and never for all.
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override;
    // The same for a restore, on what it saw at `target`; "r" there leaves
    // the free name to the restore, which picks it through its handle.
    std::u16string resolveRestorePath(const std::u16string& target, bool moreThanOneEntry,
                                      TargetFound found) override;
    bool wantsFreeName() const override { return freeName_; }
    void savedAs(const std::u16string& target, const std::u16string& written) override {
        renamed.emplace_back(target, written);
    }
    // `--overwrite replace` holds for whatever appears meanwhile too.
    bool mayReplace() const override {
        return mode_ == OverwriteMode::Replace || state_.replaceAgreed;
    }

    std::vector<std::u16string> skipped;                             // targets not written
    std::vector<std::pair<std::u16string, std::u16string>> renamed;  // target, written instead
    bool interrupted = false;  // the question ended without an answer

  private:
    OverwriteAnswer askOverwrite(const std::u16string& target, bool offerApplyToAll) override;
    std::u16string chooseFolder(const std::u16string& target) override;
    std::u16string chooseFile(const std::u16string& target) override;

    OverwriteMode mode_;
    OverwriteAsker* asker_;
    OverwriteState state_;
    bool restoring_ = false;
    bool freeName_ = false;
};

// "name (N).ext" (folders: "name (N)") beside `target`, for the lowest N from
// 1 that names nothing yet.
std::u16string freeNameBeside(const std::u16string& target);

}  // namespace otf::cli
