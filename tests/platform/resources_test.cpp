// Program resources: added to a program file, kept across updates, read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/module_path.h"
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
