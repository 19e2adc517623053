#include "decryptor/decryptor.h"

#include <clocale>
#include <fstream>

#include "archive/file_path.h"
#include "platform/resources.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf {

DecryptorState decryptorState;

namespace {

class OverwriteAdapter : public OverwriteDialogs {
  public:
    explicit OverwriteAdapter(DecryptorDialogs& dialogs) : dialogs_(dialogs) {}
    OverwriteAnswer askOverwrite(const std::u16string& target, bool moreThanOneEntry) override {
        return dialogs_.askOverwrite(target, moreThanOneEntry);
    }
    std::u16string chooseFolder(const std::u16string& target) override {
        return dialogs_.browseForFolder(FilePath(target).nativeName());
    }
    std::u16string chooseFile(const std::u16string& target) override {
        return dialogs_.askSaveFileName(FilePath(target).nativeName());
    }

  private:
    DecryptorDialogs& dialogs_;
};

class DialogResolver : public OutputPathResolver {
  public:
    explicit DialogResolver(DecryptorDialogs& dialogs) : dialogs_(dialogs) {}
    std::u16string resolveOutputPath(const std::u16string& target, bool moreThanOneEntry) override {
        return otf::resolveOutputPath(dialogs_, target, moreThanOneEntry);
    }

  private:
    DecryptorDialogs& dialogs_;
};

}  // namespace

std::u16string resolveOutputPath(DecryptorDialogs& dialogs, const std::u16string& target,
                                 bool moreThanOneEntry) {
    OverwriteAdapter adapter(dialogs);
    return resolveOutputPath(decryptorState, adapter, target, moreThanOneEntry);
}

ExtractionResult extractAll(const std::u16string& payloadPath, const std::u16string& password,
                            const std::u16string& destinationFolder, DecryptorDialogs& dialogs) {
    if (payloadPath.empty()) return {Outcome::Failed, ArchiveError::None};
    std::ifstream input(toNativePath(payloadPath), std::ios::binary);
    if (!input) return {Outcome::Failed, ArchiveError::None};
    DialogResolver resolver(dialogs);
    return extractArchive(input, password, destinationFolder, resolver);
}

void showOutcome(DecryptorDialogs& dialogs, const ExtractionResult& result) {
    if (const char16_t* text = decryptionMessage(result, kDecryptorPartlySkipped)) {
        dialogs.showMessage(text);
    }
}

void unpackPayload(const ResourceModule& module, std::ostream& out) {
    // Chunks are named by their index; the first missing one ends the payload.
    for (long index = 0;; ++index) {
        std::u16string name = fromUtf8(std::to_string(index));
        if (!module.contains(u"DATA", name)) break;
        ResourceData chunk;
        if (!module.load(u"DATA", name, chunk)) continue;
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size()));
    }
}

int runDecryptor(DecryptorDialogs& dialogs, const ResourceModule& module,
                 const std::u16string& programPath) {
    std::setlocale(LC_ALL, "");
    // Without its own path the program would restore into "" (the current
    // folder, or the root): it says so and writes nothing.
    const std::u16string destination =
        programPath.empty() ? std::u16string() : FilePath(programPath).parent();
    if (destination.empty() || destination == programPath) {
        dialogs.showMessage(kNoOwnPath);
        return 1;
    }

    std::u16string password;
    if (!dialogs.askPassword(password)) return 0;
    if (password.size() > kMaxDecryptorPassword) password.resize(kMaxDecryptorPassword);

    const std::u16string temp = makeTempFileName();
    ExtractionResult result{Outcome::Failed, ArchiveError::None};
    if (!temp.empty()) {
        {
            std::ofstream out(toNativePath(temp), std::ios::binary | std::ios::trunc);
            unpackPayload(module, out);
        }
        result = extractAll(temp, password, destination, dialogs);
    }
    showOutcome(dialogs, result);
    if (!temp.empty()) deleteFile(temp);
    return result.outcome == Outcome::Failed ? 1 : 0;
}

}  // namespace otf
