// Writes the seed archives of fuzz_archive into the folder given as argument:
// a few tiny archives (one file, a folder tree, an empty file, two units).
// With --tables first, writes fuzz_table's seeds instead: the data area and
// plaintext table of each of those archives. With --payloads, fuzz_payload's:
// the one-file archive as a Linux self-extracting file (the resource writer
// of the builder over a small program body, in one chunk and in three) and as
// a PE whose resources hold it.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "archive/archive.h"
#include "fuzz/crafted_payload.h"
#include "fuzz/raw_archive.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kPassword = u"fuzz-pass";

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool makeArchive(const fs::path& archivePath, const std::vector<fs::path>& items) {
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    otf::Archive archive(kPassword, otf::ArchiveMode::Write);
    archive.setOutput(out);
    bool ok = true;
    for (const auto& item : items) ok = archive.addItem(otf::fromNativePath(item)) && ok;
    return archive.close() && ok;
}

// The archive at `path` as fuzz_table's input, written into `folder` as NAME.table.
bool writeTableSeed(const fs::path& path, const fs::path& folder) {
    std::ifstream in(path, std::ios::binary);
    const vxfuzz::Bytes archive((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    const auto parts = vxfuzz::splitArchive(archive, kPassword);
    if (!parts) return false;
    const vxfuzz::Bytes seed = vxfuzz::tableInput(parts->first, parts->second);
    std::ofstream out(folder / (path.stem().string() + ".table"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()),
              static_cast<std::streamsize>(seed.size()));
    return static_cast<bool>(out);
}

vxfuzz::Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const vxfuzz::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// `archive` cut into `chunks` pieces attached to a small program body the
// way the self-extracting builder attaches them.
bool writeRunSeed(const vxfuzz::Bytes& archive, int chunks, const fs::path& path) {
    writeAll(path, vxfuzz::Bytes(512, 0x7f));
    otf::ResourceUpdate update;
    if (!update.begin(otf::fromNativePath(path))) return false;
    const std::size_t piece = (archive.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
        const std::size_t from = std::min(archive.size(), i * piece);
        const std::size_t to = std::min(archive.size(), from + piece);
        if (!update.update(u"DATA", otf::fromUtf8(std::to_string(i)), 1041, archive.data() + from,
                           to - from))
            return false;
    }
    return update.commit();
}

bool writePayloadSeeds(const fs::path& archive, const fs::path& folder) {
    const vxfuzz::Bytes bytes = readAll(archive);
    const std::uint64_t half = bytes.size() / 2;
    writeAll(folder / "two-chunks.exe",
             vxfuzz::peWithChunks(bytes, {{"0", 0, half}, {"1", half, bytes.size() - half}}));
    return writeRunSeed(bytes, 1, folder / "one-chunk.run") &&
           writeRunSeed(bytes, 3, folder / "three-chunks.run");
}

}  // namespace

int main(int argc, char** argv) {
    const bool tables = argc == 3 && std::string(argv[1]) == "--tables";
    const bool payloads = argc == 3 && std::string(argv[1]) == "--payloads";
    if (argc != 2 && !tables && !payloads) {
        std::cerr << "usage: make_seeds [--tables|--payloads] <folder>\n";
        return 2;
    }
    const fs::path target = tables || payloads
                                ? fs::temp_directory_path() / "vallix-fuzz-seed-archives"
                                : fs::path(argv[1]);
    const fs::path work = fs::temp_directory_path() / "vallix-fuzz-seeds";
    fs::remove_all(work);
    fs::create_directories(work / "tree/sub");
    fs::create_directories(target);
    writeFile(work / "hello.txt", "hello, archive\n");
    writeFile(work / "empty", "");
    writeFile(work / "tree/a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    writeFile(work / "tree/sub/b", "b");
    writeFile(work / "tree/sub/日本", "テキスト");
    std::string units(40000, 'x');
    for (std::size_t i = 0; i < units.size(); i += 7) units[i] = static_cast<char>('a' + i % 26);
    writeFile(work / "two-units", units);

    bool ok = makeArchive(target / "one-file.vxar", {work / "hello.txt"});
    ok = makeArchive(target / "empty-file.vxar", {work / "empty"}) && ok;
    ok = makeArchive(target / "tree.vxar", {work / "tree", work / "hello.txt"}) && ok;
    ok = makeArchive(target / "two-units.vxar", {work / "two-units"}) && ok;
    fs::remove_all(work);
    if (tables) {
        const fs::path folder = argv[2];
        fs::create_directories(folder);
        for (const auto& item : fs::directory_iterator(target))
            ok = writeTableSeed(item.path(), folder) && ok;
        fs::remove_all(target);
    }
    if (payloads) {
        fs::create_directories(argv[2]);
        ok = writePayloadSeeds(target / "one-file.vxar", argv[2]) && ok;
        fs::remove_all(target);
    }
    return ok ? 0 : 1;
}
