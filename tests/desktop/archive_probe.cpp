// Opens an archive with a password and restores it into a folder, answering
// every overwrite question with Replace: what the GUI checks use to read
// back what the real program wrote.
//   archive_probe ARCHIVE PASSWORD FOLDER   -> exit 0 when every file was restored
#include <cstdio>
#include <fstream>

#include "archive/extraction.h"
#include "archive/file_path.h"
#include "platform/text.h"

namespace {

struct ReplaceAll : otf::OutputPathResolver {
    std::u16string resolveOutputPath(const std::u16string& target, bool) override { return target; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: archive_probe ARCHIVE PASSWORD FOLDER\n");
        return 2;
    }
    const std::u16string archive = otf::fromUtf8(argv[1]);
    const std::u16string folder = otf::fromUtf8(argv[3]);
    if (!otf::FilePath(folder).makeFolders()) return 3;
    std::ifstream in(otf::toNativePath(archive), std::ios::binary);
    ReplaceAll replace;
    const otf::Outcome outcome =
        otf::extractArchive(in, otf::fromUtf8(argv[2]), folder, replace).outcome;
    std::printf("outcome %d\n", static_cast<int>(outcome));
    return outcome == otf::Outcome::Extracted ? 0 : 1;
}
