// The first-line rule shared by the console backends: bounded, and every
// copy of the bytes wiped, since the line is usually a password.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/console.h"

namespace otf {

// `next` gives one byte: 1 when read, 0 at the end, -1 on an error.
using ByteSource = std::function<int(char& byte)>;

LineStatus readBoundedLine(const ByteSource& next, std::size_t limit, SecretText& line);

}  // namespace otf
