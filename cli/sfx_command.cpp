// vallix sfx: a self-extracting file of items, or of one archive as it is.
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/terminal_overwrite.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "selfextract/self_extract_builder.h"
#include "selfextract/sfx_stub.h"

namespace otf::cli {
namespace {

class CommandLineHost : public SelfExtractHost {
  public:
    CommandLineHost(const std::u16string& password, OverwriteResolver& resolver)
        : password_(password), resolver_(resolver) {}
    bool askPassword() override { return true; }  // asked before the build
    SecretText rememberedPassword() const override { return password_; }
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override {
        target_ = resolver_.resolveOutputPath(path, offerApplyToAll);
        return target_;
    }
    void report(const std::u16string&) override {}
    // The builder speaks Japanese; its known messages are shown in the
    // user's language.
    void showBuildError(const std::u16string& message) override {
        if (message == kSizeLimitMessage) {
            complain(text(Text::SizeLimit));
        } else if (message == kOutOfMemoryMessage) {
            complain(text(Text::OutOfMemory));
        } else if (message == kOutputNotAFile) {
            complain(text(Text::OutputNotFile, {target_}));
        } else {
            complain(message);
        }
    }

  private:
    SecretText password_;
    OverwriteResolver& resolver_;
    std::u16string target_;  // the output, once resolved
};

// Items, or one archive alone; nothing after saying why not.
std::optional<std::vector<std::u16string>> sfxItems(const Options& options) {
    auto items = existingItems(options.items);
    if (items && isArchivePath(items->front()) && items->size() > 1) {
        complain(text(Text::SfxItemsOption));
        hint(Text::HintSfxItems);
        return std::nullopt;
    }
    return items;
}

SfxTarget targetOf(const Options& options) {
    if (options.target == "windows") return SfxTarget::Windows;
    if (options.target == "linux") return SfxTarget::Linux;
    return hostTarget();
}

// What the target's stub runs as: a Linux program named docs.exe, or a
// Windows one without .exe, would not run where its name says.
bool refuseContradictingName(const Options& options, SfxTarget target) {
    if (options.output.empty()) return false;
    const std::u16string given = u16(options.output);
    std::u16string suffix = FilePath(given).name();
    const std::size_t dot = suffix.find_last_of(u'.');
    suffix = dot == std::u16string::npos ? std::u16string() : suffix.substr(dot);
    for (char16_t& c : suffix) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    const bool windows = target == SfxTarget::Windows;
    if ((suffix == u".exe") == windows) return false;
    complain(text(windows ? Text::SfxNameNeedsExe : Text::SfxNameNotExe, {given}));
    hint(windows ? Text::HintSfxNameNeedsExe : Text::HintSfxNameNotExe);
    return true;
}

// The stub's problem said, or true when there is none.
bool stubUsable(const SfxStub& stub) {
    const std::u16string system = stub.target == SfxTarget::Windows ? u"Windows" : u"Linux";
    switch (stub.problem) {
        case StubProblem::None:
            return true;
        case StubProblem::Missing:
            complain(text(Text::NoStub, {system, stub.path}));
            hint(Text::HintNoStub);
            return false;
        case StubProblem::NotAStub:
            complain(text(Text::StubNotUsable, {stub.path, system}));
            break;
        case StubProblem::Unsafe:
            complain(text(Text::StubUnsafe, {stub.path}));
            break;
        case StubProblem::Unreadable:
            complain(text(Text::StubUnreadable, {stub.path}));
            break;
    }
    hint(Text::HintStubFile);
    return false;
}

ExitStatus reportBuild(const SelfExtractBuilder& builder, const SelfExtractResult& result,
                       const std::u16string& target, const Options& options) {
    if (result.error == ArchiveError::Cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (result.error == ArchiveError::TooLarge) {
        complain(
            text(Text::SelfExtractTooLarge, {groupedDecimal(builder.limits().payloadBytes())}));
        hint(Text::HintSelfExtractTooLarge);
        return ExitStatus::Usage;
    }
    // The builder leaves nothing when it fails.
    if (!result.written) {
        complain(text(Text::SelfExtractFailed));
        return ExitStatus::Usage;
    }
    // Where it went, whatever the name came to (a rename, the default).
    if (!options.quiet) say(text(Text::SelfExtractDone) + u" " + target);
    return ExitStatus::Ok;
}

}  // namespace

ExitStatus sfxCommand(const Options& options) {
    const auto items = sfxItems(options);
    if (!items) return ExitStatus::Usage;
    const SfxTarget system = targetOf(options);
    if (refuseContradictingName(options, system)) return ExitStatus::Usage;
    // Before the password: without a stub nothing can be made.
    const ResourceModule self = ResourceModule::running();
    const SfxStub stub = loadStub(system, self);
    if (!stubUsable(stub)) return ExitStatus::Usage;
    ExitStatus status = ExitStatus::Ok;
    std::optional<SecretText> password = SecretText();
    // An archive is attached as it is: its own password stays.
    if (!isArchivePath(items->front())) password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    CommandLineHost host(*password, resolver);
    SelfExtractBuilder builder(host, stub, *password);
    if (!options.output.empty()) builder.outputPath = absolutePath(options.output);
    const std::u16string target =
        resolver.resolveOutputPath(builder.proposeOutputPath(items->front()), false);
    if (target.empty()) return nothingWritten(reportResolver(resolver, options));
    builder.outputPath = target;
    builder.followAllLinks = options.followLinks;
    // The payload's writing reports to the meter; Ctrl-C stops it and the
    // builder leaves nothing behind.
    const SelfExtractResult result = builder.build(*items, &meter);
    meter.clearLine();
    return reportBuild(builder, result, target, options);
}

}  // namespace otf::cli
