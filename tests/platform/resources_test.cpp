// Program resources: added to a program file, kept across updates, read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/module_path.h"
#include "platform/payload.h"
#include "platform/resource_writer.h"
#include "platform/resources.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> bytes(std::size_t n, unsigned char seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 7);
    return v;
}

class ResourceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device device;
        dir_ = fs::temp_directory_path() / ("vallix-rsrc-" + std::to_string(device()));
        fs::create_directories(dir_);
        // A real program file: a PE on Windows, where the system checks it.
        program_ = dir_ / "program";
        fs::copy_file(toNativePath(modulePath()), program_);
        fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        original_ = readAll(program_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    bool add(const ResourceKey& type, const ResourceKey& name,
             const std::vector<unsigned char>& data, std::uint16_t language = 1041) {
        ResourceUpdate update;
        return update.begin(fromNativePath(program_)) &&
               update.update(type, name, language, data.data(), data.size()) && update.commit();
    }
    std::vector<unsigned char> load(const ResourceKey& type, const ResourceKey& name) {
        ResourceModule module = ResourceModule::file(fromNativePath(program_));
        ResourceData data;
        if (!module.load(type, name, data)) return {};
        return {data.data(), data.data() + data.size()};
    }
    bool listed(const ResourceKey& type, const ResourceKey& name, std::uint16_t language,
                std::size_t size) {
        ResourceModule module = ResourceModule::file(fromNativePath(program_));
        for (const ResourceInfo& r : module.list())
            if (r.type == type && r.name == name && r.language == language && r.size == size)
                return true;
        return false;
    }

    fs::path dir_, program_;
    std::vector<unsigned char> original_;
};

TEST_F(ResourceFile, AddedResourcesReadBackAndEarlierOnesStay) {
    const auto stub = bytes(70'000, 3), chunk0 = bytes(5000, 9), chunk1 = bytes(1, 42);
    ASSERT_TRUE(add(u"EXE", 102, stub));
    ASSERT_TRUE(add(u"DATA", u"0", chunk0));
    ASSERT_TRUE(add(u"DATA", u"1", chunk1));

    EXPECT_EQ(load(u"EXE", 102), stub);
    EXPECT_EQ(load(u"DATA", u"0"), chunk0);
    EXPECT_EQ(load(u"DATA", u"1"), chunk1);
    EXPECT_TRUE(load(u"DATA", u"2").empty());
    EXPECT_TRUE(load(u"DATA", 0).empty()) << "the string name \"0\" is not the id 0";
    EXPECT_TRUE(listed(u"EXE", 102, 1041, stub.size()));
    EXPECT_TRUE(listed(u"DATA", u"0", 1041, chunk0.size()));
    EXPECT_TRUE(listed(u"DATA", u"1", 1041, chunk1.size()));

    // Replacing one resource keeps the others.
    const auto chunk0b = bytes(300, 77);
    ASSERT_TRUE(add(u"DATA", u"0", chunk0b));
    EXPECT_EQ(load(u"DATA", u"0"), chunk0b);
    EXPECT_EQ(load(u"EXE", 102), stub);
    EXPECT_EQ(load(u"DATA", u"1"), chunk1);
}

TEST_F(ResourceFile, DiscardedOrFailedUpdateLeavesTheFileAsItWas) {
    ASSERT_TRUE(add(u"DATA", u"0", bytes(100, 1)));
    const auto before = readAll(program_);
    {
        ResourceUpdate update;
        ASSERT_TRUE(update.begin(fromNativePath(program_)));
        const auto data = bytes(10, 5);
        ASSERT_TRUE(update.update(u"DATA", u"1", 1041, data.data(), data.size()));
        update.discard();
        EXPECT_FALSE(update.commit());
    }
    {
        ResourceUpdate update;  // destroyed while pending
        ASSERT_TRUE(update.begin(fromNativePath(program_)));
        const auto data = bytes(10, 5);
        ASSERT_TRUE(update.update(u"DATA", u"2", 1041, data.data(), data.size()));
    }
    EXPECT_EQ(readAll(program_), before);
    ResourceUpdate missing;
    EXPECT_FALSE(missing.begin(fromNativePath(dir_ / "no such program")));
}

#ifndef _WIN32
// The appended table: the program's own bytes stay in front, untouched, and
// the file keeps its mode, so it still runs.
TEST_F(ResourceFile, PosixTableKeepsTheProgramAndItsMode) {
    ASSERT_TRUE(add(u"EXE", 102, bytes(1000, 1)));
    ASSERT_TRUE(add(u"DATA", u"0", bytes(2000, 2)));
    const auto after = readAll(program_);
    ASSERT_GT(after.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), after.begin()));
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(std::system(("'" + program_.string() + "' --gtest_list_tests >/dev/null").c_str()),
              0);
}

// A damaged footer or table is refused, never read outside the file.
TEST_F(ResourceFile, PosixDamagedTableIsRefused) {
    ASSERT_TRUE(add(u"DATA", u"0", bytes(64, 1)));
    const auto good = readAll(program_);
    const std::size_t n = good.size();
    struct Damage {
        const char* what;
        std::size_t at;  // from the end
        unsigned char value;
    };
    const Damage cases[] = {
        {"table offset far past the end", 16 - 7, 0x7f},
        {"table size huge", 8 - 5, 0x40},
        {"body size past the table", 24 - 6, 0x10},
    };
    for (const Damage& d : cases) {
        auto bad = good;
        bad[n - d.at - 1] = d.value;
        {
            std::ofstream out(program_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(n));
        }
        ResourceModule module = ResourceModule::file(fromNativePath(program_));
        ResourceData data;
        EXPECT_FALSE(module.load(u"DATA", u"0", data)) << d.what;
        ResourceUpdate update;
        EXPECT_FALSE(update.begin(fromNativePath(program_))) << d.what;
    }
    // Without the magic at its end a file simply has no resources.
    std::ofstream(program_, std::ios::binary | std::ios::trunc) << "plain";
    ResourceModule plain = ResourceModule::file(fromNativePath(program_));
    EXPECT_TRUE(plain.valid());
    EXPECT_TRUE(plain.list().empty());
}
#endif

// The "DATA" chunks of a file as the payload finder (and so every reader of
// a self-extracting file) sees them.
std::vector<std::vector<unsigned char>> chunksOf(const fs::path& p) {
    const std::vector<unsigned char> file = readAll(p);
    const auto size = static_cast<std::int64_t>(file.size());
    std::vector<std::vector<unsigned char>> chunks;
    for (const Segment& s : locatePayload(size, [&](std::int64_t at, void*into, int n) {
             const auto count = static_cast<int>(std::min<std::int64_t>(n, size - at));
             std::memcpy(into, file.data() + at, static_cast<std::size_t>(count));
             return count;
         })) {
        chunks.emplace_back(file.begin() + s.offset, file.begin() + s.offset + s.size);
    }
    return chunks;
}

// A PE32+ program of one section, as small as the format allows, with room
// for more section headers: what the section writer needs of a file.
std::vector<unsigned char> tinyPe() {
    std::vector<unsigned char> f(0x400, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + static_cast<std::size_t>(i)] = (v >> (8 * i)) & 0xff;
    };
    f[0] = 'M';
    f[1] = 'Z';
    put(0x3c, 0x40, 4);
    std::memcpy(&f[0x40], "PE\0\0", 4);
    put(0x44, 0x8664, 2);       // x86-64
    put(0x46, 1, 2);            // one section
    put(0x54, 240, 2);          // the optional header's size
    put(0x58, 0x20b, 2);        // PE32+
    put(0x58 + 32, 0x1000, 4);  // section alignment
    put(0x58 + 36, 0x200, 4);   // file alignment
    put(0x58 + 56, 0x2000, 4);  // image size
    put(0x58 + 60, 0x200, 4);   // headers size
    put(0x58 + 108, 16, 4);     // directories
    std::memcpy(&f[0x148], ".text", 5);
    put(0x148 + 8, 0x10, 4);
    put(0x148 + 12, 0x1000, 4);
    put(0x148 + 16, 0x200, 4);
    put(0x148 + 20, 0x200, 4);
    put(0x148 + 36, 0x60000020, 4);
    for (std::size_t i = 0x200; i < 0x210; ++i) f[i] = 0xc3;
    return f;
}

// PE resources written by our own section writer (how Linux makes Windows
// self-extracting files) read back as the readers of such files read them;
// a second update keeps the first one's resources, and the file's own bytes
// stay where they were.
TEST(PeSectionWriter, ResourcesReadBackAndEarlierOnesStay) {
    const fs::path dir =
        fs::temp_directory_path() / ("vallix-pe-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const fs::path file = dir / "tiny.exe";
    const std::vector<unsigned char> original = tinyPe();
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    const auto a = bytes(70'001, 3), b = bytes(5, 9), c = bytes(300, 77);
    auto write =
        [&](std::vector<std::pair<std::u16string, const std::vector<unsigned char>*>> all) {
            auto writer = makePeWriter();
            unsigned long error = 0;
            bool ok = writer->begin(fromNativePath(file), error);
            for (const auto& [name, data] : all)
                ok = ok && writer->update(u"DATA", name, 1041, data->data(), data->size(), error);
            return ok && writer->commit(error);
        };
    ASSERT_TRUE(write({{u"0", &a}, {u"1", &b}}));
    EXPECT_EQ(chunksOf(file), (std::vector<std::vector<unsigned char>>{a, b}));
    ASSERT_TRUE(write({{u"1", &c}, {u"2", &b}}));
    EXPECT_EQ(chunksOf(file), (std::vector<std::vector<unsigned char>>{a, c, b}));
    const auto after = readAll(file);
    EXPECT_TRUE(std::equal(original.begin() + 0x200, original.end(), after.begin() + 0x200))
        << "the sections' bytes stay";
    EXPECT_EQ(after[0x46], 3) << "a section per update";
    // Nothing a PE file is not, nor one without room for a section header.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "plain";
    unsigned long error = 0;
    EXPECT_FALSE(makePeWriter()->begin(fromNativePath(file), error));
    fs::remove_all(dir);
}

#ifdef _WIN32
// What our section writer makes, the system's own resource calls read (the
// loader of a self-extracting file made on Linux), with the resources the
// system's writer put there before.
TEST_F(ResourceFile, SectionWriterOutputLoadsThroughTheSystem) {
    const auto stub = bytes(70'000, 3), chunk = bytes(5000, 9);
    ASSERT_TRUE(add(u"EXE", 102, stub));
    auto writer = makePeWriter();
    unsigned long error = 0;
    ASSERT_TRUE(writer->begin(fromNativePath(program_), error));
    ASSERT_TRUE(writer->update(u"DATA", u"0", 1041, chunk.data(), chunk.size(), error));
    ASSERT_TRUE(writer->commit(error)) << error;
    EXPECT_EQ(load(u"DATA", u"0"), chunk);
    EXPECT_EQ(load(u"EXE", 102), stub);
    EXPECT_TRUE(listed(u"DATA", u"0", 1041, chunk.size()));
}
#endif

// The appended table written on either system: a Windows vallix makes Linux
// self-extracting files with it.
TEST_F(ResourceFile, AppendedTableIsWrittenOnEitherSystem) {
    const auto chunk0 = bytes(5000, 9), chunk1 = bytes(7, 1);
    ResourceUpdate update;
    ASSERT_TRUE(update.begin(fromNativePath(program_), ResourceFormat::Appended));
    ASSERT_TRUE(update.update(u"DATA", u"0", 1041, chunk0.data(), chunk0.size()));
    ASSERT_TRUE(update.update(u"DATA", u"1", 1041, chunk1.data(), chunk1.size()));
    ASSERT_TRUE(update.commit());
    const auto after = readAll(program_);
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), after.begin()));
    EXPECT_EQ(chunksOf(program_), (std::vector<std::vector<unsigned char>>{chunk0, chunk1}));
}

TEST(TempFile, NewEmptyFilesWithTheSharedPrefix) {
    const std::u16string a = makeTempFileName(), b = makeTempFileName();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    const fs::path pa = toNativePath(a);
    EXPECT_TRUE(fs::exists(pa));
    EXPECT_EQ(fs::file_size(pa), 0u);
    EXPECT_EQ(pa.filename().string().substr(0, 2), "vx");
#ifndef _WIN32
    EXPECT_TRUE(fs::equivalent(pa.parent_path(), fs::temp_directory_path()));
    EXPECT_EQ(fs::status(pa).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_TRUE(deleteFile(a));
    EXPECT_TRUE(deleteFile(b));
    EXPECT_FALSE(deleteFile(a));
}

TEST(ModulePath, NamesThisProgram) {
    const fs::path self = toNativePath(modulePath());
    EXPECT_TRUE(self.is_absolute());
    EXPECT_TRUE(fs::exists(self));
    EXPECT_NE(self.filename().string().find("platform_resource_tests"), std::string::npos);
}

}  // namespace
}  // namespace otf
