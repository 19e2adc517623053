// Runs the real vallix program through the system's shell (sh, or cmd under
// Windows), with its standard streams redirected to files of a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace otf::test {

struct CliRun {
    int status = -1;
    std::string out;                 // standard output
    std::vector<std::string> lines;  // standard error, line by line
};

struct CliCall {
    std::vector<std::string> args;  // UTF-8
    std::string env;                // "NAME=value" put into the program's environment
    std::string stdinText;          // fed through a pipe when `pipeStdin`, else from a file
    bool pipeStdin = false;
    // Standard input from this file of the folder instead (through a pipe
    // when `pipeStdin`).
    std::string stdinFile;
    // POSIX: standard output is a pipe whose reader has gone before vallix
    // starts.
    bool stdoutClosed = false;
    bool asNobody = false;     // POSIX: runs under the uid of "nobody"
    int interruptAfterMs = 0;  // POSIX: Ctrl-C after that long
    // POSIX: ... counted from when this shell pattern (relative to the run's
    // folder) first matches, such as the job's temporary file: a fast job is
    // caught at work, not after its end.
    std::string interruptOnceSeen;
    // Linux: ... or from when the program first holds a file open whose path
    // begins with this (relative to the run's folder): a restore's nameless
    // file has no name to be seen by.
    std::string interruptOnceOpen;
    std::string signal = "INT";  // POSIX: the signal sent (kill -NAME)
    // Runs a copy of vallix made at this path of the folder, for what it
    // finds relative to itself.
    std::string programCopy;
};

// The vallix program under test.
std::filesystem::path vallixProgram();

CliRun runVallix(const std::filesystem::path& folder, const CliCall& call);

}  // namespace otf::test
