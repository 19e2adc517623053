#include "cli/vallix_cli.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/text.h"

#ifndef VALLIX_VERSION
#define VALLIX_VERSION "0"
#endif

namespace otf::cli {
namespace {

void addCommon(CLI::App& command, Options& options) {
    command.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    auto* file = command.add_option("--password-file", options.passwordFile,
                                    textUtf8(Text::PasswordFileOption));
    auto* fd =
        command.add_option("--password-fd", options.passwordFd, textUtf8(Text::PasswordFdOption))
            ->check(CLI::NonNegativeNumber);
    auto* env = command.add_option("--password-env", options.passwordEnv,
                                   textUtf8(Text::PasswordEnvOption));
    file->excludes(fd)->excludes(env);
    fd->excludes(env);
    command.add_flag("-q,--quiet", options.quiet, textUtf8(Text::QuietOption));
    command.add_flag("-v,--verbose", options.verbose, textUtf8(Text::VerboseOption));
}

// For the commands that make an archive.
void addAllowEmptyPassword(CLI::App& command, Options& options) {
    command.add_flag("--allow-empty-password", options.allowEmptyPassword,
                     textUtf8(Text::AllowEmptyPasswordOption));
}

void addOverwrite(CLI::App& command, Options& options) {
    command.add_option("--overwrite", options.overwrite, textUtf8(Text::OverwriteOption))
        ->check(CLI::IsMember({"ask", "replace", "skip", "rename"}));
}

void addArchive(CLI::App& command, Options& options) {
    command.add_option("archive", options.archive, textUtf8(Text::ArchiveOption))->required();
}

using Command = ExitStatus (*)(const Options&);

// The parser and the command each subcommand runs.
struct Parser {
    CLI::App app{textUtf8(Text::AppDescription), "vallix"};
    std::vector<std::pair<CLI::App*, Command>> commands;
};

void addEncrypt(Parser& parser, Options& options) {
    CLI::App* encrypt = parser.app.add_subcommand("encrypt", textUtf8(Text::EncryptCommand));
    encrypt->add_option("-o,--output", options.output, textUtf8(Text::OutputOption));
    addOverwrite(*encrypt, options);
    addCommon(*encrypt, options);
    addAllowEmptyPassword(*encrypt, options);
    encrypt->add_option("items", options.items, textUtf8(Text::ItemsOption))->required();
    parser.commands.emplace_back(encrypt, encryptCommand);
}

void addDecrypt(Parser& parser, Options& options) {
    CLI::App* decrypt = parser.app.add_subcommand("decrypt", textUtf8(Text::DecryptCommand));
    decrypt->add_option("-C,--directory", options.directory, textUtf8(Text::DirectoryOption));
    addOverwrite(*decrypt, options);
    addCommon(*decrypt, options);
    addArchive(*decrypt, options);
    parser.commands.emplace_back(decrypt, decryptCommand);
}

void addList(Parser& parser, Options& options) {
    CLI::App* list = parser.app.add_subcommand("list", textUtf8(Text::ListCommand));
    list->add_flag("--json", options.json, textUtf8(Text::JsonOption));
    addCommon(*list, options);
    addArchive(*list, options);
    parser.commands.emplace_back(list, listCommand);
}

void addTest(Parser& parser, Options& options) {
    CLI::App* test = parser.app.add_subcommand("test", textUtf8(Text::TestCommand));
    addCommon(*test, options);
    addArchive(*test, options);
    parser.commands.emplace_back(test, testCommand);
}

void addSfx(Parser& parser, Options& options) {
    CLI::App* sfx = parser.app.add_subcommand("sfx", textUtf8(Text::SfxCommand));
    sfx->add_option("-o,--output", options.output, textUtf8(Text::SfxOutputOption));
    addOverwrite(*sfx, options);
    addCommon(*sfx, options);
    addAllowEmptyPassword(*sfx, options);
    sfx->add_option("items", options.items, textUtf8(Text::SfxItemsOption))->required();
    parser.commands.emplace_back(sfx, sfxCommand);
}

void setUp(Parser& parser, Options& options) {
    CLI::App& app = parser.app;
    app.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    app.set_version_flag("--version", std::string("vallix ") + VALLIX_VERSION,
                         textUtf8(Text::VersionOption));
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "vallix: " + std::string(error.what()) +
               "\nvallix: hint: " + textUtf8(Text::UsageHint) + "\n";
    });
    // In the order --help shows them.
    addEncrypt(parser, options);
    addDecrypt(parser, options);
    addList(parser, options);
    addTest(parser, options);
    addSfx(parser, options);
}

// Parses `args`; an exit status when the run ends here (help, version or a
// usage error, already written).
std::optional<int> parse(CLI::App& app, const std::vector<std::u16string>& args) {
    std::vector<std::string> utf8{"vallix"};
    for (const std::u16string& arg : args) utf8.push_back(toUtf8(arg));
    std::vector<char*> argv;
    for (std::string& arg : utf8) argv.push_back(arg.data());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(error, out, err);
        if (!out.str().empty()) writeText(StdStream::Output, fromUtf8(out.str()));
        if (code == 0) return 0;
        if (!err.str().empty()) writeText(StdStream::Error, fromUtf8(err.str()));
        return static_cast<int>(ExitStatus::Usage);
    }
    return std::nullopt;
}

}  // namespace

int runVallix(const std::vector<std::u16string>& args) {
    useJapanese(userPrefersJapanese());
    installInterruptHandler();

    Options options;
    Parser parser;
    setUp(parser, options);
    if (const std::optional<int> ended = parse(parser.app, args)) return *ended;
    ExitStatus status = ExitStatus::Usage;
    for (const auto& [command, run] : parser.commands) {
        if (command->parsed()) status = run(options);
    }
    // Each command has removed its temporary files by now.
    interruptHandled();
    return static_cast<int>(status);
}

}  // namespace otf::cli
