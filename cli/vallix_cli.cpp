#include "cli/vallix_cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "archive/job_progress.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/payload.h"
#include "platform/text.h"

#ifndef VALLIX_VERSION
// Stands in when the build defines no version; --version then prints "vallix 0".
#define VALLIX_VERSION "0"
#endif

namespace otf::cli {
namespace {

void addCommon(CLI::App& command, Options& options) {
    command.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    auto* file =
        command
            .add_option("--password-file", options.passwordFile, textUtf8(Text::PasswordFileOption))
            ->type_name("FILE");
    // CLI11 takes a non-empty string from a validator as the error and an empty one as acceptance.
    // Only a leading '-' is refused here, so "-1" gives the PasswordFdInvalid message with the
    // value in it.
    auto* fd =
        command.add_option("--password-fd", options.passwordFd, textUtf8(Text::PasswordFdOption))
            ->type_name("FD")
            ->check(CLI::Validator(
                [](const std::string& value) {
                    return value.rfind('-', 0) == 0
                               ? toUtf8(text(Text::PasswordFdInvalid, {fromUtf8(value)}))
                               : std::string();
                },
                "", "descriptor"));
    auto* env =
        command
            .add_option("--password-env", options.passwordEnv, textUtf8(Text::PasswordEnvOption))
            ->type_name("NAME");
    // Any two password sources together are a usage error. CLI11 makes an exclusion mutual, so
    // these three calls cover the three pairs.
    file->excludes(fd)->excludes(env);
    fd->excludes(env);
    command.add_flag("-q,--quiet", options.quiet, textUtf8(Text::QuietOption));
    command.add_flag("-v,--verbose", options.verbose, textUtf8(Text::VerboseOption));
}

// For the commands that make an archive (after addCommon).
void addNewPasswordOptions(CLI::App& command, Options& options) {
    auto* empty = command.add_flag("--allow-empty-password", options.allowEmptyPassword,
                                   textUtf8(Text::AllowEmptyPasswordOption));
    auto* generate = command.add_flag("--generate-password", options.generatePassword,
                                      textUtf8(Text::GeneratePasswordOption));
    generate->excludes(empty);
    for (const char* source : {"--password-file", "--password-fd", "--password-env"}) {
        generate->excludes(command.get_option(source));
    }
}

void addOverwrite(CLI::App& command, Options& options) {
    auto* mode =
        command.add_option("--overwrite", options.overwrite, textUtf8(Text::OverwriteOption))
            ->type_name("MODE")
            ->check(CLI::IsMember({"ask", "replace", "skip", "rename"}));
    // The exclusion matters later: runVallix writes "replace" over options.overwrite for --force,
    // which would silently drop a MODE given beside it.
    command.add_flag("-f,--force", options.force, textUtf8(Text::ForceOption))->excludes(mode);
}

void addArchive(CLI::App& command, Options& options) {
    command.add_option("ARCHIVE", options.archive, textUtf8(Text::ArchiveOption))
        ->type_name("")
        ->required();
}

void addItems(CLI::App& command, Options& options, Text description) {
    command.add_flag("-L,--follow-links", options.followLinks, textUtf8(Text::FollowLinksOption));
    command.add_option("FILE", options.items, textUtf8(description))->type_name("")->required();
}

using Command = ExitStatus (*)(const Options&);

// The parser and the command each subcommand runs.
struct Parser {
    CLI::App app{textUtf8(Text::AppDescription), "vallix"};
    // The pointers are borrowed: `app` owns its subcommands, so they stay valid as long as this
    // Parser does. "help" is not in the list, because its function needs the parser as well.
    std::vector<std::pair<CLI::App*, Command>> commands;
};

void addEncrypt(Parser& parser, Options& options) {
    CLI::App* encrypt = parser.app.add_subcommand("encrypt", textUtf8(Text::EncryptCommand));
    encrypt->add_option("-o,--output", options.output, textUtf8(Text::OutputOption))
        ->type_name("ARCHIVE");
    addOverwrite(*encrypt, options);
    addCommon(*encrypt, options);
    addNewPasswordOptions(*encrypt, options);
    addItems(*encrypt, options, Text::ItemsOption);
    parser.commands.emplace_back(encrypt, encryptCommand);
}

void addDecrypt(Parser& parser, Options& options) {
    CLI::App* decrypt = parser.app.add_subcommand("decrypt", textUtf8(Text::DecryptCommand));
    decrypt->add_option("-C,--directory", options.directory, textUtf8(Text::DirectoryOption))
        ->type_name("DIR");
    decrypt->add_flag("--no-zone-mark", options.noZoneMark, textUtf8(Text::NoZoneMarkOption));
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
    sfx->add_option("-o,--output", options.output, textUtf8(Text::SfxOutputOption))
        ->type_name("FILE");
    sfx->add_option("--target", options.target, textUtf8(Text::SfxTargetOption))
        ->type_name("SYSTEM")
        ->check(CLI::IsMember({"windows", "linux"}));
    addOverwrite(*sfx, options);
    addCommon(*sfx, options);
    addNewPasswordOptions(*sfx, options);
    addItems(*sfx, options, Text::SfxItemsOption);
    parser.commands.emplace_back(sfx, sfxCommand);
}

void addHtml(Parser& parser, Options& options) {
    const std::u16string limit = formatBytes(static_cast<double>(kMaxPageArchiveBytes));
    CLI::App* html = parser.app.add_subcommand("html", toUtf8(text(Text::HtmlCommand, {limit})));
    html->add_option("-o,--output", options.output, textUtf8(Text::HtmlOutputOption))
        ->type_name("OUT.html");
    html->add_option("--page", options.page, textUtf8(Text::PageOption))->type_name("FILE");
    addOverwrite(*html, options);
    addCommon(*html, options);
    addNewPasswordOptions(*html, options);
    addItems(*html, options, Text::SfxItemsOption);
    parser.commands.emplace_back(html, htmlCommand);
}

// The nearest command name to a mistyped one: the one it begins, else one a
// letter or two away; empty when none is near.
std::string nearestCommand(const std::string& typed, const Parser& parser) {
    std::string best;
    // One more than the largest distance worth suggesting, since the test below is a strict "less
    // than". "tset" is 2 away from "test" and gets it suggested; a word 3 or more away from every
    // name gets nothing. On a tie the command registered first stays.
    std::size_t bestDistance = 3;
    for (const auto& [command, run] : parser.commands) {
        const std::string& name = command->get_name();
        // A prefix wins at once, whatever its distance: "de" gives "decrypt" although five letters
        // are missing. An empty word would match the first command, but both ways into here rule
        // it out beforehand.
        if (name.rfind(typed, 0) == 0) return name;
        // Levenshtein distance, one row at a time.
        std::vector<std::size_t> row(name.size() + 1);
        // Row 0: making the first j letters of the name out of nothing takes j insertions.
        for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= typed.size(); ++i) {
            // `diagonal` keeps the previous row's value for j - 1, which the single row has
            // already overwritten by the time it is needed.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t above = row[j];
                // row[j] still holds the previous row here (a typed letter dropped), row[j - 1]
                // already the new one (a letter added), and `diagonal` is the cost of keeping or
                // changing the letter.
                row[j] = std::min(
                    {row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == name[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row.back() < bestDistance) {
            bestDistance = row.back();
            best = name;
        }
    }
    return best;
}

// Names a first word that is no command, before the parser's own words.
bool knownCommand(const std::vector<std::u16string>& args, const Parser& parser) {
    // True here means "leave it to the parser": no arguments, an empty word or an option such as
    // --version are for CLI11 to answer or refuse.
    if (args.empty() || args.front().empty() || args.front()[0] == u'-') return true;
    const std::string typed = toUtf8(args.front());
    // Checked by hand because "help" is not in parser.commands.
    if (typed == "help") return true;
    for (const auto& [command, run] : parser.commands) {
        if (command->get_name() == typed) return true;
    }
    complain(text(Text::UnknownCommand, {args.front()}));
    const std::string nearest = nearestCommand(typed, parser);
    if (nearest.empty()) {
        hint(Text::HintCommands);
    } else {
        hint(Text::HintNearestCommand, {fromUtf8(nearest)});
    }
    return false;
}

// The examples go on the main help only; the exit statuses are shown with each command's help too.
std::string footer(bool examples) {
    return (examples ? textUtf8(Text::Examples) + "\n\n" : std::string()) +
           textUtf8(Text::ExitStatuses) + "\n";
}

// vallix help [COMMAND]: the help --help shows.
ExitStatus helpCommand(const Parser& parser, const Options& options) {
    if (options.helpTopic.empty()) {
        // Not app.help(), which shows the help of the command parsed: "help".
        writeText(StdStream::Output, fromUtf8(parser.app.get_formatter()->make_help(
                                         &parser.app, "vallix", CLI::AppFormatMode::Normal)));
        return ExitStatus::Ok;
    }
    for (const auto& [command, run] : parser.commands) {
        if (command->get_name() == options.helpTopic) {
            // The argument is put before the command's own name, so the usage line reads "vallix
            // list" and not just "list".
            writeText(StdStream::Output, fromUtf8(command->help("vallix")));
            return ExitStatus::Ok;
        }
    }
    // A mistyped topic such as "encrpt" goes through the same check as a mistyped first word,
    // which writes the complaint with its hint and makes this a usage error.
    return knownCommand({fromUtf8(options.helpTopic)}, parser) ? ExitStatus::Ok : ExitStatus::Usage;
}

void setUp(Parser& parser, Options& options) {
    CLI::App& app = parser.app;
    app.set_help_flag("-h,--help", textUtf8(Text::HelpOption));
    app.set_version_flag("--version", std::string("vallix ") + VALLIX_VERSION,
                         textUtf8(Text::VersionOption));
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Subcommands", "Commands");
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
    addHtml(parser, options);
    for (const auto& [command, run] : parser.commands) command->footer(footer(false));
    app.footer(footer(true));
    CLI::App* help = app.add_subcommand("help", textUtf8(Text::HelpCommand));
    help->add_option("COMMAND", options.helpTopic, textUtf8(Text::HelpTopicOption))->type_name("");
}

// Parses `args`; an exit status when the run ends here (help, version or a
// usage error, already written).
std::optional<int> parse(CLI::App& app, const std::vector<std::u16string>& args) {
    // CLI11 expects the program name in argv[0], and `args` comes without it.
    std::vector<std::string> utf8{"vallix"};
    for (const std::u16string& arg : args) utf8.push_back(toUtf8(arg));
    // The pointers are collected in a second pass, once `utf8` has stopped growing; a reallocation
    // would move the strings and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& arg : utf8) argv.push_back(arg.data());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // CLI11 reports --help and --version as exceptions too: exit() writes their text to `out`
        // and returns 0. Real errors go to `err` with CLI11's own codes, which are all replaced by
        // ExitStatus::Usage below.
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
    if (!knownCommand(args, parser)) return static_cast<int>(ExitStatus::Usage);
    if (const std::optional<int> ended = parse(parser.app, args)) return *ended;
    if (parser.app.get_subcommand("help")->parsed()) {
        return static_cast<int>(helpCommand(parser, options));
    }
    if (options.force) options.overwrite = "replace";
    if (!namesFiles(options, parser.app.get_subcommand("encrypt")->parsed())) {
        return static_cast<int>(ExitStatus::Usage);
    }
    ExitStatus status = ExitStatus::Usage;
    for (const auto& [command, run] : parser.commands) {
        if (command->parsed()) status = run(options);
    }
    // Each command has removed its temporary files by now.
    interruptHandled();
    return static_cast<int>(status);
}

}  // namespace otf::cli
