/*
 * Bridges the standard streams and the archive code through temporary files. On the way in, fill()
 * copies standard input to a file whose path the caller then opens. On the way out, make()
 * prepares a folder and a file name, the caller writes the archive there, and send() copies it to
 * standard output. Both classes delete their files in the destructor, so the object has to outlive
 * each use of its path.
 */
#include "cli/standard_streams.h"

#include <cerrno>
#include <fstream>
#include <vector>

#include "cli/common.h"
#include "cli/texts.h"
#include "platform/console.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

constexpr std::size_t kPiece = 1 << 20;

ExitStatus cancelled() {
    say(text(Text::Cancelled));
    return ExitStatus::Cancelled;
}

}  // namespace

SpooledInput::~SpooledInput() {
    if (!path_.empty()) deleteFile(path_);
}

bool SpooledInput::fill(ExitStatus& status) {
    if (isTerminal(StdStream::Input)) {
        complain(text(Text::StandardInputTerminal));
        hint(Text::HintStandardInput);
        status = ExitStatus::Usage;
        return false;
    }
    // Cleared first, so the reason shown below is not left over from an earlier call.
    clearSystemError();
    path_ = makeTempFileName();
    std::ofstream out;
    if (!path_.empty()) out.open(toNativePath(path_), std::ios::binary | std::ios::trunc);
    if (!out) {
        complain(withReason(text(Text::SpoolUnwritable), lastSystemError()));
        hint(Text::HintUnwritable);
        status = ExitStatus::Incomplete;
        return false;
    }
    std::vector<char> piece(kPiece);
    for (;;) {
        clearSystemError();
        const long long n = readStandardInput(piece.data(), piece.size());
        // Taken right after the read, before another call can change it.
        const int error = lastSystemError();
        // Tested before n: a read cut short by a signal may look like an end or an error, and the
        // partial input would otherwise pass as complete.
        if (interruptRequested()) {
            status = cancelled();
            return false;
        }
        if (n == 0) break;
        if (n < 0) {
            complain(withReason(text(Text::Unreadable, {u"-"}), error));
            status = ExitStatus::Damaged;
            return false;
        }
        // A failed write leaves the stream in a failed state, so the check after close() reports
        // it together with a failed final flush.
        if (!out.write(piece.data(), static_cast<std::streamsize>(n))) break;
    }
    out.close();
    if (!out) {
        complain(text(Text::SpoolUnwritable));
        hint(Text::HintUnwritable);
        status = ExitStatus::Incomplete;
        return false;
    }
    return true;
}

SpooledOutput::~SpooledOutput() {
    if (!path_.empty()) deleteFile(path_);
    // The file goes first, because the folder has to be empty to be removed.
    if (!folder_.empty()) deleteEmptyFolder(folder_);
}

bool SpooledOutput::make(ExitStatus& status) {
    if (isTerminal(StdStream::Output)) {
        complain(text(Text::StandardOutputTerminal));
        hint(Text::HintStandardOutput);
        status = ExitStatus::Usage;
        return false;
    }
    clearSystemError();
    folder_ = makeTempFolder();
    if (folder_.empty()) {
        complain(withReason(text(Text::SpoolUnwritable), lastSystemError()));
        hint(Text::HintUnwritable);
        status = ExitStatus::Incomplete;
        return false;
    }
    // Names the file without creating it; that is left to whoever writes the archive.
    path_ = folder_ + nativeSeparator() + u"archive.vxar";
    return true;
}

ExitStatus SpooledOutput::send() {
    std::ifstream in(toNativePath(path_), std::ios::binary);
    std::vector<char> piece(kPiece);
    // The last, short read also ends the loop, but its bytes are still sent: 2.5 MiB go out as 1
    // MiB, 1 MiB and 512 KiB.
    while (in) {
        if (interruptRequested()) return cancelled();
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        clearSystemError();
        if (!writeStandardOutput(piece.data(), n)) {
            const int error = lastSystemError();
            // SIGPIPE raised the stop: the reader went away, as a Ctrl-C.
            if (interruptRequested()) return cancelled();
            complain(withReason(text(Text::Unwritable, {u"-"}), error));
            return ExitStatus::Incomplete;
        }
    }
    if (interruptRequested()) return cancelled();
    if (in.bad()) {
        complain(text(Text::SpoolUnwritable));
        return ExitStatus::Incomplete;
    }
    return ExitStatus::Ok;
}

}  // namespace otf::cli
