#include "tests/desktop/scripted_prompter.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace otf::test {

std::optional<SecretText> ScriptedPrompter::enterPassword(const std::u16string& message,
                                                          const std::u16string& caption,
                                                          const std::u16string& initialValue) {
    questions.push_back({Question::Password, message, caption, initialValue});
    if (passwords.empty()) {
        ADD_FAILURE() << "unexpected password question: " << toUtf8(message);
        return std::nullopt;
    }
    std::optional<SecretText> answer;
    if (passwords.front()) answer = SecretText(*passwords.front());
    passwords.pop_front();
    return answer;
}

void ScriptedPrompter::showMessage(const std::u16string& message, const std::u16string& caption) {
    questions.push_back({Question::Message, message, caption, u""});
}

void ScriptedPrompter::showError(const std::u16string& message, const std::u16string& caption) {
    questions.push_back({Question::Error, message, caption, u""});
}

Prompter::OverwriteAnswer ScriptedPrompter::askOverwrite(const std::u16string& fileName,
                                                         bool offerApplyToAll) {
    Question q{Question::Overwrite, fileName, u"", u""};
    q.offerApplyToAll = offerApplyToAll;
    questions.push_back(q);
    if (overwrites.empty()) {
        ADD_FAILURE() << "unexpected overwrite question for " << toUtf8(fileName);
        return {};
    }
    auto answer = overwrites.front();
    overwrites.pop_front();
    if (afterOverwrite) afterOverwrite();
    return answer;
}

std::u16string ScriptedPrompter::chooseFolder(const std::u16string& defaultPath) {
    questions.push_back({Question::Folder, defaultPath, u"", u""});
    if (folders.empty()) {
        ADD_FAILURE() << "unexpected folder chooser at " << toUtf8(defaultPath);
        return defaultPath;
    }
    auto answer = folders.front();
    folders.pop_front();
    return answer;
}

std::u16string ScriptedPrompter::chooseSaveFile(const std::u16string& folder,
                                                const std::u16string& fileName) {
    questions.push_back({Question::SaveFile, folder, fileName, u""});
    if (saveFiles.empty()) {
        ADD_FAILURE() << "unexpected save dialog for " << toUtf8(fileName);
        return u"";
    }
    auto answer = saveFiles.front();
    saveFiles.pop_front();
    return answer;
}

std::vector<std::u16string> ScriptedPrompter::chooseItems(bool folders) {
    ADD_FAILURE() << "unexpected " << (folders ? "folder" : "file") << " picker";
    return {};
}

namespace {

// Cancels the job when its processed bytes or its items begun reach a limit.
class CuttingProgress : public ArchiveProgress {
  public:
    CuttingProgress(JobProgress& job, std::optional<std::int64_t> limit,
                    std::optional<std::int64_t> itemLimit, std::int64_t& total, std::int64_t& items)
        : job_(job), limit_(limit), itemLimit_(itemLimit), total_(total), items_(items) {}
    void beginJob(std::int64_t totalBytes) override {
        total_ = totalBytes;
        job_.beginJob(totalBytes);
    }
    void beginItem(const std::u16string& path) override {
        if (itemLimit_ && ++items_ >= *itemLimit_) job_.cancel();
        job_.beginItem(path);
    }
    bool advance(std::int64_t bytes) override {
        if (limit_ && job_.snapshot().done + bytes >= *limit_) job_.cancel();
        return job_.advance(bytes);
    }
    void itemFailed(const std::u16string& path, ItemProblem problem, int systemError) override {
        job_.itemFailed(path, problem, systemError);
    }

  private:
    JobProgress& job_;
    std::optional<std::int64_t> limit_;
    std::optional<std::int64_t> itemLimit_;
    std::int64_t& total_;
    std::int64_t& items_;
};

}  // namespace

void ScriptedJobRunner::run(const std::u16string& text, const Work& work) {
    texts.push_back(text);
    JobProgress job;
    if (cancelAfterBytes && *cancelAfterBytes <= 0) job.cancel();
    if (cancelAfterItems && *cancelAfterItems <= 0) job.cancel();
    itemsBegun = 0;
    CuttingProgress progress(job, cancelAfterBytes, cancelAfterItems, lastTotal, itemsBegun);
    current_ = &job;
    if (duringJob) duringJob();
    work(progress);
    current_ = nullptr;
}

void ScriptedJobRunner::cancelNow() {
    if (current_ == nullptr) {
        ADD_FAILURE() << "cancel outside a job";
        return;
    }
    current_->cancel();
}

std::vector<Question> ScriptedPrompter::ofKind(Question::Kind kind) const {
    std::vector<Question> out;
    for (const auto& q : questions) {
        if (q.kind == kind) out.push_back(q);
    }
    return out;
}

}  // namespace otf::test
