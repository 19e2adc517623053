// What the command line asked for, as the parser fills it; each command reads
// the fields it has options for.
#pragma once

#include <string>
#include <vector>

namespace otf::cli {

struct Options {
    std::vector<std::string> items;
    std::string archive;
    std::string output;
    std::string directory;
    std::string overwrite;
    std::string passwordFile;
    int passwordFd = -1;
    std::string passwordEnv;
    std::string page;    // vallix html --page
    std::string target;  // vallix sfx --target: "windows", "linux" or "" (this system)
    bool json = false;
    bool allowEmptyPassword = false;
    bool generatePassword = false;
    bool quiet = false;
    bool verbose = false;
    bool force = false;  // --overwrite replace
    bool followLinks = false;
    bool noZoneMark = false;  // restored files without the archive's zone (Windows)
    std::string helpTopic;    // vallix help COMMAND
};

}  // namespace otf::cli
