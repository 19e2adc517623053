// The dates and the JSON strings of vallix list, against the calendar's
// awkward days and the characters JSON must escape.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/iso_time.h"
#include "cli/json.h"

namespace otf::cli {
namespace {

TEST(IsoTime, CountsTheCalendarAcrossTheFormatsRange) {
    struct Case {
        std::int64_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},             // before 1970, a day back
        {-2147483648LL, "1901-12-13T20:45:52Z"},  // the earliest time stored
        {2147483647LL, "2038-01-19T03:14:07Z"},   // the latest
        {-2077747200LL, "1904-02-29T00:00:00Z"},  // a leap day before 1970
        {951782400LL, "2000-02-29T00:00:00Z"},    // a leap day of a 400th year
        {4107542399LL, "2100-02-28T23:59:59Z"},   // a century without one ...
        {4107542400LL, "2100-03-01T00:00:00Z"},   // ... goes on to March
    };
    for (const Case& c : cases) EXPECT_EQ(isoTime(c.seconds), c.expected) << c.seconds;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlsOnly) {
    struct Case {
        std::string in;
        std::string expected;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"a \"b\"", "\"a \\\"b\\\"\""},
        {"dir\\name", "\"dir\\\\name\""},
        {std::string("t\tn\n\x01\x1f", 6), "\"t\\u0009n\\u000a\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"日本語.txt", "\"日本語.txt\""},  // UTF-8 as it is
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.expected) << c.in;
}

}  // namespace
}  // namespace otf::cli
