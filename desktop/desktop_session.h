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
#include "desktop/prompter.h"

namespace otf {

class DesktopSession : public OutputPathResolver {
  public:
    using SelfExtractor = std::function<void(DesktopSession&, const std::vector<std::u16string>&)>;

    DesktopSession(Prompter& prompter, Reporter& reporter);

    // One drop, in the order the main window decides it: self-extracting
    // output when asked for, else the password, then decrypt when the first
    // path names an archive, else encrypt everything.
    void handleDrop(const std::vector<std::u16string>& paths, bool selfExtract);

    bool askPassword();
    bool promptPassword(std::u16string& out, const std::u16string& message,
                        const std::u16string& caption, const std::u16string& initialValue);

    // The path to write for `path`, or "" to skip it. May ask the overwrite
    // question; `offerApplyToAll` enables its apply-to-all box.
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override;
    void clearOverwriteState();

    void encryptDropped(const std::vector<std::u16string>& paths);
    void decryptArchive(const std::u16string& path);
    void createSelfExtractor(const std::vector<std::u16string>& paths);

    Prompter& prompter() { return prompter_; }
    Reporter& reporter() { return reporter_; }

    std::u16string rememberedPassword;
    OverwriteState overwrite;
    // The self-extracting builder; replaceable so that the routing of drops
    // can be checked on its own.
    SelfExtractor selfExtractor;

  private:
    Prompter& prompter_;
    Reporter& reporter_;
};

}  // namespace otf
