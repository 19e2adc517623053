// The self-extracting builder: chunking at its limits, the output's place
// and name, what a failure leaves, and the output run back through the
// decryptor's own payload reading and extraction.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "archive/file_path.h"
#include "archive/job_progress.h"
#include "decryptor/decryptor.h"
#include "platform/filesystem.h"
#include "platform/module_path.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "selfextract/self_extract_builder.h"
#include "selfextract/sfx_stub.h"
#include "tests/support/archives.h"

namespace otf {
namespace {

using namespace otf::test;

constexpr char16_t kPassword[] = u"秘密pass";

// Stands in for the user: answers are set before a run, and what the builder asks or says is kept
// in vectors for the test to compare. Tests that build repeatedly assign a fresh FakeHost so that
// nothing recorded earlier counts.
class FakeHost : public SelfExtractHost {
  public:
    bool passwordAnswer = true;
    std::deque<std::u16string> resolveAnswers;  // empty: the proposal itself
    std::vector<std::u16string> reports, errors, proposals;
    int passwordAsks = 0;

    bool askPassword() override {
        ++passwordAsks;
        return passwordAnswer;
    }
    // The same password that the tests use to open the outputs, so a payload packed through the
    // host can be read back.
    SecretText rememberedPassword() const override { return SecretText(kPassword); }
    std::u16string resolveOutputPath(const std::u16string& path, bool offerApplyToAll) override {
        // A drop makes one output, so the question about its path must not offer to apply the
        // answer to others.
        EXPECT_FALSE(offerApplyToAll);
        proposals.push_back(path);
        // Answers are used up from the front, one for each question. An empty string in the queue
        // is an answer of its own, a skipped output, and differs from an empty queue, which
        // accepts the proposal.
        if (resolveAnswers.empty()) return path;
        std::u16string a = resolveAnswers.front();
        resolveAnswers.pop_front();
        return a;
    }
    void report(const std::u16string& message) override { reports.push_back(message); }
    void showBuildError(const std::u16string& message) override { errors.push_back(message); }
};

// Scripted dialogs of the decryptor for running an output headless.
class PasswordOnly : public DecryptorDialogs {
  public:
    std::u16string password;
    std::vector<std::u16string> messages;
    bool askPassword(std::u16string& p) override {
        p = password;
        return true;
    }
    OverwriteAnswer askOverwrite(const std::u16string&, bool) override {
        // The run unpacks into a fresh folder, so a question about overwriting means that
        // something was written where it should not be.
        ADD_FAILURE() << "unexpected overwrite question";
        return {};
    }
    std::u16string browseForFolder(const std::u16string&) override { return {}; }
    std::u16string askSaveFileName(const std::u16string&) override { return {}; }
    void showMessage(const std::u16string& text) override { messages.push_back(text); }
    void runJob(BackgroundJob& job) override { runWithoutWindow(job); }
};

// What the tests compare of one payload resource. A numeric name is recorded as "#", which cannot
// equal the decimal text names expected of chunks.
struct Chunk {
    std::u16string name;
    std::uint16_t language;
    std::size_t size;
};

std::vector<Chunk> chunksOf(const fs::path& program) {
    std::vector<Chunk> chunks;
    ResourceModule module = ResourceModule::file(u16(program));
    for (const ResourceInfo& r : module.list())
        if (!r.type.isId() && r.type.text() == u"DATA")
            chunks.push_back({r.name.isId() ? u"#" : r.name.text(), r.language, r.size});
    // Puts the chunks in payload order whatever order the module lists them in. Names compare as
    // text, which agrees with the numbers only while they have one digit: "10" would come before
    // "2". The cases here stop at seven chunks, "0" to "6".
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.name < b.name; });
    return chunks;
}

// Joins the chunks through unpackPayload, the decryptor's own reading, so an equal result shows
// that builder and decryptor agree on order and boundaries. The string stream keeps zero bytes, as
// the length is carried apart from the content.
std::vector<unsigned char> payloadOf(const fs::path& program) {
    ResourceModule module = ResourceModule::file(u16(program));
    std::ostringstream out;
    unpackPayload(module, out);
    std::string s = out.str();
    return {s.begin(), s.end()};
}

class Builder : public ::testing::Test {
  protected:
    // The decryptor keeps state outside its objects. Resetting it first keeps one test's run from
    // reaching into the next.
    void SetUp() override { decryptorState = DecryptorState{}; }

    fs::path out(const std::string& base) {
        return scratch_.root() / (base + toUtf8(selfExtractSuffix()));
    }
    // Builds from one dropped archive file holding `payload` (used unchanged).
    // `tooLarge` tells whether it was refused for its size.
    bool buildFromArchive(const std::vector<unsigned char>& payload, const fs::path& output,
                          ChunkLimits limits, bool* tooLarge = nullptr) {
        fs::path archive = scratch_.root() / "x.vxar";
        writeBytes(archive, payload);
        SelfExtractBuilder builder(host_, stub_, kPassword, limits);
        builder.outputPath = u16(output);
        const SelfExtractResult result = builder.build({u16(archive)});
        if (tooLarge != nullptr) *tooLarge = result.error == ArchiveError::TooLarge;
        return result.written;
    }
    // Nothing but the expected files beside the output: no staging file.
    std::vector<std::string> folderNames() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch_.root()))
            names.push_back(e.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Scratch scratch_;
    FakeHost host_;
    ResourceModule stub_ = ResourceModule::running();
};

TEST_F(Builder, TheStubIsEmbedded) {
    ResourceData stub;
    // ASSERT, since without a loaded stub the size below would say nothing.
    ASSERT_TRUE(stub_.load(u"EXE", kStubId, stub)) << "vallix_win as \"EXE\" 102";
    EXPECT_GT(stub.size(), 10'000u);
}

// Limits scaled down: blocks of 7 bytes, chunks of at most 100, so a full
// chunk holds 14 blocks (98 bytes) and the last may take a short block up to
// 100; the most accepted is 6 * 98 + 100 = 688 bytes.
TEST_F(Builder, ChunkingAtTheLimits) {
    const ChunkLimits small{100, 7, 7};
    EXPECT_EQ(small.payloadBytes(), 688);
    struct Case {
        std::size_t payload;
        std::vector<std::size_t> chunks;  // empty: refused
    };
    const Case cases[] = {
        {1, {1}},
        {100, {100}},
        {101, {98, 3}},
        {98 * 2 + 100, {98, 98, 100}},
        {688, {98, 98, 98, 98, 98, 98, 100}},
        {689, {}},
        {5000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        host_ = FakeHost{};
        const fs::path output = out("x");
        fs::remove(output);
        const auto payload = randomBytes(c.payload, static_cast<unsigned>(c.payload));
        bool tooLarge = false;
        const bool built = buildFromArchive(payload, output, small, &tooLarge);
        EXPECT_EQ(built, !c.chunks.empty());
        EXPECT_EQ(tooLarge, c.chunks.empty()) << "refused for its size, before the copy";
        if (c.chunks.empty()) {
            EXPECT_TRUE(host_.errors.empty());
            EXPECT_FALSE(fs::exists(output));
        } else {
            EXPECT_TRUE(host_.errors.empty());
            std::vector<Chunk> chunks = chunksOf(output);
            ASSERT_EQ(chunks.size(), c.chunks.size());
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                EXPECT_EQ(chunks[i].name, fromUtf8(std::to_string(i)));
                EXPECT_EQ(chunks[i].language, 1041);
                EXPECT_EQ(chunks[i].size, c.chunks[i]);
            }
            EXPECT_EQ(payloadOf(output), payload);
        }
        EXPECT_EQ(folderNames().size(), built ? 3u : 2u) << "x.vxar, tmp and the output only";
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }
}

// The real limits: 104,857,600 bytes per chunk from 65,535-byte blocks.
TEST_F(Builder, ChunkingAtTheRealSizes) {
    const ChunkLimits real;
    EXPECT_EQ(real.payloadBytes(), 733'993'600);
    const std::size_t full = 1600 * 65'535;  // 104,856,000
    struct Case {
        std::size_t payload;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {104'857'600, {104'857'600}},
        {104'857'601, {full, 1601}},
        {733'993'600, {full, full, full, full, full, full, 104'857'600}},
        {733'993'601, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        host_ = FakeHost{};
        const fs::path output = out("big");
        fs::remove(output);
        std::vector<unsigned char> payload(c.payload);
        for (std::size_t i = 0; i < payload.size(); i += 4096)
            payload[i] = static_cast<unsigned char>(i >> 12);
        payload.back() = 0xA5;
        bool tooLarge = false;
        EXPECT_EQ(buildFromArchive(payload, output, real, &tooLarge), !c.chunks.empty());
        EXPECT_EQ(tooLarge, c.chunks.empty());
        if (c.chunks.empty()) {
            EXPECT_TRUE(host_.errors.empty());
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        std::vector<Chunk> chunks = chunksOf(output);
        ASSERT_EQ(chunks.size(), c.chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].size, c.chunks[i]);
        EXPECT_TRUE(payloadOf(output) == payload);
        fs::remove(output);
    }
}

// The proposal drops what follows the last dot and adds the platform's suffix: "archive.tar.gz"
// gives "archive.tar". Folders are treated likewise, so "my.data" becomes "my". Only the two
// folders exist on disk; the other names show that the proposal does not need the item to be
// there.
TEST_F(Builder, ProposedNames) {
    fs::create_directories(scratch_.root() / "photos");
    fs::create_directories(scratch_.root() / "my.data");
    const std::string suffix = toUtf8(selfExtractSuffix());
    const std::pair<const char*, std::string> cases[] = {
        {"report.txt", "report"},
        {"photos", "photos"},
        {"my.data", "my"},
        {"secret.vxar", "secret"},
        {"archive.tar.gz", "archive.tar"},
        {"noext", "noext"},
    };
    for (const auto& [dropped, base] : cases) {
        // A new builder for each case, because a builder keeps its first proposal: the second call
        // below passes an unrelated path and still gets the same answer.
        SelfExtractBuilder builder(host_, stub_, kPassword);
        const std::u16string proposal = builder.proposeOutputPath(u16(scratch_.root() / dropped));
        EXPECT_EQ(proposal, FilePath(u16(scratch_.root() / (base + suffix))).nativeName())
            << dropped;
        EXPECT_EQ(builder.proposeOutputPath(u"/elsewhere/other.txt"), proposal) << "kept once set";
    }
#ifdef _WIN32
    EXPECT_EQ(suffix, ".exe");
#else
    EXPECT_EQ(suffix, ".run");
#endif
}

// A failed build never leaves a bare stub and never destroys what was there.
TEST_F(Builder, FailureKeepsTheOldFileAndLeavesNothingElse) {
    const fs::path output = out("x");
    writeBytes(output, {'o', 'l', 'd'});
    const ChunkLimits small{100, 7, 7};
    EXPECT_EQ(small.payloadBytes(), 688);
    struct Case {
        const char* what;
        std::function<bool()> build;
    };
    // Names no entry can carry: refused items are left out of a new payload.
    const fs::path src = scratch_.root() / "src";
    fs::create_directories(src);
    const fs::path longName = src / std::string(128, 'n');  // one code unit over the limit
    writeBytes(longName, randomBytes(10));
    const auto buildFrom = [&](const std::vector<fs::path>& dropped) {
        SelfExtractBuilder builder(host_, stub_, kPassword, small);
        builder.outputPath = u16(output);
        std::vector<std::u16string> paths;
        for (const fs::path& p : dropped) paths.push_back(u16(p));
        const SelfExtractResult result = builder.build(paths);
        return std::make_pair(result.written, result.skippedNames);
    };
    std::vector<Case> cases = {
        {"payload over the limit",
         [&] { return buildFromArchive(randomBytes(689), output, small); }},
        {"dropped item missing",
         [&] { return buildFrom({scratch_.root() / "missing.txt"}).first; }},
        {"a failed add stops the rest",
         [&] {
             const auto [built, skipped] = buildFrom({scratch_.root() / "missing.txt", longName});
             EXPECT_FALSE(skipped) << "the item after the failed one was attempted";
             return built;
         }},
        // Nothing stored: the recipient would get "復号化に失敗しました。".
        {"the only item's name is too long", [&] { return buildFrom({longName}).first; }},
        // The error box, then a failure like any other: the build returns.
        {"memory runs out while attaching",
         [&] {
             writeBytes(scratch_.root() / "a.txt", randomBytes(10));
             SelfExtractBuilder builder(host_, stub_, kPassword, small);
             builder.outputPath = u16(output);
             builder.chunkErrorForTests = [](long) { return kErrorNotEnoughMemory; };
             host_.errors.clear();
             const bool built = builder.build({u16(scratch_.root() / "a.txt")}).written;
             EXPECT_EQ(host_.errors, std::vector<std::u16string>{kOutOfMemoryMessage});
             return built;
         }},
        {"no stub in the module",
         [&] {
             writeBytes(scratch_.root() / "a.txt", randomBytes(10));
             ResourceModule noStub = ResourceModule::file(u16(scratch_.root() / "a.txt"));
             SelfExtractBuilder builder(host_, noStub, kPassword, small);
             builder.outputPath = u16(output);
             return builder.build({u16(scratch_.root() / "a.txt")}).written;
         }},
    };
#ifndef _WIN32
    // A name a Windows reader refuses; only POSIX can make such a file.
    writeBytes(src / "a:b.txt", randomBytes(10));
    cases.push_back(
        {"the only item's name has a colon", [&] { return buildFrom({src / "a:b.txt"}).first; }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.build());
        EXPECT_EQ(readBytes(output), (std::vector<unsigned char>{'o', 'l', 'd'}));
        for (const auto& name : folderNames())
            EXPECT_TRUE(name == "tmp" || name == "x.vxar" || name == "a.txt" || name == "src" ||
                        name == output.filename().u8string())
                << name;
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }
    // Success replaces it.
    EXPECT_TRUE(buildFromArchive(randomBytes(50), output, small));
    EXPECT_EQ(payloadOf(output), randomBytes(50));
#ifndef _WIN32
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
#endif
}

// The whole drop: password, proposal, build, message, and the output
// restoring the dropped files through the decryptor's own run.
TEST_F(Builder, DropBuildsAnOutputThatRestoresTheFiles) {
    const fs::path src = scratch_.root() / "src";
    fs::create_directories(src / "photos");
    writeBytes(src / "report.txt", randomBytes(100'000, 3));
    writeBytes(src / "photos" / fs::u8path("写真.jpg"), randomBytes(4321, 4));
    setModifiedTime(src / "report.txt", 1'600'000'000);

    createSelfExtractor(host_, stub_, {u16(src / "report.txt"), u16(src / "photos")});
    const fs::path output = src / ("report" + toUtf8(selfExtractSuffix()));
    ASSERT_EQ(host_.proposals, std::vector<std::u16string>{FilePath(u16(output)).nativeName()});
    EXPECT_EQ(host_.reports, std::vector<std::u16string>{kSelfExtractDone});
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
    ASSERT_TRUE(fs::exists(output));
    // The output carries the stub's program and the chunk.
    ASSERT_EQ(chunksOf(output).size(), 1u);
    ResourceData stub;
    ASSERT_TRUE(stub_.load(u"EXE", kStubId, stub));
    const auto outBytes = readBytes(output);
#ifndef _WIN32
    EXPECT_TRUE(std::equal(stub.data(), stub.data() + stub.size(), outBytes.begin()))
        << "the stub's bytes come first, unchanged";
#else
    // Listed through the system's resource enumeration: the stub's own
    // resources stay beside the chunk.
    std::vector<std::string> listed;
    for (const ResourceInfo& r : ResourceModule::file(u16(output)).list())
        listed.push_back((r.type.isId() ? std::to_string(r.type.id()) : toUtf8(r.type.text())) +
                         "/" +
                         (r.name.isId() ? std::to_string(r.name.id()) : toUtf8(r.name.text())) +
                         "/" + std::to_string(r.language));
    std::sort(listed.begin(), listed.end());
    // Icon group, VERSIONINFO, manifest, icon, dialogs 102 to 104 in both
    // languages, the payload.
    const std::vector<std::string> expected = {
        "14/101/1041", "16/1/0",     "24/1/0",     "3/1/1041",   "5/102/1033", "5/102/1041",
        "5/103/1033",  "5/103/1041", "5/104/1033", "5/104/1041", "DATA/0/1041"};
    EXPECT_EQ(listed, expected);
#endif

    // Run it as vallix_win would, from another folder.
    const fs::path there = scratch_.root() / "there";
    fs::create_directories(there);
    const fs::path moved = there / output.filename();
    fs::rename(output, moved);
    PasswordOnly dialogs;
    dialogs.password = kPassword;
    ResourceModule self = ResourceModule::file(u16(moved));
    runDecryptor(dialogs, self, u16(moved));
    EXPECT_EQ(dialogs.messages, std::vector<std::u16string>{kDecrypted});
    EXPECT_EQ(readBytes(there / "report.txt"), randomBytes(100'000, 3));
    EXPECT_EQ(readBytes(there / "photos" / fs::u8path("写真.jpg")), randomBytes(4321, 4));
    EXPECT_EQ(modifiedTime(there / "report.txt"), 1'600'000'000);
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

// A stub file is taken only when it is a stub of this build for its target:
// the system's program format, the stub's mark of this version and build
// values, and no payload yet.
TEST_F(Builder, StubFilesAreChecked) {
    ResourceData embedded;
    ASSERT_TRUE(stub_.load(u"EXE", kStubId, embedded));
    const std::vector<unsigned char> real(embedded.data(), embedded.data() + embedded.size());
    const SfxTarget here = hostTarget();
    const SfxTarget other = here == SfxTarget::Windows ? SfxTarget::Linux : SfxTarget::Windows;
    std::vector<unsigned char> otherVersion = real;
    const std::string mark = stubMark();
    const auto at = std::search(otherVersion.begin(), otherVersion.end(), mark.begin(), mark.end());
    ASSERT_NE(at, otherVersion.end()) << "the stub carries its mark";
    *(at + static_cast<std::ptrdiff_t>(mark.size()) - 1) ^= 1;
    // An output of this build: the stub with its payload.
    writeBytes(scratch_.root() / "a.txt", randomBytes(10));
    SelfExtractBuilder builder(host_, stub_, kPassword);
    builder.outputPath = u16(out("made"));
    ASSERT_TRUE(builder.build({u16(scratch_.root() / "a.txt")}).written);
    struct Case {
        const char* what;
        SfxTarget target;
        std::vector<unsigned char> bytes;
        bool taken;
    };
    const Case cases[] = {
        {"this build's stub", here, real, true},
        {"for the other system", other, real, false},
        {"another version or build values", here, otherVersion, false},
        {"an output with its payload", here, readBytes(out("made")), false},
        {"cut short", here, std::vector<unsigned char>(real.begin(), real.begin() + 4096), false},
        {"no program", here, randomBytes(4096), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isStubFor(c.target, c.bytes), c.taken) << c.what;

    // A stub given for its target makes what the embedded one makes.
    const SfxStub given{here, real, StubProblem::None, {}};
    SelfExtractBuilder fromFile(host_, given, kPassword);
    fromFile.outputPath = u16(out("given"));
    ASSERT_TRUE(fromFile.build({u16(scratch_.root() / "a.txt")}).written);
    EXPECT_EQ(chunksOf(out("given")).size(), 1u);
    EXPECT_EQ(fromFile.proposeOutputPath(u"x"), u16(out("given")));
    const SfxStub otherStub{other, {}, StubProblem::None, {}};
    SelfExtractBuilder named(host_, otherStub, kPassword);
    EXPECT_EQ(toUtf8(named.proposeOutputPath(u16(scratch_.root() / "doc.txt"))),
              (scratch_.root() / ("doc" + toUtf8(sfxSuffix(other)))).u8string())
        << "named for its target";
}

#ifndef _WIN32
// A stub file someone else could swap is not used: the file and every folder
// above it writable only by their owner (root or us).
TEST(StubPlace, OnlyTheOwnerMayWrite) {
    Scratch scratch;
    const fs::path dir = scratch.root() / "lib" / "vallix";
    fs::create_directories(dir);
    const fs::path file = dir / "vallix_win.exe";
    writeBytes(file, {1});
    fs::permissions(scratch.root() / "lib", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The scratch folder's parents (/tmp, sticky and root's) count as safe.
    EXPECT_TRUE(onlyOwnerCanWrite(u16(file)));
    fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(onlyOwnerCanWrite(u16(file))) << "the file writable by others";
    fs::permissions(file, fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(scratch.root() / "lib", fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(onlyOwnerCanWrite(u16(file))) << "a folder above it writable by its group";
    EXPECT_FALSE(onlyOwnerCanWrite(u"relative/vallix_win.exe"));
}
#endif

// Items that come to more than a self-extracting file holds end the build
// before any byte is written, though each alone would fit; the drop says so,
// naming the limit.
TEST_F(Builder, RefusesItemsPastTheLimitBeforeWriting) {
    const fs::path src = scratch_.root() / "src";
    fs::create_directories(src);
    const std::int64_t each = 400'000'000;  // two come to more than 733,993,600 bytes
    std::vector<std::u16string> paths;
    for (const char* name : {"one.bin", "two.bin"}) {
        writeBytes(src / name, {});
        std::error_code error;
        fs::resize_file(src / name, static_cast<std::uintmax_t>(each), error);  // sparse
        if (error) GTEST_SKIP() << "cannot make a 400 MB file here";
        paths.push_back(u16(src / name));
    }
    const fs::path output = out("pack");
    SelfExtractBuilder builder(host_, stub_, kPassword);
    builder.outputPath = u16(output);
    JobProgress progress;
    const SelfExtractResult result = builder.build(paths, &progress);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, ArchiveError::TooLarge);
    EXPECT_EQ(result.sourceBytes, 2 * each);
    EXPECT_EQ(progress.snapshot().done, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(scratch_.strayTempFiles().empty());

    createSelfExtractor(host_, stub_, paths);
    EXPECT_EQ(host_.reports, std::vector<std::u16string>{kSelfExtractTooLarge});
    EXPECT_FALSE(fs::exists(src / ("one" + toUtf8(selfExtractSuffix()))));
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
    // The message says what the limit is, in both languages.
    for (bool english : {false, true}) {
        chooseUiLanguage(!english);
        EXPECT_NE(std::u16string(ui(kSelfExtractTooLarge)).find(u"733,993,600"),
                  std::u16string::npos);
    }
    chooseUiLanguage(true);
}

// Sources that fit but do not compress make a payload a little larger than
// themselves: the build stops as soon as it passes the limit, not after the
// pass, and leaves nothing.
TEST_F(Builder, StopsWhenThePayloadOutgrowsTheLimit) {
    const ChunkLimits limits{100'000, 100'000, 7};  // 700,000 bytes
    const fs::path src = scratch_.root() / "src";
    writeBytes(src / "noise.bin", randomBytes(699'900, 9));
    writeBytes(src / "zeros.bin", Bytes(100, 0));
    const std::vector<std::u16string> paths = {u16(src / "noise.bin"), u16(src / "zeros.bin")};
    const fs::path output = out("pack");
    SelfExtractBuilder builder(host_, stub_, kPassword, limits);
    builder.outputPath = u16(output);
    JobProgress progress;
    const SelfExtractResult result = builder.build(paths, &progress);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, ArchiveError::TooLarge);
    EXPECT_EQ(result.sourceBytes, 700'000);
    EXPECT_LT(progress.snapshot().done, 699'900) << "stopped inside the first file";
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(scratch_.strayTempFiles().empty());
}

TEST_F(Builder, DropOutcomes) {
    const fs::path src = scratch_.root() / "src";
    fs::create_directories(src);
    writeBytes(src / "b.txt", randomBytes(10, 1));
    ASSERT_TRUE(writeArchive(src / "x.vxar", u"other", {src / "b.txt"}));
    writeBytes(src / "X.VXAR", randomBytes(77, 2));

    // An archive first: its bytes are the payload, the rest is ignored.
    createSelfExtractor(host_, stub_, {u16(src / "x.vxar"), u16(src / "b.txt")});
    EXPECT_EQ(payloadOf(src / ("x" + toUtf8(selfExtractSuffix()))), readBytes(src / "x.vxar"));
    EXPECT_EQ(host_.passwordAsks, 1);

    // Upper case is no archive: packed into a new one that holds the file.
    host_ = FakeHost{};
    createSelfExtractor(host_, stub_, {u16(src / "X.VXAR")});
    const auto packed = payloadOf(src / ("X" + toUtf8(selfExtractSuffix())));
    EXPECT_NE(packed, readBytes(src / "X.VXAR"));
    EXPECT_GT(packed.size(), 77u);

    // Cancelled password or skipped output: nothing written, no message.
    for (int step = 0; step < 2; ++step) {
        host_ = FakeHost{};
        host_.passwordAnswer = step != 0;
        host_.resolveAnswers = {u""};
        createSelfExtractor(host_, stub_, {u16(src / "b.txt")});
        EXPECT_TRUE(host_.reports.empty());
        EXPECT_FALSE(fs::exists(src / ("b" + toUtf8(selfExtractSuffix()))));
    }

    // A failing add reports failure; so does a drop with nothing storable.
    const std::string longName(128, 'n');
    writeBytes(src / longName, randomBytes(5, 3));
    for (const char* dropped : {"gone.txt", longName.c_str()}) {
        SCOPED_TRACE(dropped);
        host_ = FakeHost{};
        createSelfExtractor(host_, stub_, {u16(src / dropped)});
        EXPECT_EQ(host_.reports, std::vector<std::u16string>{kSelfExtractFailed});
        EXPECT_FALSE(fs::exists(src / (longName + toUtf8(selfExtractSuffix()))));
        EXPECT_TRUE(scratch_.strayTempFiles().empty());
    }

    // Names left out with everything else stored: made, and it says so.
    fs::create_directories(src / "folder");
    writeBytes(src / "folder" / "short.txt", randomBytes(20, 5));
    writeBytes(src / "folder" / longName, randomBytes(30, 6));
    host_ = FakeHost{};
    createSelfExtractor(host_, stub_, {u16(src / "folder")});
    EXPECT_EQ(host_.reports, std::vector<std::u16string>{kSelfExtractDoneExceptInvalidNames});
    const fs::path payload = scratch_.root() / "payload.vxar";
    writeBytes(payload, payloadOf(src / ("folder" + toUtf8(selfExtractSuffix()))));
    std::ifstream in(payload, std::ios::binary);
    Archive archive(kPassword, ArchiveMode::Read);
    archive.setInput(in);
    ASSERT_TRUE(archive.open());
    std::vector<std::u16string> stored;
    while (archive.nextEntry()) stored.push_back(archive.currentEntryPath());
    EXPECT_EQ(stored, (std::vector<std::u16string>{u"folder", u"folder\\short.txt"}));
}

}  // namespace
}  // namespace otf
