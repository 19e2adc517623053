// The reader of tests/data/camellia.vec, for each driver that runs it (the
// GoogleTest cases and the page's check under node): "Name = hex" lines,
// cases separated by blank lines, "[MODE]" sections, "#" comments.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace otf::test {

struct CamelliaVector {
    std::string mode;  // the [section]: ECB or CBC
    int line = 0;      // where the case starts
    Bytes key, iv, in, out;
};

// The file's cases; what cannot be read is said in `problems`, a line each.
inline std::vector<CamelliaVector> readCamelliaVectors(const std::string& path,
                                                       std::vector<std::string>& problems) {
    std::ifstream file(path);
    if (!file) problems.push_back("cannot read " + path);
    std::vector<CamelliaVector> cases;
    CamelliaVector current;
    std::string mode, line;
    int number = 0;
    auto finish = [&] {
        if (!current.key.empty()) cases.push_back(current);
        current = CamelliaVector{};
    };
    while (std::getline(file, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        if (line.empty()) {
            finish();
        } else if (line[0] == '[') {
            finish();
            mode = line.substr(1, line.find(']') - 1);
        } else if (line[0] != '#') {
            const std::size_t eq = line.find(" = ");
            if (eq == std::string::npos) {
                problems.push_back(where + ": no field");
                continue;
            }
            if (current.key.empty()) {
                current.mode = mode;
                current.line = number;
            }
            const std::string name = line.substr(0, eq);
            Bytes* field = name == "Key"   ? &current.key
                           : name == "IV"  ? &current.iv
                           : name == "In"  ? &current.in
                           : name == "Out" ? &current.out
                                           : nullptr;
            if (field == nullptr) {
                problems.push_back(where + ": unknown field " + name);
                continue;
            }
            *field = fromHex(line.substr(eq + 3));
        }
    }
    finish();
    return cases;
}

}  // namespace otf::test
