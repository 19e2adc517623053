// The password rule every program shares.
#pragma once

namespace otf {

// Longest password the cipher takes, in UTF-16 code units: its key length
// in bytes, asked of a fresh cipher object.
int maxPasswordLength();

}  // namespace otf
