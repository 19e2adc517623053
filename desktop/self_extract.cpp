#include "desktop/self_extract.h"

#include "desktop/desktop_session.h"
#include "platform/resources.h"
#include "selfextract/self_extract_builder.h"

namespace otf {
namespace {

// The main window's side of the builder: its password question, overwrite
// question, log and error boxes.
class SessionHost : public SelfExtractHost {
  public:
    explicit SessionHost(DesktopSession& session) : session_(session) {}
    bool askPassword() override { return session_.askPassword(); }
    SecretText rememberedPassword() const override { return session_.rememberedPassword; }
    void passwordUsed(bool madeFile) override { session_.keepPassword(madeFile); }
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override {
        return session_.resolveOutputPath(path, offerApplyToAll);
    }
    void report(const std::u16string& message) override { session_.reporter().report(message); }
    void showBuildError(const std::u16string& message) override {
        session_.prompter().showError(message, ui(kSelfExtractCaption));
    }
    void runJob(const std::function<void(ArchiveProgress&)>& work) override {
        session_.runJob(ui(kBuildingSelfExtractor), work);
    }

  private:
    DesktopSession& session_;
};

}  // namespace

void runSelfExtractor(DesktopSession& session, const std::vector<std::u16string>& paths) {
    SessionHost host(session);
    // The stub is "EXE" 102 of the running vallix_desktop.
    const ResourceModule self = ResourceModule::running();
    createSelfExtractor(host, self, paths);
}

}  // namespace otf
