// The zone an archive came from, given to every file restored from it: a
// document from the internet keeps Windows' "Mark of the Web", so Office
// still opens it in protected view (platform/zone.h). Without it, unpacking
// would launder the mark, which is why companies ask archivers to keep it.
#pragma once

#include <string>

#include "archive/extraction.h"

namespace otf {

class ZoneMark {
  public:
    ZoneMark() = default;
    // The mark of the file at `path` (an archive, or the running
    // self-extracting file); none when it has no zone.
    static ZoneMark of(const std::u16string& path);
    // The lines a restored file gets from a Zone.Identifier text: the
    // [ZoneTransfer] section's ZoneId and, as the text had them, its
    // ReferrerUrl and HostUrl; empty without a ZoneId.
    static std::string restoredText(const std::string& zoneIdentifier);

    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }
    // Gives the mark to the file at `nativePath` when there is one; a file
    // that cannot take it keeps its bytes.
    void giveTo(const std::u16string& nativePath) const;

  private:
    std::string text_;
};

// Answers as `inner` does and marks every file restored through it.
class ZoneMarkingResolver : public OutputPathResolver {
  public:
    ZoneMarkingResolver(OutputPathResolver& inner, ZoneMark mark)
        : inner_(inner), mark_(std::move(mark)) {}
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override {
        return inner_.resolveOutputPath(target, moreThanOneEntry);
    }
    bool mayReplace() const override { return inner_.mayReplace(); }
    std::u16string resolveRestorePath(const std::u16string& target, bool moreThanOneEntry,
                                      TargetFound found) override {
        return inner_.resolveRestorePath(target, moreThanOneEntry, found);
    }
    bool wantsFreeName() const override { return inner_.wantsFreeName(); }
    void savedAs(const std::u16string& target, const std::u16string& written) override {
        inner_.savedAs(target, written);
    }
    void fileRestored(const std::u16string& nativePath) override {
        mark_.giveTo(nativePath);
        inner_.fileRestored(nativePath);
    }

  private:
    OutputPathResolver& inner_;
    ZoneMark mark_;
};

}  // namespace otf
