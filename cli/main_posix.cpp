#include <string>
#include <vector>

#include "cli/vallix_cli.h"
#include "platform/secret.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    otf::forbidCoreDumps();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(otf::fromUtf8(argv[i]));
    return otf::cli::runVallix(args);
}
