// Writes archives whose tables a maker of files on disk could not easily
// give the page: crafted_archive KIND OUT.vxar, password "secret-パス";
// prints the number of records. KIND:
//   many        200,000 records: 200 folders of 999 empty files each
//   long-paths  10,000 empty files below 250 folders of 127-unit names
//               (paths of about 32,000 units)
//   empty-top   a top-level folder whose name is empty, one file inside
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/raw_format.h"

using namespace otf::test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crafted_archive many|long-paths|empty-top OUT.vxar\n");
        return 1;
    }
    const std::string kind = argv[1];
    std::vector<RawRecord> records;
    Bytes data;
    std::int32_t id = 0;
    if (kind == "many") {
        for (int f = 0; f < 200; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "d%03d", f);
            const std::int32_t folderId = ++id;
            records.push_back(makeRecord(folderId, 0, otf::fromUtf8(name), true));
            for (int i = 0; i < 999; ++i) {
                std::snprintf(name, sizeof name, "file-%03d.txt", i);
                records.push_back(makeRecord(++id, folderId, otf::fromUtf8(name), false));
            }
        }
    } else if (kind == "long-paths") {
        const std::u16string longest(127, u'n');
        for (int level = 0; level < 250; ++level) {
            records.push_back(makeRecord(id + 1, id, longest, true));
            ++id;
        }
        const std::int32_t bottom = id;
        for (int i = 0; i < 10000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%05d", i);
            records.push_back(makeRecord(++id, bottom, otf::fromUtf8(name), false));
        }
    } else if (kind == "empty-top") {
        records.push_back(makeRecord(++id, 0, u"", true));
        RawRecord file = makeRecord(++id, 1, u"inside.txt", false);
        const Bytes content = {'i', 'n', 's', 'i', 'd', 'e', '\n'};
        appendUnits(data, content, file.iv.data());
        file.dataSize = static_cast<std::int32_t>(data.size());
        file.sourceSize = static_cast<std::int32_t>(content.size());
        records.push_back(file);
    } else {
        std::fprintf(stderr, "crafted_archive: no kind %s\n", argv[1]);
        return 1;
    }
    Bytes table;
    for (const RawRecord& r : records) {
        const Bytes b = serializeRecord(r);
        table.insert(table.end(), b.begin(), b.end());
    }
    const Bytes archive = buildRaw(data, table);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()),
              static_cast<std::streamsize>(archive.size()));
    if (!out.flush()) return 1;
    std::printf("%zu\n", records.size());
    return 0;
}
