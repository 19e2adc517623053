// vallix as scripts use it: command lines with their exit status, the files
// they leave and the lines they write on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "archive/archive.h"
#include "archive/file_path.h"
#include "cli/open_archive.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/raw_format.h"

namespace otf::test {
namespace {

#ifdef _WIN32
// A constant instead of an #ifdef around the tests: their code compiles on both systems, and a
// test that needs POSIX skips itself at run time.
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

// The entry paths ("/" separators) of an archive, or nothing when it does not
// open with the password; a self-extracting file or a self-opening page is
// read as vallix reads it.
std::optional<std::vector<std::string>> entryPaths(const fs::path& archivePath,
                                                   const std::u16string& password) {
    cli::ArchiveInput input;
    if (!input.open(fromNativePath(archivePath))) return std::nullopt;
    Archive archive(password, ArchiveMode::Read);
    archive.setInput(input.stream());
    if (!archive.open()) return std::nullopt;
    std::vector<std::string> paths;
    while (archive.nextEntry()) {
        paths.push_back(toUtf8(FilePath::toSlashes(archive.currentEntryPath())));
    }
    return paths;
}

// Every file below `root` that a staged write or a builder would leave.
std::vector<std::string> strayFiles(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("vx", 0) == 0 && name.find('.') == std::string::npos) {
            // Relative with forward slashes, so a failure message shows the same short path on
            // both systems.
            found.push_back(fs::relative(item.path(), root).generic_string());
        }
    }
    return found;
}

// A self-opening page around `archive`: the element of platform/payload.h
// in `page` at its anchor.
std::string selfOpeningPage(const std::string& page, const std::vector<unsigned char>& archive) {
    const std::size_t at = page.find(kPageArchiveAnchor) + std::strlen(kPageArchiveAnchor);
    return page.substr(0, at) + kPageArchiveTag + " id=\"vallix-archive\" data-name=\"a.vxar\"" +
           " data-size=\"" + std::to_string(archive.size()) + "\">" +
           toBase64(archive.data(), archive.size()) + "</script>" + page.substr(at);
}

// The folder every script starts from:
//   src/alpha.txt, src/docs/beta.txt   the items
//   good.vxar                          both items under "secret"
//   damaged.vxar, cut.vxar, plain.vxar a unit changed, the second half gone, no archive
//   page.html                          a page template as small as vallix html takes
//   good.html, damaged.html            self-opening pages of good.vxar and damaged.vxar
//   pw, wrong, long32, long33, empty   password files
void makeStartingFolder(const fs::path& root) {
    writeText(root / "src" / "alpha.txt", "alpha");
    writeText(root / "src" / "docs" / "beta.txt", "beta");
    ASSERT_TRUE(writeArchive(root / "good.vxar", u"secret",
                             {root / "src" / "alpha.txt", root / "src" / "docs"}));
    std::vector<unsigned char> bytes = readBytes(root / "good.vxar");
    // The first unit (alpha.txt) starts the file after its length prefix.
    std::vector<unsigned char> damaged = bytes;
    for (std::size_t i = 4; i < 12 && i < damaged.size(); ++i) damaged[i] ^= 0x5a;
    writeBytes(root / "damaged.vxar", damaged);
    writeBytes(root / "cut.vxar",
               std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    writeText(root / "plain.vxar", std::string(300, 'x'));
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n"
        "<!--vallix-archive-->\n<script>document.title = 'page';</script>\n</body></html>\n";
    writeText(root / "page.html", page);
    writeText(root / "good.html", selfOpeningPage(page, bytes));
    writeText(root / "damaged.html", selfOpeningPage(page, damaged));
    writeText(root / "pw", "secret\n");
    // Only the first half of a password reaches the key: change that half.
    writeText(root / "wrong", "Secret\n");
    writeText(root / "long32", std::string(32, 'k') + "\r\n");
    writeText(root / "long33", std::string(33, 'k') + "\n");
    writeText(root / "empty", "\n");
    writeText(root / "bom", "\xEF\xBB\xBFsecret\n");  // as Notepad saves it
    // Password files as they should be: for their owner alone.
    for (const char* name : {"pw", "wrong", "long32", "long33", "empty", "bom"}) {
        fs::permissions(root / name, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
}

// Naming the list type settles what the braces mean: deep inside a row, two bare literals could
// also be taken as an iterator pair for one string. The characters are copied into the vector, so
// a pointer such as kLongName.c_str() need be valid just for the call.
std::vector<std::string> args(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// The command-line cases are scripts, tests/cli/testdata/<case>.txt, one
// directive a line; "#" lines and blank lines are comments. Before the run:
//   posix-only            skipped under Windows (locale, uid, signals, "\" in names)
//   windows-only          skipped elsewhere (a file's Zone.Identifier stream)
//   no-stub-files         skipped when the build has stub files beside vallix
//                         (configured with VALLIX_WINDOWS_STUB or _LINUX_STUB)
//   big                   big.bin (64 MB) and big.vxar of it, for a stop while working
//   file PATH [TEXT]      a file written into the folder
//   link PATH TARGET      a symbolic link to TARGET, as written (POSIX)
//   sparse PATH BYTES     a file of that size, all zeros, taking no room
//   env NAME=VALUE        put into the program's environment
//   stdin TEXT            standard input, from a file
//   pipe TEXT             standard input, through a pipe
//   stdin-file PATH       standard input, from that file of the folder
//   pipe-file PATH        standard input, that file through a pipe
//   stdout-closed         standard output, a pipe nobody reads any more (POSIX)
//   as-nobody             run as "nobody", who may read all but locked.txt
//   program-at PATH       run a copy of vallix made at PATH of the folder
//   interrupt SIGNAL [after MS] [once PATTERN] [open TEXT]
//                         kill -SIGNAL, MS after the shell PATTERN first matches
//                         or the program first holds a file open below TEXT
//   run [ARG...]          the one run of vallix, in the folder
// After it:
//   status N              the exit status (every script has one)
//   stderr TEXT           part of some line of standard error
//   nostderr TEXT         part of no line of standard error
//   stdout TEXT           part of standard output
//   content PATH [TEXT]   the file holds exactly TEXT
//   absent PATH           no such file or folder
//   archive PATH [ENTRY...]  opens under "secret" and holds these entries, sorted
//   stdout-archive [ENTRY...] standard output is such an archive
// PATH, ARG and ENTRY are words; a word in double quotes may hold spaces. TEXT
// runs to the end of the line; in double quotes it may begin or end with a
// space. In both, {nl} is a line end, {cr} a carriage return, {N*X} is X repeated N times,
// {long} a name of 128 characters, one unit over what an entry's name may hold, and {sfx} the
// suffix of this system's self-extracting files (.exe, .run). Every run also leaves no staged or
// temporary file behind.
struct Script {
    CliCall call;
    bool ran = false;
    std::optional<int> status;
    bool posixOnly = false;
    bool windowsOnly = false;
    bool noStubFiles = false;
    bool big = false;
    std::vector<std::pair<std::string, std::string>> before;  // written before the run
    std::vector<std::pair<std::string, std::string>> links;   // path, target
    std::vector<std::pair<std::string, std::uintmax_t>> sparse;
    std::vector<std::pair<std::string, std::string>> after;  // contents afterwards
    std::vector<std::string> absent;
    std::vector<std::string> errors;
    std::vector<std::string> notErrors;
    std::vector<std::string> outs;
    std::vector<std::pair<std::string, std::vector<std::string>>> archives;
};

const fs::path kScriptFolder =
    fs::path(toNativePath(fromUtf8(VALLIX_SOURCE_DIR "/tests/cli/testdata")));

// {nl}, {long} and {N*X}; any other brace is itself.
std::string expand(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i];
            continue;
        }
        const std::string inner = text.substr(i + 1, close - i - 1);
        const std::size_t star = inner.find('*');
        if (inner == "nl") {
            out += '\n';
        } else if (inner == "cr") {
            out += '\r';
        } else if (inner == "long") {
            out += std::string(128, 'n');
        } else if (inner == "sfx") {
            out += kPosix ? ".run" : ".exe";
        } else if (star != std::string::npos && star > 0 && star < 7 &&
                   inner.find_first_not_of("0123456789") == star) {
            for (int n = std::stoi(inner.substr(0, star)); n > 0; --n) {
                out += inner.substr(star + 1);
            }
        } else {
            out += text[i];
            continue;
        }
        i = close;
    }
    return out;
}

struct ScriptError {
    std::string what;
};

// The next word of `rest`, which loses it and the spaces after it.
std::string takeWord(std::string& rest) {
    std::string word;
    std::size_t end;
    if (!rest.empty() && rest.front() == '"') {
        end = rest.find('"', 1);
        if (end == std::string::npos) throw ScriptError{"no closing quote"};
        word = rest.substr(1, end - 1);
        ++end;
        if (end < rest.size() && rest[end] != ' ') throw ScriptError{"text after a closing quote"};
    } else {
        end = std::min(rest.find(' '), rest.size());
        if (end == 0) throw ScriptError{"an empty word: write \"\""};
        word = rest.substr(0, end);
    }
    rest.erase(0, std::min(rest.find_first_not_of(' ', end), rest.size()));
    return expand(word);
}

std::vector<std::string> takeWords(std::string rest) {
    std::vector<std::string> words;
    while (!rest.empty()) words.push_back(takeWord(rest));
    return words;
}

std::string takeText(const std::string& rest) {
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        return expand(rest.substr(1, rest.size() - 2));
    }
    if (!rest.empty() && (rest.front() == ' ' || rest.back() == ' ' || rest.back() == '\t')) {
        throw ScriptError{"spaces at the ends of a text go in double quotes"};
    }
    return expand(rest);
}

int takeNumber(const std::string& word) {
    if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != word.npos) {
        throw ScriptError{"not a number: " + word};
    }
    return std::stoi(word);
}

void none(const std::string& directive, const std::string& rest) {
    if (!rest.empty()) throw ScriptError{directive + " takes nothing"};
}

void once(const std::string& directive, bool given) {
    if (given) throw ScriptError{"a second " + directive};
}

void parseInterrupt(const std::string& rest, CliCall& call) {
    once("interrupt", !call.interruptOnceSeen.empty() || !call.interruptOnceOpen.empty() ||
                          call.interruptAfterMs > 0);
    const std::vector<std::string> words = takeWords(rest);
    const ScriptError usage{"interrupt SIGNAL [after MS] [once PATTERN] [open TEXT]"};
    if (words.size() % 2 == 0) throw usage;
    call.signal = words[0];
    for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
        if (words[i] == "after") {
            call.interruptAfterMs = takeNumber(words[i + 1]);
        } else if (words[i] == "once") {
            call.interruptOnceSeen = words[i + 1];
        } else if (words[i] == "open") {
            call.interruptOnceOpen = words[i + 1];
        } else {
            throw usage;
        }
    }
    if (call.interruptAfterMs == 0 && call.interruptOnceSeen.empty() &&
        call.interruptOnceOpen.empty()) {
        throw usage;
    }
}

void parseSetup(const std::string& directive, const std::string& rest, Script& script) {
    if (directive == "posix-only") {
        none(directive, rest);
        script.posixOnly = true;
    } else if (directive == "windows-only") {
        none(directive, rest);
        script.windowsOnly = true;
    } else if (directive == "no-stub-files") {
        none(directive, rest);
        script.noStubFiles = true;
    } else if (directive == "big") {
        none(directive, rest);
        script.big = true;
    } else if (directive == "file") {
        std::string text = rest;
        const std::string path = takeWord(text);
        script.before.emplace_back(path, takeText(text));
    } else if (directive == "link") {
        const std::vector<std::string> words = takeWords(rest);
        if (words.size() != 2) throw ScriptError{"link PATH TARGET"};
        script.links.emplace_back(words[0], words[1]);
    } else if (directive == "sparse") {
        const std::vector<std::string> words = takeWords(rest);
        if (words.size() != 2 || words[1].find_first_not_of("0123456789") != std::string::npos)
            throw ScriptError{"sparse PATH BYTES"};
        script.sparse.emplace_back(words[0], std::stoull(words[1]));
    } else if (directive == "env") {
        once(directive, !script.call.env.empty());
        script.call.env = takeText(rest);
        if (script.call.env.find('=') == std::string::npos) throw ScriptError{"env NAME=VALUE"};
    } else if (directive == "stdin" || directive == "pipe" || directive == "stdin-file" ||
               directive == "pipe-file") {
        once("standard input", script.call.pipeStdin || !script.call.stdinText.empty() ||
                                   !script.call.stdinFile.empty());
        if (directive == "stdin" || directive == "pipe") {
            script.call.stdinText = takeText(rest);
        } else {
            const std::vector<std::string> words = takeWords(rest);
            if (words.size() != 1) throw ScriptError{directive + " PATH"};
            script.call.stdinFile = words[0];
        }
        script.call.pipeStdin = directive == "pipe" || directive == "pipe-file";
    } else if (directive == "stdout-closed") {
        none(directive, rest);
        script.call.stdoutClosed = true;
    } else if (directive == "as-nobody") {
        none(directive, rest);
        script.call.asNobody = true;
    } else if (directive == "program-at") {
        const std::vector<std::string> words = takeWords(rest);
        if (words.size() != 1) throw ScriptError{"program-at PATH"};
        script.call.programCopy = words[0];
    } else {
        parseInterrupt(rest, script.call);
    }
}

void parseCheck(const std::string& directive, const std::string& rest, Script& script) {
    if (directive == "status") {
        once(directive, script.status.has_value());
        script.status = takeNumber(rest);
    } else if (directive == "stderr" || directive == "nostderr" || directive == "stdout") {
        const std::string text = takeText(rest);
        if (text.empty()) throw ScriptError{directive + " TEXT"};
        (directive == "stderr"     ? script.errors
         : directive == "nostderr" ? script.notErrors
                                   : script.outs)
            .push_back(text);
    } else if (directive == "content") {
        std::string text = rest;
        const std::string path = takeWord(text);
        script.after.emplace_back(path, takeText(text));
    } else if (directive == "absent") {
        const std::vector<std::string> words = takeWords(rest);
        if (words.size() != 1) throw ScriptError{"absent PATH"};
        script.absent.push_back(words[0]);
    } else {
        std::vector<std::string> words = takeWords(rest);
        if (directive == "stdout-archive") {
            std::sort(words.begin(), words.end());
            script.archives.emplace_back(std::string(), words);
            return;
        }
        if (words.empty()) throw ScriptError{"archive PATH [ENTRY...]"};
        const std::string path = words.front();
        words.erase(words.begin());
        std::sort(words.begin(), words.end());
        script.archives.emplace_back(path, words);
    }
}

void parseLine(const std::string& directive, const std::string& rest, Script& script) {
    static const std::vector<std::string> kSetup = {
        "posix-only",    "windows-only", "no-stub-files", "big",       "file",       "sparse",
        "link",          "env",          "stdin",         "pipe",      "stdin-file", "pipe-file",
        "stdout-closed", "as-nobody",    "interrupt",     "program-at"};
    static const std::vector<std::string> kChecks = {
        "status", "stderr", "nostderr", "stdout", "content", "absent", "archive", "stdout-archive"};
    const auto among = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), directive) != names.end();
    };
    if (directive == "run") {
        once(directive, script.ran);
        script.call.args = takeWords(rest);
        script.ran = true;
    } else if (among(kSetup)) {
        if (script.ran) throw ScriptError{directive + " comes before run"};
        parseSetup(directive, rest, script);
    } else if (among(kChecks)) {
        if (!script.ran) throw ScriptError{directive + " comes after run"};
        parseCheck(directive, rest, script);
    } else {
        throw ScriptError{"unknown directive: " + directive};
    }
}

// The script, or a test failure naming the file and the line.
std::optional<Script> readScript(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << path.string() << ": cannot be read";
        return std::nullopt;
    }
    Script script;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::size_t space = line.find(' ');
        try {
            parseLine(line.substr(0, space),
                      space == std::string::npos ? std::string() : line.substr(space + 1), script);
        } catch (const ScriptError& error) {
            ADD_FAILURE() << path.string() << ":" << number << ": " << error.what;
            return std::nullopt;
        }
    }
    if (!script.ran || !script.status) {
        ADD_FAILURE() << path.string() << ": a script needs run and status";
        return std::nullopt;
    }
    return script;
}

// The scripts' names, in order.
std::vector<std::string> scriptNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(kScriptFolder, error)) {
        if (item.path().extension() == ".txt") names.push_back(item.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("no_scripts_found");
    return names;
}

class CliTable : public ::testing::TestWithParam<std::string> {};

TEST_P(CliTable, Runs) {
    const fs::path file = kScriptFolder / (GetParam() + ".txt");
    ASSERT_TRUE(fs::exists(file)) << file.string();
    ASSERT_EQ(GetParam().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
              std::string::npos)
        << file.string() << ": name it with a-z, 0-9 and _";
    const std::optional<Script> parsed = readScript(file);
    if (!parsed) return;
    const Script& script = *parsed;
    if (script.posixOnly && !kPosix) GTEST_SKIP() << "POSIX only: locale, uid or names";
    if (script.windowsOnly && kPosix) GTEST_SKIP() << "Windows only: a file's streams";
    if (script.noStubFiles && (fs::exists(fs::u8path(VALLIX_STUB_DIR "/vallix_win.exe")) ||
                               fs::exists(fs::u8path(VALLIX_STUB_DIR "/vallix_win"))))
        GTEST_SKIP() << "this build has stub files beside vallix";
    if (script.call.asNobody &&
        (!kPosix || std::system("setpriv --version >/dev/null 2>&1") != 0)) {
        GTEST_SKIP() << "needs setpriv to run as nobody";
    }
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    if (script.big) {
        writeBytes(root / "big.bin", randomBytes(64'000'000, 7));
        ASSERT_TRUE(writeArchive(root / "big.vxar", u"secret", {root / "big.bin"}));
    }
    for (const auto& [path, content] : script.before) {
        writeText(root / fs::u8path(path), content);
    }
    for (const auto& [path, target] : script.links) {
        fs::create_directories((root / fs::u8path(path)).parent_path());
        fs::create_symlink(fs::u8path(target), root / fs::u8path(path));
    }
    for (const auto& [path, size] : script.sparse) {
        writeText(root / fs::u8path(path), "");
        std::error_code error;
        fs::resize_file(root / fs::u8path(path), size, error);
        if (error) GTEST_SKIP() << "cannot make a file of " << size << " bytes here";
    }
    if (script.call.asNobody) {
        // Everything open to "nobody" except the one locked file.
        writeText(root / "locked.txt", "locked");
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
        }
        fs::permissions(root, fs::perms::all, fs::perm_options::add);
        fs::permissions(root / "locked.txt", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }

    const CliRun run = runVallix(root, script.call);
    std::string stderrText;
    for (const std::string& line : run.lines) stderrText += line + "\n";
    SCOPED_TRACE(file.string() + "\nstderr:\n" + stderrText + "stdout:\n" + run.out);

    EXPECT_EQ(run.status, *script.status);
    for (const std::string& part : script.errors) {
        bool found = false;
        for (const std::string& line : run.lines)
            found = found || line.find(part) != std::string::npos;
        EXPECT_TRUE(found) << "no stderr line with: " << part;
    }
    for (const std::string& part : script.notErrors) {
        for (const std::string& line : run.lines) {
            EXPECT_EQ(line.find(part), std::string::npos) << "a stderr line with: " << part;
        }
    }
    for (const std::string& part : script.outs) {
        EXPECT_NE(run.out.find(part), std::string::npos) << "no stdout with: " << part;
    }
    for (const auto& [path, content] : script.after) {
        EXPECT_TRUE(fs::is_regular_file(root / fs::u8path(path))) << path;
        EXPECT_EQ(readText(root / fs::u8path(path)), content) << path;
    }
    for (const std::string& path : script.absent) {
        EXPECT_FALSE(fs::exists(root / fs::u8path(path))) << path;
    }
    for (const auto& [archive, expected] : script.archives) {
        // An empty path: standard output, put in a file of its own to be read.
        const fs::path path = archive.empty() ? root / "stdout.vxar" : root / fs::u8path(archive);
        if (archive.empty()) writeText(path, run.out);
        const auto entries = entryPaths(path, u"secret");
        if (archive.empty()) fs::remove(path);
        ASSERT_TRUE(entries.has_value())
            << (archive.empty() ? "standard output" : archive) << " does not open";
        std::vector<std::string> sorted = *entries;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << archive;
    }
    // Staged output and the builder's payload leave nothing behind.
    EXPECT_EQ(strayFiles(root), std::vector<std::string>{});
    EXPECT_EQ(scratch.strayTempFiles(), std::vector<std::string>{});
}

// A file name that cannot name a case still runs, and fails.
INSTANTIATE_TEST_SUITE_P(Lines, CliTable, ::testing::ValuesIn(scriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Asked for, an empty password makes an archive that opens with it.
TEST(CliEmptyPassword, AllowedWhenAskedFor) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    const CliRun run = runVallix(root, {args({"encrypt", "-o", "e.vxar", "--allow-empty-password",
                                              "--password-file", "empty", "src/alpha.txt"})});
    EXPECT_EQ(run.status, 0);
    for (const std::string& line : run.lines) EXPECT_EQ(line.find("warning"), std::string::npos);
    EXPECT_EQ(entryPaths(root / "e.vxar", u""), std::vector<std::string>{"alpha.txt"});
}

// As ssh does for a key: a password file others may read is used, with a
// warning.
TEST(CliPasswordFile, WarnsWhenOthersMayReadIt) {
    if (!kPosix) GTEST_SKIP() << "POSIX permissions";
    struct Case {
        fs::perms perms;
        bool warned;
    };
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    for (const Case& c : {Case{owner, false}, Case{owner | fs::perms::group_read, true},
                          Case{owner | fs::perms::others_read, true}}) {
        SCOPED_TRACE(static_cast<int>(c.perms));
        Scratch scratch;
        const fs::path root = scratch.root();
        makeStartingFolder(root);
        fs::permissions(root / "pw", c.perms, fs::perm_options::replace);
        const CliRun run = runVallix(
            root, {args({"encrypt", "-o", "w.vxar", "--password-file", "pw", "src/alpha.txt"})});
        EXPECT_EQ(run.status, 0);
        bool warned = false;
        for (const std::string& line : run.lines) {
            warned =
                warned || line.find("warning: pw can be read by other users") != std::string::npos;
        }
        EXPECT_EQ(warned, c.warned);
        EXPECT_TRUE(entryPaths(root / "w.vxar", u"secret").has_value());
    }
}

#ifndef _WIN32
// A restore that cannot write names the entry that failed, not the last one
// begun, with the system's reason.
TEST(CliRestoreFailure, NamesTheEntryAndTheReason) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs setpriv to run as nobody";
    }
    Scratch scratch;
    const fs::path root = scratch.root();
    writeText(root / "src" / "docs" / "beta.txt", "beta");
    writeText(root / "src" / "omega.txt", "omega");  // after docs/beta.txt
    ASSERT_TRUE(writeArchive(root / "a.vxar", u"secret",
                             {root / "src" / "docs", root / "src" / "omega.txt"}));
    fs::create_directories(root / "out" / "docs");
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(root, fs::perms::all, fs::perm_options::add);
    // "nobody" may not write into out/docs.
    fs::permissions(root / "out" / "docs",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    CliCall call{args({"decrypt", "a.vxar", "-C", "out", "--password-env", "VX_PW"}),
                 "VX_PW=secret"};
    call.asNobody = true;
    const CliRun run = runVallix(root, call);
    EXPECT_EQ(run.status, 4);
    bool named = false;
    for (const std::string& line : run.lines) {
        named = named || line == "vallix: docs/beta.txt: cannot be written: " +
                                     std::string(std::strerror(EACCES));
    }
    EXPECT_TRUE(named) << (run.lines.empty() ? "" : run.lines.front());
    EXPECT_EQ(readText(root / "out" / "omega.txt"), "omega");
}

// Ctrl-C while the jobs go through thousands of empty files, which report no
// bytes: the encrypt keeps the archive it was to replace, the restore stops
// before its end, and both say so.
TEST(CliInterrupt, SeenBetweenFilesThatHaveNoBytes) {
    Scratch scratch;
    const fs::path root = scratch.root();
    constexpr int kFolders = 100, kFiles = 100;
    for (int d = 0; d < kFolders; ++d) {
        const fs::path folder = root / "many" / std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < kFiles; ++f) std::ofstream(folder / std::to_string(f));
    }
    // Long enough that the only line is the one the stop makes.
    writeText(root / "pw", "stop-between-empty-files-0123456\n");
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    writeText(root / "new.vxar", "earlier");
    ASSERT_TRUE(
        writeArchive(root / "many.vxar", u"stop-between-empty-files-0123456", {root / "many"}));

    CliCall encrypt{args(
        {"encrypt", "--password-file", "pw", "--overwrite", "replace", "-o", "new.vxar", "many"})};
    encrypt.interruptOnceSeen = "~vx*.tmp";
    CliRun run = runVallix(root, encrypt);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.lines, std::vector<std::string>{"Cancelled."});
    EXPECT_TRUE(readText(root / "new.vxar") == "earlier") << "the earlier archive was replaced";

    CliCall decrypt{args({"decrypt", "--password-file", "pw", "-C", "out", "many.vxar"})};
    decrypt.interruptOnceSeen = "out/many";
    run = runVallix(root, decrypt);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.lines, std::vector<std::string>{"Cancelled."});
    int restored = 0;
    for (const auto& item : fs::recursive_directory_iterator(root / "out")) {
        if (item.is_regular_file()) ++restored;
    }
    EXPECT_LT(restored, kFolders * kFiles);
    EXPECT_EQ(strayFiles(root), std::vector<std::string>{});
    EXPECT_EQ(scratch.strayTempFiles(), std::vector<std::string>{});
}

// Every signal that would end the program without a fault, with a large
// restore in flight: it stops as Ctrl-C does, and no decrypted byte is left
// under any name.
TEST(CliInterrupt, EverySignalThatEndsTheProgramCleansUp) {
    Scratch scratch;
    const fs::path root = scratch.root();
    writeBytes(root / "big.bin", randomBytes(64'000'000, 7));
    ASSERT_TRUE(writeArchive(root / "big.vxar", u"secret", {root / "big.bin"}));
    writeText(root / "pw", "secret\n");
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    for (const char* signal : {"QUIT", "USR1", "USR2", "ALRM", "XFSZ", "VTALRM", "XCPU"}) {
        SCOPED_TRACE(signal);
        fs::remove_all(root / "out");
        CliCall decrypt{args({"decrypt", "-q", "--password-file", "pw", "-C", "out", "big.vxar"})};
        decrypt.interruptOnceOpen = "out/";
        decrypt.signal = signal;
        const CliRun run = runVallix(root, decrypt);
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(run.lines, std::vector<std::string>{"Cancelled."});
        EXPECT_TRUE(fs::exists(root / "out"));
        if (fs::exists(root / "out")) EXPECT_TRUE(fs::is_empty(root / "out"));
    }
}
#endif

}  // namespace
}  // namespace otf::test

namespace otf::test {
namespace {

// A self-extracting file made by vallix opens in list, test and decrypt as
// its archive does.
TEST(CliSelfExtracting, ReadThroughItsPayload) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    const char* pack = kPosix ? "pack.run" : "pack.exe";  // what this system runs
    ASSERT_EQ(runVallix(root, {args({"sfx", "-q", "-o", pack, "good.vxar"})}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string out;  // part of standard output
        std::string err;  // part of a line of standard error
    };
    const Case cases[] = {
        {args({"list", pack, "--password-file", "pw"}), "docs/beta.txt", ""},
        {args({"test", pack, "--password-file", "pw"}), "", "3 entries, all intact"},
        {args({"decrypt", pack, "-C", "out", "--password-file", "pw"}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliRun run = runVallix(root, {c.args});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        bool found = c.err.empty();
        for (const std::string& line : run.lines)
            found = found || line.find(c.err) != std::string::npos;
        EXPECT_TRUE(found) << c.err;
    }
    EXPECT_EQ(readText(root / "out" / "docs" / "beta.txt"), "beta");
    EXPECT_EQ(readText(root / "out" / "alpha.txt"), "alpha");
    // A wrong password is still told apart from a damaged file.
    EXPECT_EQ(runVallix(root, {args({"list", pack, "--password-file", "wrong"})}).status, 2);
}

// A missing variable comes with how this system's shells set one.
TEST(CliPasswordEnvironment, MissingVariableHintsAtThisSystemsShells) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    const CliRun run =
        runVallix(root, {args({"list", "good.vxar", "--password-env", "VX_NOT_SET_ANYWHERE"})});
    EXPECT_EQ(run.status, 1);
#ifdef _WIN32
    const std::vector<std::string> wanted = {"set VX_NOT_SET_ANYWHERE=...",
                                             "$env:VX_NOT_SET_ANYWHERE = '...'"};
    const std::string unwanted = "export ";
#else
    const std::vector<std::string> wanted = {"export VX_NOT_SET_ANYWHERE=..."};
    const std::string unwanted = "$env:";
#endif
    std::string err;
    for (const std::string& line : run.lines) err += line + "\n";
    for (const std::string& w : wanted) EXPECT_NE(err.find(w), std::string::npos) << err;
    EXPECT_EQ(err.find(unwanted), std::string::npos) << err;
}

// `test` counts in words a reader says aloud: "1 entry", not "1 entries".
TEST(CliTest, SaysHowManyEntries) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    ASSERT_TRUE(writeArchive(root / "one.vxar", u"secret", {root / "src" / "alpha.txt"}));
    const struct {
        const char* archive;
        const char* line;
    } cases[] = {{"one.vxar", "one.vxar: 1 entry, intact"},
                 {"good.vxar", "good.vxar: 3 entries, all intact"}};
    for (const auto& c : cases) {
        const CliRun run = runVallix(root, {args({"test", c.archive, "--password-file", "pw"})});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.line), run.lines.end())
            << c.archive;
    }
}

#ifndef _WIN32
// A crafted Linux self-extracting file: the archive as chunk "0", then its
// last bytes six times more. The archive decodes from that payload, but no
// builder writes it: list, test and decrypt refuse it as damaged, and decrypt
// writes nothing.
TEST(CliSelfExtracting, ChunksOverTheSameBytesAreADamagedFile) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    ASSERT_EQ(runVallix(root, {args({"sfx", "-q", "-o", "pack.run", "good.vxar"})}).status, 0);
    const std::optional<Bytes> crafted = withRepeatedPayloadTail(root / "pack.run");
    ASSERT_TRUE(crafted);
    writeBytes(root / "crafted.run", *crafted);
    for (const std::vector<std::string>& command :
         {args({"list", "crafted.run", "--password-file", "pw"}),
          args({"test", "crafted.run", "--password-file", "pw"}),
          args({"decrypt", "crafted.run", "-C", "out", "--password-file", "pw"})}) {
        SCOPED_TRACE(command.front());
        const CliRun run = runVallix(root, {command});
        EXPECT_EQ(run.status, 3);
        EXPECT_FALSE(fs::exists(root / "out"));
    }
}
#endif

}  // namespace
}  // namespace otf::test

namespace otf::test {
namespace {

// A crafted archive: a drive root (empty name) holding a file whose name
// carries a terminal escape.
void writeEscapeArchive(const fs::path& path) {
    writeBytes(path, buildDriveRootArchive(u"in\x1b[2Jred.txt"));
}

// list shows such a name escaped (JSON in its own escapes), every path
// relative; messages that name it escape it too.
TEST(CliList, NamesAreShownEscapedAndRelative) {
    Scratch scratch;
    const fs::path root = scratch.root();
    writeEscapeArchive(root / "esc.vxar");
    writeText(root / "pw", toUtf8(kPassword) + "\n");
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);

    const CliRun text = runVallix(root, {args({"list", "esc.vxar", "--password-file", "pw"})});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(" in\\x1b[2Jred.txt\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find(" /"), std::string::npos) << text.out;

    const CliRun json =
        runVallix(root, {args({"list", "--json", "esc.vxar", "--password-file", "pw"})});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"path\": \"in\\u001b[2Jred.txt\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"/"), std::string::npos) << json.out;

#ifndef _WIN32
    // Without a terminal the existing file is skipped, and said so by name
    // (Windows creates no name with a control character).
    writeText(root / "out" / "in\x1b[2Jred.txt", "old");
    const CliRun skipped = runVallix(
        root, {args({"decrypt", "-v", "esc.vxar", "-C", "out", "--password-file", "pw"})});
    EXPECT_EQ(skipped.status, 4);
    bool named = false;
    for (const std::string& line : skipped.lines) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        named = named || line.find("in\\x1b[2Jred.txt") != std::string::npos;
    }
    EXPECT_TRUE(named);
#endif
}

#ifndef _WIN32
// A listing that cannot be written is a failure, said on standard error.
TEST(CliList, AFullStandardOutputFails) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    const std::string command = "cd '" + root.string() + "' && '" + vallixProgram().string() +
                                "' list good.vxar --password-file pw >/dev/full 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_NE(readText(root / "err.txt")
                  .find("vallix: standard output cannot be written: No space left on device"),
              std::string::npos)
        << readText(root / "err.txt");
}
#endif

}  // namespace
}  // namespace otf::test

namespace otf::test {
namespace {

// A password that is not UTF-8 would be read lossily, every stray byte as one
// replacement character: 32 bytes 0xE4 and 32 bytes 0xFF made the same key.
// Such a password is refused before any archive is read or written, from
// every source; UTF-8 ones (U+FFFD itself included) are kept as they are.
TEST(CliPassword, NotUtf8IsRefusedBeforeAnything) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    writeText(root / "e4", std::string(32, '\xE4') + "\n");
    writeText(root / "ff", std::string(32, '\xFF') + "\n");
    writeText(root / "replacement", "\xEF\xBF\xBD-\xE3\x83\x91\xE3\x82\xB9-long-enough\n");
    for (const char* name : {"e4", "ff", "replacement"})
        fs::permissions(root / name, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);

    const struct {
        const char* what;
        CliCall call;
        std::string source;  // as the message names it
    } cases[] = {
        {"file", {args({"encrypt", "-q", "-o", "new.vxar", "src", "--password-file", "e4"})}, "e4"},
        {"file, test", {args({"test", "good.vxar", "--password-file", "ff"})}, "ff"},
#ifndef _WIN32
        // (Windows' environment is UTF-16: cmd gives these bytes as text.)
        {"environment",
         {args({"decrypt", "good.vxar", "-C", "out", "--password-env", "VX_PW"}),
          "VX_PW=" + std::string(32, '\xE4')},
         "VX_PW"},
#endif
        {"descriptor",
         {args({"list", "good.vxar", "--password-fd", "0"}), "", std::string(8, '\xC3') + "\n",
          true},
         "fd 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = runVallix(root, c.call);
        EXPECT_EQ(run.status, 1);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), "vallix: " + c.source +
                                        ": the password is not valid UTF-8 text; save or type it "
                                        "as UTF-8 (nothing was read or written)");
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(fs::exists(root / "new.vxar"));
        EXPECT_FALSE(fs::exists(root / "out"));
    }

    // Valid UTF-8 makes the same key as before: the archive opens with it.
    ASSERT_EQ(runVallix(root, {args({"encrypt", "-q", "-o", "r.vxar", "src", "--password-file",
                                     "replacement"})})
                  .status,
              0);
    EXPECT_EQ(runVallix(root, {args({"test", "r.vxar", "--password-file", "replacement"})}).status,
              0);
    EXPECT_EQ(runVallix(root, {args({"test", "r.vxar", "--password-file", "e4"})}).status, 1);
}

}  // namespace
}  // namespace otf::test

#ifndef _WIN32
namespace otf::test {
namespace {

// An output that exists and is not a regular file is never replaced, even
// with -f: a pipe or a link (whose target stays as it was) is refused by
// encrypt and by the self-extracting builder alike, saying so.
TEST(CliOutput, ANodeThatIsNoRegularFileIsNeverReplaced) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeStartingFolder(root);
    writeText(root / "kept.txt", "kept");
    const struct {
        const char* command;
        const char* target;
    } cases[] = {{"encrypt", "fifo"}, {"encrypt", "link"}, {"sfx", "fifo"}, {"sfx", "link"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.target);
        fs::remove(root / "fifo");
        fs::remove(root / "link");
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
        fs::create_symlink("kept.txt", root / "link");
        const CliRun run = runVallix(
            root, {args({c.command, "-q", "-f", "-o", c.target, "src", "--password-file", "pw"})});
        EXPECT_NE(run.status, 0);
        bool said = false;
        for (const std::string& line : run.lines) {
            said = said || line.find(
                               ": exists and is not a regular file (a device, a pipe, a "
                               "link or a folder); nothing was written") != std::string::npos;
        }
        EXPECT_TRUE(said) << (run.lines.empty() ? "" : run.lines.front());
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "fifo")));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "link")));
        EXPECT_EQ(readText(root / "kept.txt"), "kept");
    }
}

}  // namespace
}  // namespace otf::test
#endif
