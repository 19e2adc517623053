// vallix as scripts use it: command lines with their exit status, the files
// they leave and the lines they write on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "archive/archive.h"
#include "archive/file_path.h"
#include "platform/text.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/archives.h"

namespace otf::test {
namespace {

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    const std::vector<unsigned char> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The entry paths ("/" separators) of an archive, or nothing when it does not
// open with the password.
std::optional<std::vector<std::string>> entryPaths(const fs::path& archivePath,
                                                   const std::u16string& password) {
    std::ifstream in(archivePath, std::ios::binary);
    Archive archive(password, ArchiveMode::Read);
    archive.input = &in;
    if (!in || !archive.open()) return std::nullopt;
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
            found.push_back(fs::relative(item.path(), root).generic_string());
        }
    }
    return found;
}

// The folder every row starts from:
//   src/alpha.txt, src/docs/beta.txt   the items
//   good.vxar                          both items under "secret"
//   damaged.vxar, cut.vxar, plain.vxar a unit changed, the second half gone, no archive
//   pw, wrong, long32, long33, empty   password files
void makeFolder(const fs::path& root) {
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

struct Row {
    const char* name;
    CliCall call;
    int status;
    std::map<std::string, std::string> before;  // files written before the run
    std::map<std::string, std::string> after;   // files and their contents afterwards
    std::vector<std::string> absent;            // files that must not exist afterwards
    std::vector<std::string> errors;            // each is part of some line of stderr
    std::string archive;                        // an archive the run made ...
    std::vector<std::string> entries;           // ... and its entries under "secret"
    std::string out;                            // part of standard output
    bool posixOnly = false;
    bool big = false;  // big.bin (64 MB) and big.vxar of it, for Ctrl-C while working
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> args(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

const std::vector<std::string> kBoth = {"alpha.txt", "docs", "docs/beta.txt"};
// One unit over what an entry's name may hold.
const std::string kLongName(128, 'n');

std::vector<Row> rows() {
    return {
        // ---- encrypt ----
        {"encrypt_named_like_the_desktop",
         {args({"encrypt", "--password-file", "pw", "src/alpha.txt", "src/docs"})},
         0,
         {},
         {},
         {},
         {"Archive written: ", "alpha.vxar"},
         "src/alpha.vxar",
         kBoth},
        // Written without some items: said with the archive's path, status 4.
        {"encrypt_one_item_left_out",
         {args({"encrypt", "-o", "part.vxar", "--password-file", "pw", "src/alpha.txt",
                kLongName.c_str()})},
         4,
         {{kLongName, "long"}},
         {},
         {},
         {"a name an archive cannot hold, left out", "part.vxar (1 item left out)"},
         "part.vxar",
         {"alpha.txt"}},
        {"encrypt_items_left_out",
         {args({"encrypt", "-o", "part.vxar", "--password-file", "pw", "src/alpha.txt", "long"})},
         4,
         {{"long/" + kLongName + "a", "a"}, {"long/" + kLongName + "b", "b"}, {"long/ok", "ok"}},
         {},
         {},
         {"Archive written: ", "part.vxar (2 items left out)"},
         "part.vxar",
         {"alpha.txt", "long", "long/ok"}},
        // The name a rename gave is the one said.
        {"encrypt_renamed_target_is_named",
         {args({"encrypt", "-o", "made.vxar", "--overwrite", "rename", "--password-file", "pw",
                "src/alpha.txt"})},
         0,
         {{"made.vxar", "earlier"}},
         {{"made.vxar", "earlier"}},
         {},
         {"Archive written: ", "made (1).vxar"},
         "made (1).vxar",
         {"alpha.txt"}},
        // Two top-level items of one name: refused before anything is asked.
        {"encrypt_same_name_refused",
         {args({"encrypt", "-o", "same.vxar", "src/alpha.txt", "other/alpha.txt"})},
         1,
         {{"other/alpha.txt", "other"}},
         {},
         {"same.vxar"},
         {"src/alpha.txt and other/alpha.txt have the same name"}},
        {"encrypt_output_and_password_from_environment",
         {args({"encrypt", "-o", "made.vxar", "--password-env", "VX_PW", "src/docs"}),
          "VX_PW=secret"},
         0,
         {},
         {},
         {},
         {},
         "made.vxar",
         {"docs", "docs/beta.txt"}},
        {"encrypt_password_from_a_pipe_on_descriptor_0",
         {args({"encrypt", "-o", "piped.vxar", "--password-fd", "0", "src/alpha.txt"}), "",
          "secret\n", true},
         0,
         {},
         {},
         {},
         {},
         "piped.vxar",
         {"alpha.txt"}},
        {"encrypt_32_units_is_the_limit",
         {args({"encrypt", "-o", "l.vxar", "--password-file", "long32", "src/alpha.txt"})},
         0,
         {},
         {},
         {},
         {},
         "",
         {}},
        {"encrypt_33_units_is_refused",
         {args({"encrypt", "-o", "l.vxar", "--password-file", "long33", "src/alpha.txt"})},
         1,
         {},
         {},
         {"l.vxar"},
         {"too long: at most 32"}},
        // "secret" makes its key of 3 characters; 32 make it of 16.
        {"encrypt_short_password_warns",
         {args({"encrypt", "--password-file", "pw", "src/alpha.txt", "src/docs"})},
         0,
         {},
         {},
         {},
         {"warning: only the first 3 characters of this password make the key"},
         "src/alpha.vxar",
         kBoth},
        {"encrypt_empty_password_refused",
         {args({"encrypt", "-o", "e.vxar", "--password-file", "empty", "src/alpha.txt"})},
         1,
         {},
         {},
         {"e.vxar"},
         {"the password is empty", "--allow-empty-password"}},
        {"sfx_empty_password_refused",
         {args({"sfx", "-o", "e.exe", "--password-file", "empty", "src/alpha.txt"})},
         1,
         {},
         {},
         {"e.exe"},
         {"the password is empty"}},
        {"encrypt_missing_item",
         {args({"encrypt", "--password-file", "pw", "src/alpha.txt", "src/nothing"})},
         1,
         {},
         {},
         {"src/alpha.vxar"},
         {"src/nothing: no such file or folder", "vallix: hint: check the spelling"}},
        {"encrypt_without_password_or_terminal",
         {args({"encrypt", "src/alpha.txt"})},
         1,
         {},
         {},
         {"src/alpha.vxar"},
         {"no password"}},
        {"encrypt_existing_archive_skipped_without_terminal",
         {args({"encrypt", "--password-file", "pw", "src/alpha.txt"})},
         4,
         {{"src/alpha.vxar", "old"}},
         {{"src/alpha.vxar", "old"}},
         {},
         {"alpha.vxar: exists, skipped", "vallix: hint: choose with --overwrite replace"}},
        {"encrypt_existing_archive_replaced",
         {args({"encrypt", "--overwrite", "replace", "--password-file", "pw", "src/alpha.txt"})},
         0,
         {{"src/alpha.vxar", "old"}},
         {},
         {},
         {},
         "src/alpha.vxar",
         {"alpha.txt"}},
        {"encrypt_unreadable_file_leaves_the_rest",
         {args({"encrypt", "-o", "mix.vxar", "--password-file", "pw", "src/alpha.txt",
                "locked.txt"}),
          "", "", false, true},
         4,
         {},
         {},
         {},
         {"locked.txt: cannot be read: Permission denied"},
         "mix.vxar",
         {"alpha.txt"},
         "",
         true},
        // ---- decrypt ----
        {"decrypt_beside_the_archive",
         {args({"decrypt", "good.vxar", "--password-file", "pw"})},
         0,
         {},
         {{"alpha.txt", "alpha"}, {"docs/beta.txt", "beta"}}},
        {"decrypt_into_a_new_folder_password_from_pipe",
         {args({"decrypt", "good.vxar", "-C", "out/deep", "--password-fd", "0"}), "", "secret\n",
          true},
         0,
         {},
         {{"out/deep/alpha.txt", "alpha"}, {"out/deep/docs/beta.txt", "beta"}}},
        {"decrypt_password_file_with_byte_order_mark",
         {args({"decrypt", "good.vxar", "-C", "out", "--password-file", "bom"})},
         0,
         {},
         {{"out/alpha.txt", "alpha"}}},
        {"decrypt_wrong_password",
         {args({"decrypt", "good.vxar", "-C", "out", "--password-file", "wrong"})},
         2,
         {},
         {},
         {"out"},
         {"good.vxar: wrong password", "vallix: hint: passwords are case-sensitive"}},
        {"decrypt_damaged_unit",
         {args({"decrypt", "damaged.vxar", "-C", "out", "--password-file", "pw"})},
         3,
         {},
         {},
         {"out/alpha.txt"},
         {"damaged"}},
        {"decrypt_truncated",
         {args({"decrypt", "cut.vxar", "-C", "out", "--password-file", "pw"})},
         3,
         {},
         {},
         {"out"},
         {"cut.vxar: not a Vallix archive, or cut short"}},
        {"decrypt_not_an_archive",
         {args({"decrypt", "plain.vxar", "--password-file", "pw"})},
         3,
         {},
         {},
         {},
         {"plain.vxar: not a Vallix archive", "vallix: hint: vallix reads"}},
        {"decrypt_missing_archive",
         {args({"decrypt", "nothing.vxar", "--password-file", "pw"})},
         1,
         {},
         {},
         {},
         {"nothing.vxar: no such file or folder"}},
        {"decrypt_skips_existing_without_terminal",
         {args({"decrypt", "good.vxar", "-C", "out", "--password-file", "pw"})},
         4,
         {{"out/alpha.txt", "old"}},
         {{"out/alpha.txt", "old"}, {"out/docs/beta.txt", "beta"}},
         {},
         {"alpha.txt: exists, skipped", "some items were skipped"}},
        {"decrypt_ask_without_terminal_skips",
         {args(
             {"decrypt", "good.vxar", "-C", "out", "--overwrite", "ask", "--password-file", "pw"})},
         4,
         {{"out/alpha.txt", "old"}},
         {{"out/alpha.txt", "old"}, {"out/docs/beta.txt", "beta"}},
         {},
         {"alpha.txt: exists, skipped"}},
        {"decrypt_overwrite_replace",
         {args({"decrypt", "good.vxar", "-C", "out", "--overwrite", "replace", "--password-file",
                "pw"})},
         0,
         {{"out/alpha.txt", "old"}},
         {{"out/alpha.txt", "alpha"}, {"out/docs/beta.txt", "beta"}}},
        {"decrypt_overwrite_rename",
         {args({"decrypt", "good.vxar", "-C", "out", "--overwrite", "rename", "--password-file",
                "pw", "-v"})},
         0,
         {{"out/alpha.txt", "old"}, {"out/docs/beta.txt", "old"}},
         {{"out/alpha.txt", "old"},
          {"out/alpha (1).txt", "alpha"},
          {"out/docs/beta.txt", "old"},
          {"out/docs (1)/beta.txt", "beta"}},
         {},
         {"alpha.txt: saved as", "alpha (1).txt"}},
        // -v names each entry as this system writes paths.
        {"decrypt_verbose_names_entries_with_slashes",
         {args({"decrypt", "good.vxar", "-C", "out", "--password-file", "pw", "-v"})},
         0,
         {},
         {{"out/docs/beta.txt", "beta"}},
         {},
         {"docs/beta.txt"},
         "",
         {},
         "",
         true},
        // A backslash is a character of a name here: the folder given is
        // the one asked about and written to, and no "o/p" is made.
        {"decrypt_into_a_folder_with_a_backslash",
         {args({"decrypt", "good.vxar", "--overwrite", "skip", "-C", "bs2/o\\p", "--password-file",
                "pw"})},
         4,
         {{"bs2/o\\p/alpha.txt", "old"}},
         {{"bs2/o\\p/alpha.txt", "old"}, {"bs2/o\\p/docs/beta.txt", "beta"}},
         {"bs2/o"},
         {"alpha.txt: exists, skipped"},
         "",
         {},
         "",
         true},
        {"encrypt_from_a_folder_with_a_backslash",
         {args({"encrypt", "-o", "bs.vxar", "--password-file", "pw", "bs2/o\\p/in.txt"})},
         0,
         {{"bs2/o\\p/in.txt", "in"}},
         {},
         {"bs2/o"},
         {},
         "bs.vxar",
         {"in.txt"},
         "",
         true},
        {"decrypt_in_japanese",
         {args({"decrypt", "good.vxar", "--password-file", "wrong"}), "LANG=ja_JP.UTF-8"},
         2,
         {},
         {},
         {"alpha.txt"},
         {"good.vxar: パスワードが違います"},
         "",
         {},
         "",
         true},
        // Ctrl-C: nothing half-written, no temporary file (checked for every row).
        {"encrypt_interrupted",
         {args({"encrypt", "--password-file", "pw", "-o", "new.vxar", "big.bin"}), "", "", false,
          false, 0, "~vx*.tmp"},
         5,
         {},
         {},
         {"new.vxar"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        {"sfx_interrupted",
         {args({"sfx", "--password-file", "pw", "-o", "pack.exe", "big.bin"}), "", "", false, false,
          0, "~vx*.tmp"},
         5,
         {},
         {},
         {"pack.exe"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        {"decrypt_interrupted",
         {args({"decrypt", "--password-file", "pw", "-C", "out", "big.vxar"}), "", "", false, false,
          0, "out/~vx*.tmp"},
         5,
         {},
         {},
         {"out/big.bin"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        // A closed terminal, a reader gone from a pipe and a polite kill stop
        // the jobs as Ctrl-C does.
        {"decrypt_terminal_closed",
         {args({"decrypt", "--password-file", "pw", "-C", "out", "big.vxar"}), "", "", false, false,
          0, "out/~vx*.tmp", "HUP"},
         5,
         {},
         {},
         {"out/big.bin"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        {"encrypt_pipe_closed",
         {args({"encrypt", "--password-file", "pw", "-o", "new.vxar", "big.bin"}), "", "", false,
          false, 0, "~vx*.tmp", "PIPE"},
         5,
         {},
         {},
         {"new.vxar"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        {"sfx_terminated",
         {args({"sfx", "--password-file", "pw", "-o", "pack.exe", "big.bin"}), "", "", false, false,
          0, "~vx*.tmp", "TERM"},
         5,
         {},
         {},
         {"pack.exe"},
         {"Cancelled."},
         "",
         {},
         "",
         true,
         true},
        // ---- list and test ----
        {"list_text",
         {args({"list", "good.vxar", "--password-file", "pw"})},
         0,
         {},
         {},
         {"alpha.txt"},
         {},
         "",
         {},
         "file              5"},
        {"list_json",
         {args({"list", "--json", "good.vxar", "--password-fd", "0"}), "", "secret\n", true},
         0,
         {},
         {},
         {},
         {},
         "",
         {},
         "{\"path\": \"docs/beta.txt\", \"kind\": \"file\", \"size\": 4, \"modified\": \""},
        {"list_json_names_its_version",
         {args({"list", "--json", "good.vxar", "--password-file", "pw"})},
         0,
         {},
         {},
         {},
         {},
         "",
         {},
         "{\"version\": 1, \"entries\": [\n  {\"path\": \"alpha.txt\""},
        {"list_wrong_password",
         {args({"list", "good.vxar", "--password-file", "wrong"})},
         2,
         {},
         {},
         {},
         {"wrong password"}},
        {"test_intact",
         {args({"test", "good.vxar", "--password-file", "pw"})},
         0,
         {},
         {},
         {"alpha.txt"},
         {"3 entries, all intact"}},
        {"test_names_the_damaged_entry",
         {args({"test", "damaged.vxar", "--password-file", "pw"})},
         3,
         {},
         {},
         {"alpha.txt"},
         {"damaged.vxar: alpha.txt: damaged entry"}},
        // ---- sfx ----
        {"sfx_of_items",
         {args({"sfx", "-o", "pack.exe", "--password-file", "pw", "src/alpha.txt"})},
         0,
         {},
         {},
         {},
         {"self-extracting file is complete"}},
        {"sfx_of_an_archive_needs_no_password",
         {args({"sfx", "good.vxar", "-q"})},
         0,
         {},
         {},
         {},
         {}},
        // ---- usage ----
        {"no_command",
         {args({})},
         1,
         {},
         {},
         {},
         {"A subcommand is required", "vallix: hint: run with --help"}},
        {"unknown_overwrite_mode",
         {args({"decrypt", "good.vxar", "--overwrite", "maybe", "--password-file", "pw"})},
         1,
         {},
         {},
         {"alpha.txt"},
         {"--overwrite"}},
        // A source without line ends is read only so far.
        {"password_fd_without_line_end",
         {args({"encrypt", "-o", "z.vxar", "--password-fd", "0", "src/alpha.txt"}), "",
          std::string(5000, 'k')},
         1,
         {},
         {},
         {"z.vxar"},
         {"fd 0: no line end within the first 1024 bytes"}},
        {"password_file_of_endless_zeros",
         {args({"encrypt", "-o", "z.vxar", "--password-file", "/dev/zero", "src/alpha.txt"})},
         1,
         {},
         {},
         {"z.vxar"},
         {"/dev/zero: no line end within the first 1024 bytes"},
         "",
         {},
         "",
         true},
        {"two_password_sources",
         {args({"decrypt", "good.vxar", "--password-file", "pw", "--password-env", "X"})},
         1,
         {},
         {},
         {"alpha.txt"},
         {"excludes"}},
        {"help", {args({"decrypt", "--help"})}, 0, {}, {}, {}, {}, "", {}, "--overwrite"},
        {"help_command_lists_commands_and_exit_statuses",
         {args({"help"})},
         0,
         {},
         {},
         {},
         {},
         "",
         {},
         "  4  some items failed or were skipped"},
        {"help_of_a_command",
         {args({"help", "decrypt"})},
         0,
         {},
         {},
         {},
         {},
         "",
         {},
         "Usage: vallix decrypt [OPTIONS] ARCHIVE"},
        {"help_placeholders",
         {args({"encrypt", "-h"})},
         0,
         {},
         {},
         {},
         {},
         "",
         {},
         "-o,--output ARCHIVE"},
        {"help_of_an_unknown_command",
         {args({"help", "lst"})},
         1,
         {},
         {},
         {},
         {"unknown command 'lst'", "hint: did you mean 'list'?"}},
        {"unknown_command_begun",
         {args({"enc", "src/alpha.txt"})},
         1,
         {},
         {},
         {"src/alpha.vxar"},
         {"vallix: unknown command 'enc'", "vallix: hint: did you mean 'encrypt'?"}},
        {"unknown_command_misspelt",
         {args({"decrpyt", "good.vxar"})},
         1,
         {},
         {},
         {},
         {"unknown command 'decrpyt'", "did you mean 'decrypt'?"}},
        {"unknown_command_far_from_any",
         {args({"frobnicate"})},
         1,
         {},
         {},
         {},
         {"unknown command 'frobnicate'", "hint: run 'vallix help'"}},
        {"password_fd_negative",
         {args({"decrypt", "good.vxar", "--password-fd", "-1"})},
         1,
         {},
         {},
         {"alpha.txt"},
         {"--password-fd: -1 is no descriptor: give 0 or more"}},
        {"force_replaces",
         {args({"decrypt", "good.vxar", "-C", "out", "-f", "--password-file", "pw"})},
         0,
         {{"out/alpha.txt", "old"}},
         {{"out/alpha.txt", "alpha"}, {"out/docs/beta.txt", "beta"}}},
        {"force_and_overwrite_together",
         {args({"decrypt", "good.vxar", "-f", "--overwrite", "skip", "--password-file", "pw"})},
         1,
         {},
         {},
         {"alpha.txt"},
         {"excludes"}},
        {"standard_input_as_archive",
         {args({"list", "-", "--password-file", "pw"}), "", "whatever"},
         1,
         {},
         {},
         {},
         {"-: reading from standard input is not supported", "hint: give a file name"}},
        {"standard_input_as_item",
         {args({"encrypt", "-o", "s.vxar", "--password-file", "pw", "src/alpha.txt", "-"})},
         1,
         {},
         {},
         {"s.vxar"},
         {"-: reading from standard input is not supported"}},
        {"standard_output_as_archive",
         {args({"encrypt", "-o", "-", "--password-file", "pw", "src/alpha.txt"})},
         1,
         {},
         {},
         {"-"},
         {"-o -: writing to standard output is not supported"}},
        {"version", {args({"--version"})}, 0, {}, {}, {}, {}, "", {}, "vallix 4."},
    };
}

class CliTable : public ::testing::TestWithParam<Row> {};

TEST_P(CliTable, Runs) {
    const Row& row = GetParam();
    if (row.posixOnly && !kPosix) GTEST_SKIP() << "POSIX only: locale or uid";
    if (row.call.asNobody && (!kPosix || std::system("setpriv --version >/dev/null 2>&1") != 0)) {
        GTEST_SKIP() << "needs setpriv to run as nobody";
    }
    Scratch scratch;
    const fs::path root = scratch.root();
    makeFolder(root);
    if (row.big) {
        writeBytes(root / "big.bin", pattern(64'000'000, 7));
        ASSERT_TRUE(writeArchive(root / "big.vxar", u"secret", {root / "big.bin"}));
    }
    for (const auto& [path, content] : row.before) writeText(root / fs::u8path(path), content);
    if (row.call.asNobody) {
        // Everything open to "nobody" except the one locked file.
        writeText(root / "locked.txt", "locked");
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
        }
        fs::permissions(root, fs::perms::all, fs::perm_options::add);
        fs::permissions(root / "locked.txt", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }

    const CliRun run = runVallix(root, row.call);
    std::string stderrText;
    for (const std::string& line : run.lines) stderrText += line + "\n";
    SCOPED_TRACE("stderr:\n" + stderrText + "stdout:\n" + run.out);

    EXPECT_EQ(run.status, row.status);
    for (const std::string& part : row.errors) {
        bool found = false;
        for (const std::string& line : run.lines)
            found = found || line.find(part) != std::string::npos;
        EXPECT_TRUE(found) << "no stderr line with: " << part;
    }
    if (!row.out.empty()) {
        EXPECT_NE(run.out.find(row.out), std::string::npos) << row.out;
    }
    for (const auto& [path, content] : row.after) {
        EXPECT_EQ(readText(root / fs::u8path(path)), content) << path;
    }
    for (const std::string& path : row.absent) {
        EXPECT_FALSE(fs::exists(root / fs::u8path(path))) << path;
    }
    if (!row.archive.empty()) {
        const auto entries = entryPaths(root / fs::u8path(row.archive), u"secret");
        ASSERT_TRUE(entries.has_value()) << row.archive << " does not open";
        std::vector<std::string> sorted = *entries;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, row.entries);
    }
    // Staged output and the builder's payload leave nothing behind.
    EXPECT_EQ(strayFiles(root), std::vector<std::string>{});
    EXPECT_EQ(scratch.strayTempFiles(), std::vector<std::string>{});
}

// Asked for, an empty password makes an archive that opens with it.
TEST(CliEmptyPassword, AllowedWhenAskedFor) {
    Scratch scratch;
    const fs::path root = scratch.root();
    makeFolder(root);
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
        makeFolder(root);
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

INSTANTIATE_TEST_SUITE_P(Lines, CliTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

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
    makeFolder(root);
    ASSERT_EQ(runVallix(root, {args({"sfx", "-q", "-o", "pack.exe", "good.vxar"})}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string out;  // part of standard output
        std::string err;  // part of a line of standard error
    };
    const Case cases[] = {
        {args({"list", "pack.exe", "--password-file", "pw"}), "docs/beta.txt", ""},
        {args({"test", "pack.exe", "--password-file", "pw"}), "", "3 entries, all intact"},
        {args({"decrypt", "pack.exe", "-C", "out", "--password-file", "pw"}), "", ""},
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
    EXPECT_EQ(runVallix(root, {args({"list", "pack.exe", "--password-file", "wrong"})}).status, 2);
}

}  // namespace
}  // namespace otf::test
