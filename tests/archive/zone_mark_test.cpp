// Windows' mark of the web handed from an archive to the files restored from
// it, through the platform's stream calls replaced by a map (the same calls
// reach NTFS streams in the Windows build).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "archive/file_path.h"
#include "archive/zone_mark.h"
#include "platform/text.h"
#include "platform/zone.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

using namespace otf::test;

namespace {

const std::string kDownloaded =
    "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://mail.example.com/inbox\r\n"
    "HostUrl=https://files.example.com/report.vxar\r\n";

TEST(ZoneMark, RestoredTextKeepsTheZoneAndItsUrls) {
    struct Case {
        const char* what;
        std::string identifier;
        std::string restored;
    };
    const Case cases[] = {
        {"as a browser writes it", kDownloaded, kDownloaded},
        {"a zone alone", "[ZoneTransfer]\r\nZoneId=4\r\n", "[ZoneTransfer]\r\nZoneId=4\r\n"},
        {"other lines and sections left behind, the order kept",
         "[Other]\r\nZoneId=1\r\n[ZoneTransfer]\r\nHostUrl=https://h/"
         "\r\nLastWriterPackageFamilyName="
         "x\r\nZoneId=3\r\nReferrerUrl=https://r/\r\n",
         "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://h/\r\nReferrerUrl=https://r/\r\n"},
        {"line feeds alone, any case", "[zonetransfer]\nzoneid=3\nhosturl=https://h/\n",
         "[ZoneTransfer]\r\nzoneid=3\r\nhosturl=https://h/\r\n"},
        {"no zone", "[ZoneTransfer]\r\nHostUrl=https://h/\r\n", ""},
        {"a zone that is no number", "[ZoneTransfer]\r\nZoneId=3; rm\r\n", ""},
        {"no stream", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(otf::ZoneMark::restoredText(c.identifier), c.restored) << c.what;
    }
}

// The system's streams, as a map from native path to text.
class FakeZoneStreams {
  public:
    FakeZoneStreams() {
        otf::replaceZoneStreamsForTests(
            {[this](const std::u16string& path) {
                 const std::lock_guard<std::mutex> guard(lock_);
                 const auto found = streams_.find(path);
                 return found == streams_.end() ? std::string() : found->second;
             },
             [this](const std::u16string& path, const std::string& text) {
                 const std::lock_guard<std::mutex> guard(lock_);
                 streams_[path] = text;
                 return true;
             }});
    }
    ~FakeZoneStreams() { otf::replaceZoneStreamsForTests({}); }
    void set(const std::u16string& path, const std::string& text) {
        streams_[otf::FilePath(path).nativeName()] = text;
    }
    // The marks written, by path below the folder `root` ("/" form); the
    // folder is known by its name, which no other path holds, whatever form
    // the system gave the path in.
    std::map<std::u16string, std::string> below(const std::u16string& root) const {
        const std::u16string name = otf::FilePath(root).name();
        std::map<std::u16string, std::string> found;
        for (const auto& [path, text] : streams_) {
            const std::u16string slashes = otf::FilePath::toSlashes(path);
            const std::size_t at = slashes.find(u"/" + name + u"/");
            if (at != std::u16string::npos) found[slashes.substr(at + name.size() + 2)] = text;
        }
        return found;
    }
    // Every mark written, for a failure's message.
    std::string written() const {
        std::string all;
        for (const auto& [path, text] : streams_) all += otf::toUtf8(path) + "\n";
        return all;
    }

  private:
    std::mutex lock_;
    std::map<std::u16string, std::string> streams_;
};

// Every file restored from a marked archive gets its zone, folders none; an
// archive without a mark, or a run told not to mark, marks nothing.
TEST(ZoneMark, EveryRestoredFileGetsTheArchivesZone) {
    TempDir dir;
    writeText(dir / u"src/a.txt", "a");
    writeText(dir / u"src/docs/b.txt", "b");
    ASSERT_TRUE(writeArchive(native(dir / u"x.vxar"), kPassword,
                             {native(dir / u"src/a.txt"), native(dir / u"src/docs")}));
    struct Case {
        const char* what;
        std::string archiveZone;
        bool marking;
        std::map<std::u16string, std::string> expected;
    };
    const Case cases[] = {
        {"marked", kDownloaded, true, {{u"a.txt", kDownloaded}, {u"docs/b.txt", kDownloaded}}},
        {"not marked", "", true, {}},
        {"marking turned off", kDownloaded, false, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeZoneStreams streams;
        if (!c.archiveZone.empty()) streams.set(dir / u"x.vxar", c.archiveZone);
        const std::u16string out = dir / (u"out" + otf::fromUtf8(std::to_string(run++)));
        ASSERT_TRUE(otf::FilePath(out).makeFolders());
        std::ifstream input(native(dir / u"x.vxar"), std::ios::binary);
        ScriptedResolver inner;
        otf::ZoneMarkingResolver resolver(
            inner, c.marking ? otf::ZoneMark::of(dir / u"x.vxar") : otf::ZoneMark());
        const otf::ExtractionResult result = otf::extractArchive(input, kPassword, out, resolver);
        EXPECT_EQ(result.outcome, otf::Outcome::Extracted);
        EXPECT_EQ(streams.below(out), c.expected) << streams.written();
        EXPECT_EQ(readText(out + u"/docs/b.txt"), "b");
    }
}

}  // namespace
