// Test tool: makes a self-extracting file with the builder and the stub this
// tool carries, as vallix_desktop would for a drop, without a window.
//   sfx_make <password> <dropped path>...
// Prints the builder's message; exit status 0 when the file was made.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/text.h"
#include "selfextract/self_extract_builder.h"

namespace {

class ToolHost : public otf::SelfExtractHost {
  public:
    explicit ToolHost(std::u16string password) : password_(std::move(password)) {}
    bool askPassword() override { return true; }
    otf::SecretText rememberedPassword() const override { return otf::SecretText(password_); }
    std::u16string resolveOutputPath(const std::u16string& path, bool) override { return path; }
    void report(const std::u16string& message) override {
        std::printf("%s\n", otf::toUtf8(message).c_str());
        done = message != otf::kSelfExtractFailed;
    }
    void showBuildError(const std::u16string& message) override {
        std::fprintf(stderr, "%s\n", otf::toUtf8(message).c_str());
    }
    bool done = false;

  private:
    std::u16string password_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: sfx_make <password> <dropped path>...\n", stderr);
        return 2;
    }
    ToolHost host(otf::fromUtf8(argv[1]));
    std::vector<std::u16string> paths;
    for (int i = 2; i < argc; ++i) paths.push_back(otf::fromUtf8(argv[i]));
    otf::ResourceModule self = otf::ResourceModule::running();
    otf::createSelfExtractor(host, self, paths);
    return host.done ? 0 : 1;
}
