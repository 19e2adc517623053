// The Zone.Identifier calls against the system itself: on Windows a file
// takes a mark and gives it back, its bytes untouched; elsewhere a file has
// none and cannot be given one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/text.h"
#include "platform/zone.h"

namespace {

namespace fs = std::filesystem;

TEST(Zone, WrittenAndReadBackThroughTheSystem) {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("vallix-zone-" + std::to_string(random()));
    fs::create_directories(folder);
    const fs::path file = folder / "report.docx";
    std::ofstream(file, std::ios::binary) << "bytes";
    const std::u16string path = otf::fromNativePath(file);
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://h.example/r\r\n";

    EXPECT_EQ(otf::readZoneIdentifier(path), "");
#ifdef _WIN32
    EXPECT_TRUE(otf::writeZoneIdentifier(path, mark));
    EXPECT_EQ(otf::readZoneIdentifier(path), mark);
    // A second mark replaces the first whole.
    EXPECT_TRUE(otf::writeZoneIdentifier(path, "[ZoneTransfer]\r\nZoneId=4\r\n"));
    EXPECT_EQ(otf::readZoneIdentifier(path), "[ZoneTransfer]\r\nZoneId=4\r\n");
#else
    EXPECT_FALSE(otf::writeZoneIdentifier(path, mark));
    EXPECT_EQ(otf::readZoneIdentifier(path), "");
#endif
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
    in.close();
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
