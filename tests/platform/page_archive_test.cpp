// The archive of a self-opening page (platform/payload.h): found only where
// the element says it is, read at any offset, its base64 as RFC 4648 has it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/payload.h"

namespace otf {
namespace {

ReadAt readerOf(const std::string& file) {
    return [&file](std::int64_t offset, void* into, int length) {
        if (offset < 0 || offset > static_cast<std::int64_t>(file.size())) return 0;
        const std::size_t n = std::min<std::size_t>(length, file.size() - offset);
        std::memcpy(into, file.data() + offset, n);
        return static_cast<int>(n);
    };
}

std::string element(const std::string& size, const std::string& text) {
    return std::string(kPageArchiveTag) +
           " id=\"vallix-archive\" data-name=\"a.vxar\" data-size=\"" + size + "\">" + text +
           "</script>";
}

std::string page(const std::string& inside) {
    return "<!DOCTYPE html>\n<body>\n" + std::string(kPageArchiveAnchor) + inside +
           "\n<script>x</script>\n</body>\n";
}

TEST(PageArchive, Base64IsRfc4648s) {
    for (const auto& [plain, encoded] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"f", "Zg=="},
             {"fo", "Zm8="},
             {"foo", "Zm9v"},
             {"foob", "Zm9vYg=="},
             {"fooba", "Zm9vYmE="},
             {"foobar", "Zm9vYmFy"},
             {std::string("\xff\xfe\x00", 3), "//4A"}}) {
        EXPECT_EQ(toBase64(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()),
                  encoded);
    }
}

// Every size from 1 to 10 bytes (each padding) and every piece of each.
TEST(PageArchive, ReadsEveryPieceOfEverySize) {
    for (std::size_t size = 1; size <= 10; ++size) {
        std::vector<unsigned char> archive(size);
        for (std::size_t i = 0; i < size; ++i)
            archive[i] = static_cast<unsigned char>(0xf7 * i + 3);
        const std::string file =
            page(element(std::to_string(size), toBase64(archive.data(), size)));
        const std::optional<PageArchive> found =
            locatePageArchive(static_cast<std::int64_t>(file.size()), readerOf(file));
        ASSERT_TRUE(found.has_value()) << size;
        EXPECT_EQ(found->size, static_cast<std::int64_t>(size));
        EXPECT_EQ(file.substr(found->text.offset + found->text.size, 9), "</script>");
        for (std::size_t from = 0; from <= size; ++from) {
            for (std::size_t length = 0; length <= size + 2; ++length) {
                std::vector<unsigned char> out(length + 1, 0xaa);
                const int n =
                    readPageArchive(*found, readerOf(file), static_cast<std::int64_t>(from),
                                    out.data(), static_cast<int>(length));
                const std::size_t expected = std::min(length, size - from);
                ASSERT_EQ(n, static_cast<int>(expected)) << size << " " << from << " " << length;
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, archive.begin() + from));
                EXPECT_EQ(out[expected], 0xaa) << "wrote past the count";
            }
        }
    }
}

// Anything but the element as written is no self-opening page.
TEST(PageArchive, RefusesWhatIsNotTheElementAsWritten) {
    const std::string abc = "YWJj";  // "abc"
    struct Case {
        const char* what;
        std::string file;
    };
    const std::string far(kPageArchiveSearch, ' ');
    for (const Case& c : std::vector<Case>{
             {"no element", page("")},
             {"text longer than its size", page(element("2", abc + "ZA=="))},
             {"text shorter than its size", page(element("4", abc))},
             {"size zero", page(element("0", ""))},
             {"no size", page(element("", abc))},
             {"size over the limit", page(element(std::to_string(kMaxPageArchiveBytes + 1), abc))},
             {"cut before its end", page(element("3", abc)).substr(0, 120)},
             {"the element beyond the search", far + page(element("3", abc))}}) {
        EXPECT_FALSE(locatePageArchive(static_cast<std::int64_t>(c.file.size()), readerOf(c.file)))
            << c.what;
    }
    const std::string good = page(element("3", abc));
    EXPECT_TRUE(locatePageArchive(static_cast<std::int64_t>(good.size()), readerOf(good)));
}

// A character outside base64, or padding before the end, is no archive byte.
TEST(PageArchive, ReadsNoByteOfTextThatIsNoBase64) {
    for (const std::string text : {"YW!j", "YQ==YWJj", "YW\nj"}) {
        const std::string size = text.size() == 8 ? "6" : "3";
        const std::string file = page(element(size, text));
        const std::optional<PageArchive> found =
            locatePageArchive(static_cast<std::int64_t>(file.size()), readerOf(file));
        ASSERT_TRUE(found.has_value()) << text;
        unsigned char out[8];
        EXPECT_EQ(readPageArchive(*found, readerOf(file), 0, out, 8), -1) << text;
    }
}

}  // namespace
}  // namespace otf
