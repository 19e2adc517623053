#include "platform/line_reader.h"

#include <string>

#include "platform/text.h"

namespace otf {

LineStatus readBoundedLine(const ByteSource& next, std::size_t limit, SecretText& line) {
    std::string bytes;
    // Room for all of it at once: a buffer that grows leaves copies behind.
    bytes.reserve(limit + 1);
    LineStatus status = LineStatus::Read;
    bool any = false;
    for (;;) {
        char c = 0;
        const int got = next(c);
        if (got < 0) {
            status = LineStatus::Unreadable;
            break;
        }
        if (got == 0) {
            if (!any) status = LineStatus::Unreadable;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (bytes.size() == limit) {
            status = LineStatus::TooLong;
            break;
        }
        bytes.push_back(c);
    }
    if (status == LineStatus::Read) {
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        // Converted lossily, two different byte strings would make one key.
        if (isUtf8(bytes)) {
            line = SecretText(fromUtf8(bytes));
        } else {
            status = LineStatus::NotText;
        }
    }
    wipe(bytes);
    return status;
}

}  // namespace otf
