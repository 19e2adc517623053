// The exit status of vallix, which scripts rely on.
#pragma once

namespace otf::cli {

enum class ExitStatus : int {
    Ok = 0,
    Usage = 1,
    WrongPassword = 2,
    Damaged = 3,     // damaged, truncated or not an archive
    Incomplete = 4,  // some items failed or were skipped; the rest is complete
    Cancelled = 5,
};

// A command whose one output was not written: whatever else it reports,
// nothing is complete.
inline ExitStatus nothingWritten(ExitStatus status) {
    return status == ExitStatus::Incomplete ? ExitStatus::Usage : status;
}

// The worse of two results: a later problem never hides an earlier, graver one.
inline ExitStatus worse(ExitStatus a, ExitStatus b) {
    const auto rank = [](ExitStatus s) {
        switch (s) {
            case ExitStatus::Ok:
                return 0;
            case ExitStatus::Incomplete:
                return 1;
            case ExitStatus::Damaged:
                return 2;
            case ExitStatus::WrongPassword:
                return 3;
            case ExitStatus::Usage:
                return 4;
            case ExitStatus::Cancelled:
                return 5;
        }
        return 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace otf::cli
