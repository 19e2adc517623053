#include "cli/open_archive.h"

#include "archive/file_path.h"
#include "cli/archive_seam.h"
#include "cli/common.h"
#include "cli/texts.h"
#include "platform/text.h"

namespace otf::cli {

ExitStatus openArchive(const std::u16string& path, const std::u16string& name,
                       const std::u16string& password, OpenedArchive& opened) {
    opened.file.open(toNativePath(path), std::ios::binary);
    if (!opened.file) {
        const bool exists = FilePath(path).exists();
        complain(text(exists ? Text::Unreadable : Text::Missing, {name}));
        if (!exists) hint(Text::HintMissing);
        return exists ? ExitStatus::Damaged : ExitStatus::Usage;
    }
    opened.archive = std::make_unique<Archive>(password, ArchiveMode::Read);
    opened.archive->input = &opened.file;
    if (opened.archive->open()) return ExitStatus::Ok;
    const ArchiveError error = errorOf(*opened.archive);
    complain(messageFor(error, name));
    hint(hintFor(error));
    return exitStatusFor(error);
}

}  // namespace otf::cli
