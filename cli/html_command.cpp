// vallix html: a self-opening page, the archive (of items, or one as it is)
// inside a copy of the browser page. The page's template is found at run time:
// --page, $VALLIX_PAGE, then where the packages and the build put it.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive/encryption.h"
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/terminal_overwrite.h"
#include "platform/console.h"
#include "platform/filesystem.h"
#include "platform/module_path.h"
#include "platform/payload.h"
#include "platform/staged_file.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf::cli {
namespace {

// The template's size at most: the page is one file under 650 KB.
constexpr std::int64_t kMaxTemplateBytes = 4 << 20;
// Archive bytes encoded per write: a multiple of 3, so no padding inside.
constexpr std::size_t kEncodeBlock = 3 << 16;

// The places the template is looked for, in order: beside the program (the
// Windows zip and installer), then, outside Windows, the shared folder of its
// prefix (the .deb's /usr/share/vallix) and the page's build folder beside the
// native one.
std::vector<std::u16string> templatePlaces(const Options& options) {
    if (!options.page.empty()) return {absolutePath(options.page)};
    if (const std::optional<std::u16string> given = environmentVariable(u"VALLIX_PAGE")) {
        if (!given->empty()) return {*given};
    }
    const FilePath program(modulePath());
    const std::u16string bin = program.parent();
    const std::u16string prefix = FilePath(bin).parent();
    const std::u16string top = FilePath(prefix).parent();
    const char16_t sep = nativeSeparator();
    std::u16string s(1, sep);
    if (!shippedFilesAboveProgram()) return {bin + s + u"vallix.html"};
    return {bin + s + u"vallix.html", prefix + s + u"share" + s + u"vallix" + s + u"vallix.html",
            top + s + u"wasm" + s + u"web" + s + u"vallix.html"};
}

struct PageTemplate {
    std::string before;  // up to and with the anchor
    std::string after;
};

// The template split at its anchor; nothing after saying why.
std::optional<PageTemplate> loadTemplate(const Options& options) {
    const std::vector<std::u16string> places = templatePlaces(options);
    std::u16string looked;
    for (const std::u16string& place : places) {
        if (!looked.empty()) looked += u", ";
        looked += place;
        FilePath file(place);
        if (!file.exists() || file.isFolder()) continue;
        std::ifstream in(toNativePath(place), std::ios::binary);
        std::string page;
        if (in && file.size64() <= kMaxTemplateBytes) {
            page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::size_t anchor = page.find(kPageArchiveAnchor);
        // One anchor, and no archive in it already.
        if (in.bad() || anchor == std::string::npos ||
            page.find(kPageArchiveAnchor, anchor + 1) != std::string::npos ||
            page.find(kPageArchiveTag) != std::string::npos) {
            complain(text(Text::NotPageTemplate, {place}));
            return std::nullopt;
        }
        const std::size_t cut = anchor + std::char_traits<char>::length(kPageArchiveAnchor);
        return PageTemplate{page.substr(0, cut), page.substr(cut)};
    }
    complain(text(Text::NoPageTemplate, {looked}));
    hint(Text::HintPageTemplate);
    return std::nullopt;
}

// `text` fit for an attribute value in double quotes.
std::string attributeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// The page beside the first item: its name without the text after the last
// dot, then ".html" (docs.vxar -> docs.html), as a self-extracting file is named.
std::u16string proposedPage(const std::u16string& first, const Options& options) {
    if (!options.output.empty()) return absolutePath(options.output);
    FilePath item(first);
    std::u16string base = item.name();
    const std::u16string::size_type dot = base.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) base.erase(dot);
    return item.parent() + nativeSeparator() + base + u".html";
}

// A temporary archive that is removed with this object.
struct TempArchive {
    std::u16string reserved;  // the unique name, held while the archive is beside it
    std::u16string path;
    ~TempArchive() {
        if (!path.empty()) deleteFile(path);
        if (!reserved.empty()) deleteFile(reserved);
    }
};

// Writes the page: the template around the archive's element. False when
// the archive cannot be read or the page written; `cancelled` for Ctrl-C.
bool writePage(const PageTemplate& page, const std::u16string& archive, std::int64_t size,
               const std::u16string& name, const std::u16string& target, ProgressMeter& meter,
               bool& cancelled) {
    std::ifstream in(toNativePath(archive), std::ios::binary);
    StagedFile staged(target);
    if (!in || !staged.isOpen()) return false;
    std::ostream& out = staged.stream();
    out << page.before << kPageArchiveTag << " id=\"vallix-archive\" data-name=\""
        << attributeText(toUtf8(name)) << "\" data-size=\"" << size << "\">";
    meter.beginJob(size);
    std::vector<char> block(kEncodeBlock);
    std::int64_t written = 0;
    while (written < size) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        out << toBase64(reinterpret_cast<const unsigned char*>(block.data()), n);
        written += static_cast<std::int64_t>(n);
        if (!meter.advance(static_cast<std::int64_t>(n))) {
            cancelled = true;
            return false;
        }
    }
    if (written != size || in.bad()) return false;
    out << "</script>" << page.after;
    return staged.closeStream() && meter.keepGoing() && staged.commit();
}

}  // namespace

ExitStatus htmlCommand(const Options& options) {
    const auto items = existingItems(options.items);
    if (!items) return ExitStatus::Usage;
    const bool givenArchive = isArchivePath(items->front()) && !FilePath(items->front()).isFolder();
    if (givenArchive && items->size() > 1) {
        complain(text(Text::SfxItemsOption));
        hint(Text::HintSfxItems);
        return ExitStatus::Usage;
    }
    const std::optional<PageTemplate> page = loadTemplate(options);
    if (!page) return ExitStatus::Usage;
    // An archive given goes in as it is, over the limit refused at once.
    if (givenArchive && FilePath(items->front()).size64() > kMaxPageArchiveBytes) {
        complain(text(Text::PageTooLarge,
                      {formatBytes(static_cast<double>(FilePath(items->front()).size64())),
                       formatBytes(static_cast<double>(kMaxPageArchiveBytes))}));
        hint(Text::HintPageTooLarge);
        return ExitStatus::Usage;
    }
    ExitStatus status = ExitStatus::Ok;
    std::optional<SecretText> password = SecretText();
    if (!givenArchive) password = PasswordSource(options).obtainNew(status);
    if (!password) return status;

    ProgressMeter meter(showBar(options), options.verbose);
    TerminalAsker asker(&meter);
    OverwriteResolver resolver(overwriteMode(options.overwrite), &asker);
    const std::u16string target =
        resolver.resolveOutputPath(proposedPage(items->front(), options), false);
    if (target.empty()) return reportResolver(resolver, options);

    std::u16string archive = items->front();
    std::u16string name = FilePath(archive).name();
    TempArchive temp;
    bool partly = false;
    if (!givenArchive) {
        name = FilePath(makeArchivePath(items->front())).name();
        temp.reserved = makeTempFileName();
        if (temp.reserved.empty()) {
            complain(text(Text::PageFailed));
            return ExitStatus::Incomplete;
        }
        temp.path = temp.reserved + u".vxar";
        const EncryptionResult result =
            encryptItems(temp.path, *password, *items, &meter, options.followLinks);
        meter.clearLine();
        if (result.error == ArchiveError::Cancelled) {
            say(text(Text::Cancelled));
            return ExitStatus::Cancelled;
        }
        if (result.error == ArchiveError::TooLarge) {
            complain(text(Text::ArchiveTooLarge,
                          {formatBytes(static_cast<double>(result.sourceBytes))}));
            return ExitStatus::Usage;
        }
        if (!result.written) {
            complain(text(Text::PageFailed));
            return ExitStatus::Incomplete;
        }
        partly = result.itemsFailed || result.skippedNames;
        archive = temp.path;
    }
    const std::int64_t size = FilePath(archive).size64();
    if (size > kMaxPageArchiveBytes) {
        complain(
            text(Text::PageTooLarge, {formatBytes(static_cast<double>(size)),
                                      formatBytes(static_cast<double>(kMaxPageArchiveBytes))}));
        hint(Text::HintPageTooLarge);
        return ExitStatus::Usage;
    }
    bool cancelled = false;
    const bool written = writePage(*page, archive, size, name, target, meter, cancelled);
    meter.clearLine();
    if (cancelled) {
        say(text(Text::Cancelled));
        return ExitStatus::Cancelled;
    }
    if (!written) {
        complain(text(Text::PageFailed));
        return ExitStatus::Incomplete;
    }
    // Said even with -q when items were left out: the page is not all that was asked for.
    if (partly) {
        say(text(Text::PageWrittenPartly, {target}));
        return ExitStatus::Incomplete;
    }
    if (!options.quiet) say(text(Text::PageWritten, {target}));
    return ExitStatus::Ok;
}

}  // namespace otf::cli
