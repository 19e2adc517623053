// A Prompter that answers from a script and records every question, and a
// Reporter that keeps the messages.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/job_progress.h"
#include "desktop/job_runner.h"
#include "desktop/prompter.h"

namespace otf::test {

struct Question {
    enum Kind { Password, Message, Error, Overwrite, Folder, SaveFile } kind;
    std::u16string text;     // message / file name / default path / folder
    std::u16string caption;  // caption / save-file name
    std::u16string initial;  // initial value of a password question
    bool offerApplyToAll = false;
};

class ScriptedPrompter : public Prompter {
  public:
    // Answers, consumed in order. A question without a scripted answer fails
    // the test and is answered with a cancel.
    std::deque<std::optional<std::u16string>> passwords;  // nullopt: Cancel
    std::deque<OverwriteAnswer> overwrites;
    std::deque<std::u16string> folders;
    std::deque<std::u16string> saveFiles;

    std::vector<Question> questions;
    // Runs after each overwrite answer (the user pressing cancel meanwhile).
    std::function<void()> afterOverwrite;

    std::optional<SecretText> enterPassword(const std::u16string& message,
                                            const std::u16string& caption,
                                            const std::u16string& initialValue) override;
    void showMessage(const std::u16string& message, const std::u16string& caption) override;
    void showError(const std::u16string& message, const std::u16string& caption) override;
    OverwriteAnswer askOverwrite(const std::u16string& fileName, bool offerApplyToAll) override;
    std::u16string chooseFolder(const std::u16string& defaultPath) override;
    std::u16string chooseSaveFile(const std::u16string& folder,
                                  const std::u16string& fileName) override;
    // Only the window opens pickers; the session never does.
    std::vector<std::u16string> chooseItems(bool folders) override;

    std::vector<Question> ofKind(Question::Kind kind) const;
    bool scriptUsedUp() const {
        return passwords.empty() && overwrites.empty() && folders.empty() && saveFiles.empty();
    }
};

// Runs each job here and now, as the program's runner would on its worker,
// and cancels it where the test says.
class ScriptedJobRunner : public JobRunner {
  public:
    // Cancel once this many bytes were processed; 0 cancels before the first.
    std::optional<std::int64_t> cancelAfterBytes;
    // Cancel as this many items (files written, entries read) have begun.
    std::optional<std::int64_t> cancelAfterItems;
    std::int64_t itemsBegun = 0;        // in the last job
    std::vector<std::u16string> texts;  // of every job run, in order
    std::int64_t lastTotal = -1;        // the last job's announced total
    std::function<void()> duringJob;    // runs as each job starts

    void run(const std::u16string& text, const Work& work) override;
    // From a scripted answer during a job: its next report stops it.
    void cancelNow();

  private:
    JobProgress* current_ = nullptr;
};

class RecordingReporter : public Reporter {
  public:
    void report(const std::u16string& message) override { messages.push_back(message); }
    std::vector<std::u16string> messages;
};

}  // namespace otf::test
