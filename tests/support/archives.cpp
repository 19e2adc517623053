#include "tests/support/archives.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "archive/file_path.h"
#include "platform/text.h"

namespace otf::test {

Bytes writeArchive(const std::vector<std::u16string>& items, const std::u16string& password,
                   bool* closed) {
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    {
        Archive archive(password, ArchiveMode::Write);
        archive.setOutput(out);
        for (const auto& item : items) EXPECT_TRUE(archive.addItem(item)) << toUtf8(item);
        const bool ok = archive.close();
        if (closed) *closed = ok;
    }
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

std::optional<std::vector<Restored>> readAll(const Bytes& archive, const std::u16string& password) {
    std::stringstream in(std::string(archive.begin(), archive.end()),
                         std::ios::in | std::ios::binary);
    Archive reader(password, ArchiveMode::Read);
    reader.setInput(in);
    if (!reader.open()) return std::nullopt;
    std::vector<Restored> all;
    while (reader.nextEntry()) {
        Restored r;
        r.path = reader.currentEntryPath();
        r.isFolder = reader.currentEntry().isFolder;
        std::stringstream out(std::ios::out | std::ios::binary);
        r.extracted = reader.extractEntryData(out);
        const std::string text = out.str();
        r.data.assign(text.begin(), text.end());
        all.push_back(std::move(r));
    }
    return all;
}

bool writeArchive(const fs::path& archive, const std::u16string& password,
                  const std::vector<fs::path>& items) {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    bool ok = true;
    {
        Archive writer(password, ArchiveMode::Write);
        writer.setOutput(out);
        ok = writer.open();
        for (const auto& item : items) ok = ok && writer.addItem(u16(item));
        ok = writer.close() && ok;
    }
    out.close();
    return ok && !out.fail();
}

std::u16string ScriptedResolver::resolveOutputPath(const std::u16string& target,
                                                   bool moreThanOneEntry) {
    asked.push_back(target);
    flags.push_back(moreThanOneEntry);
    const auto found = answers.find(FilePath(target).name());
    const std::u16string answer = found == answers.end() ? target : found->second;
    if (afterAnswer) afterAnswer(target, answer);
    return answer;
}

}  // namespace otf::test
