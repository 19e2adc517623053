// What the main window does with a drop, without the window: the remembered
// password, the overwrite state and the jobs. Simple owns one and forwards
// to it; tests drive it with a scripted Prompter.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/overwrite.h"
#include "archive/password.h"
#include "desktop/job_runner.h"
#include "desktop/prompter.h"
#include "platform/secret.h"

namespace otf {

class DesktopSession : public OutputPathResolver {
  public:
    using SelfExtractor = std::function<void(DesktopSession&, const std::vector<std::u16string>&)>;

    // Without a runner the jobs run on the calling thread.
    DesktopSession(Prompter& prompter, Reporter& reporter);
    DesktopSession(Prompter& prompter, Reporter& reporter, JobRunner& runner);

    // One drop, in the order the main window decides it: self-extracting
    // output when asked for, else the password, then decrypt when the first
    // path names an archive, else encrypt everything. A drop that arrives
    // while another is being handled (the window stays live during a job) is
    // ignored.
    void handleDrop(const std::vector<std::u16string>& paths, bool selfExtract);
    // True from the start of a drop to its end, questions and job included.
    bool busy() const { return busy_; }

    // The drop's password: asked once for a restore (the archive says
    // whether it is right), twice with the rule's advice for a new archive,
    // then warned about when shorter than the rule advises. It becomes
    // rememberedPassword at once, for the job; keepPassword() takes it back
    // when the job shows it opened or made nothing.
    bool askPassword(bool restoring = false);
    // After the job of the drop whose password askPassword took: only a
    // password that opened or made an archive stays remembered.
    void keepPassword(bool worked);
    bool promptPassword(SecretText& out, const std::u16string& message,
                        const std::u16string& caption, const std::u16string& initialValue);

    // The path to write for `path`, or "" to skip it. May ask the overwrite
    // question; `offerApplyToAll` enables its apply-to-all box.
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override;
    std::u16string resolveRestorePath(const std::u16string& path, bool offerApplyToAll,
                                      TargetFound found) override;
    bool mayReplace() const override { return overwrite.replaceAgreed; }
    void clearOverwriteState();

    void encryptDropped(const std::vector<std::u16string>& paths);
    void decryptArchive(const std::u16string& path);
    void createSelfExtractor(const std::vector<std::u16string>& paths);
    // A long job through the runner; the questions it asks meanwhile go
    // through the prompter as before.
    void runJob(const std::u16string& text, const JobRunner::Work& work) {
        runner_.run(text, work);
    }

    Prompter& prompter() { return prompter_; }
    Reporter& reporter() { return reporter_; }

    SecretText rememberedPassword;
    OverwriteState overwrite;
    // The self-extracting builder; replaceable so that the routing of drops
    // can be checked on its own.
    SelfExtractor selfExtractor;

  private:
    DirectJobRunner directRunner_;
    Prompter& prompter_;
    Reporter& reporter_;
    JobRunner& runner_;
    bool busy_ = false;
    SecretText lastWorking_;  // what rememberedPassword was before askPassword
    bool pending_ = false;    // askPassword took a password no job has tried
};

}  // namespace otf
