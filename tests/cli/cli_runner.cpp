#include "tests/cli/cli_runner.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text.h"
#include "tests/support/files.h"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

namespace otf::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::string quote(const std::string& arg) { return "\"" + arg + "\""; }
#else
std::string quote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
#endif

}  // namespace

fs::path vallixProgram() {
    return fs::path(otf::toNativePath(otf::fromUtf8(VALLIX_PROGRAM))).make_preferred();
}

CliRun runVallix(const fs::path& folder, const CliCall& call) {
    const fs::path input =
        call.stdinFile.empty() ? folder / "stdin.txt" : folder / fs::u8path(call.stdinFile);
    const fs::path output = folder / "stdout.txt";
    const fs::path error = folder / "stderr.txt";
    const fs::path statusFile = folder / "status.txt";
    if (call.stdinFile.empty()) std::ofstream(input, std::ios::binary) << call.stdinText;

    fs::path programPath = vallixProgram();
    if (!call.programCopy.empty()) {
        programPath = folder / fs::u8path(call.programCopy);
        fs::create_directories(programPath.parent_path());
        fs::copy_file(vallixProgram(), programPath, fs::copy_options::overwrite_existing);
    }
    std::string program = quote(toUtf8(fromNativePath(programPath)));
    for (const std::string& arg : call.args) program += " " + quote(arg);
    const std::string in = quote(toUtf8(fromNativePath(input)));
    const std::string redirect =
        " 2>" + quote(toUtf8(fromNativePath(error))) + " >" + quote(toUtf8(fromNativePath(output)));
    std::string command;
#ifdef _WIN32
    command = "cd /d " + quote(toUtf8(fromNativePath(folder))) + " && ";
    if (!call.env.empty()) command += "set \"" + call.env + "\" && ";
    command +=
        call.pipeStdin ? "type " + in + " | " + program + redirect : program + " <" + in + redirect;
    // cmd /c drops the outermost quotes of the line.
    const std::u16string wide = fromUtf8("\"" + command + "\"");
    const int status = _wsystem(reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    command = "cd " + quote(folder.string()) + " && ";
    if (!call.env.empty()) command += "export " + quote(call.env) + " && ";
    if (call.asNobody) program = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + program;
    // No controlling terminal: a run from an interactive shell must not stop
    // at a question on /dev/tty.
    program = "setsid -w " + program;
    if (call.interruptAfterMs > 0 || !call.interruptOnceSeen.empty() ||
        !call.interruptOnceOpen.empty()) {
        // The program is a background job of a shell without job control,
        // so it starts with SIGINT ignored; its own handler takes it anyway.
        command += program + " <" + in + redirect + " & pid=$!; ";
        if (!call.interruptOnceSeen.empty()) {
            // The job runs in the background list's own shell: its "cd" is not ours.
            command += "while kill -0 $pid 2>/dev/null && ! ls -d " + quote(folder.string()) + "/" +
                       call.interruptOnceSeen + " >/dev/null 2>&1; do sleep 0.005; done; ";
        }
        if (!call.interruptOnceOpen.empty()) {
            command +=
                "while kill -0 $pid 2>/dev/null && ! ls -l /proc/$pid/fd 2>/dev/null | "
                "grep -qF -- " +
                quote("-> " + (fs::weakly_canonical(folder) / call.interruptOnceOpen).string()) +
                "; do sleep 0.005; done; ";
        }
        command += "sleep " + std::to_string(call.interruptAfterMs / 1000.0) + "; kill -" +
                   call.signal + " $pid; wait $pid";
    } else if (call.stdoutClosed) {
        // The reader closes its end, then lets vallix start through a FIFO:
        // no process can read the pipe when vallix writes. Its own status
        // goes to a file, since a pipeline's is its last command's.
        const std::string fifo = quote(toUtf8(fromNativePath(folder / "gone.fifo")));
        command += "mkfifo " + fifo + " && { read go <" + fifo + "; " + program + " <" + in +
                   " 2>" + quote(toUtf8(fromNativePath(error))) + "; echo $? >" +
                   quote(toUtf8(fromNativePath(statusFile))) + "; } | { exec 0<&-; echo go >" +
                   fifo + "; }; rm -f " + fifo;
    } else {
        command += call.pipeStdin ? "cat " + in + " | " + program + redirect
                                  : program + " <" + in + redirect;
    }
    const int raw = std::system(command.c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (call.stdoutClosed) {
        const std::string written = readText(statusFile);
        status = written.empty() ? -1 : std::stoi(written);
        fs::remove(statusFile);
    }
#endif
    CliRun run;
    run.status = status;
    run.out = readText(output);
    std::istringstream lines(readText(error));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.lines.push_back(line);
    }
    if (call.stdinFile.empty()) fs::remove(input);
    fs::remove(output);
    fs::remove(error);
    return run;
}

}  // namespace otf::test
