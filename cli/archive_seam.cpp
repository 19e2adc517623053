/*
 * Translates the archive library's error and item-problem values into exit statuses, messages and
 * hints, and passes error, progress and extraction calls straight through to the library. After a
 * failure a command takes one ArchiveError through messageFor, hintFor and exitStatusFor, as
 * decrypt does. The mappings keep no state, so their order matters only for what the user reads
 * first.
 */
#include "cli/archive_seam.h"

namespace otf::cli {

ArchiveError errorOf(const Archive& archive) { return archive.error(); }

void attachProgress(Archive& archive, ArchiveProgress* progress) { archive.setProgress(progress); }

ExtractionResult extract(std::istream& input, const std::u16string& password,
                         const std::u16string& destinationFolder, OutputPathResolver& resolver,
                         ArchiveProgress* progress) {
    return extractArchive(input, password, destinationFolder, resolver, progress);
}

ExitStatus exitStatusFor(ArchiveError error) {
    switch (error) {
        case ArchiveError::None:
            return ExitStatus::Ok;
        case ArchiveError::WrongPassword:
            return ExitStatus::WrongPassword;
        // Both end in status 3; only the message and the hint tell them apart.
        case ArchiveError::Damaged:
        case ArchiveError::NotArchive:
            return ExitStatus::Damaged;
        // Incomplete ranks just above Ok in worse(), so a graver status found earlier still wins.
        case ArchiveError::WriteFailed:
        case ArchiveError::OutOfMemory:
        case ArchiveError::TooLarge:
            return ExitStatus::Incomplete;
        case ArchiveError::Cancelled:
            return ExitStatus::Cancelled;
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when a new error lacks a case.
    return ExitStatus::Damaged;
}

std::u16string messageFor(ArchiveError error, const std::u16string& path) {
    switch (error) {
        // Callers test for None first: complain() would print a bare "vallix: " for this empty
        // string.
        case ArchiveError::None:
            return std::u16string();
        case ArchiveError::WrongPassword:
            return text(Text::WrongPassword, {path});
        case ArchiveError::Damaged:
            return text(Text::Damaged, {path});
        case ArchiveError::NotArchive:
            return text(Text::NotArchive, {path});
        case ArchiveError::WriteFailed:
            return text(Text::Unwritable, {path});
        case ArchiveError::OutOfMemory:
            return text(Text::NoMemory, {path});
        // This text and the next take no argument, so `path` goes unused.
        case ArchiveError::TooLarge:
            return text(Text::SizeLimit);
        case ArchiveError::Cancelled:
            return text(Text::Cancelled);
    }
    return text(Text::Damaged, {path});
}

// The result can go to hint() unchecked, since that prints nothing for an empty line.
std::u16string hintFor(ArchiveError error) {
    switch (error) {
        case ArchiveError::WrongPassword:
            return text(Text::HintWrongPassword);
        case ArchiveError::NotArchive:
            return text(Text::HintNotArchive);
        case ArchiveError::WriteFailed:
            return text(Text::HintUnwritable);
        // An error added later lands here silently, without a hint.
        default:
            return std::u16string();
    }
}

// Chosen over the other overload by the enum's type. TooLarge exists in both: here the text names
// the item, there it is SizeLimit without a path.
std::u16string messageFor(ItemProblem problem, const std::u16string& path) {
    switch (problem) {
        case ItemProblem::Unreadable:
            return text(Text::Unreadable, {path});
        case ItemProblem::NotListable:
            return text(Text::NotListable, {path});
        case ItemProblem::SpecialFile:
            return text(Text::SpecialFile, {path});
        case ItemProblem::TooLarge:
            return text(Text::TooLarge, {path});
        case ItemProblem::InvalidName:
            return text(Text::InvalidName, {path});
        case ItemProblem::RepeatedFolder:
            return text(Text::RepeatedFolder, {path});
        case ItemProblem::LinkOutside:
            return text(Text::LinkOutside, {path});
        case ItemProblem::DuplicateName:
            return text(Text::DuplicateName, {path});
        case ItemProblem::ChangedWhileRead:
            return text(Text::ChangedWhileRead, {path});
        case ItemProblem::NotRestorableHere:
            return text(Text::NotRestorableOnWindows, {path});
        case ItemProblem::TimeClamped:
            return text(Text::TimeClamped, {path});
    }
    return text(Text::Unreadable, {path});
}

}  // namespace otf::cli
