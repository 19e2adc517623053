// Copies of the password and of the cipher's subkeys do not outlive their
// use: every block freed while a check is armed is searched for them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "cli/vallix_cli.h"
#include "otf/camellia.h"
#include "otf/encrypt.h"
#include "tests/support/archives.h"
#include "tests/support/freed_copies.h"

namespace otf::test {
namespace {

// Long enough to live on the heap, short enough to be a whole key.
const std::u16string kPassword = u"Wiped-Horse-Battery-Staple-9";

// Builds a T by placement new in a local buffer, runs `use` on it, then calls the destructor by
// hand. The buffer outlives the object, so the bytes returned are what the destructor left behind.
// An ordinary local could not be looked at after its end.
template <typename T>
std::vector<unsigned char> storageAfterLife(const std::function<void(T&)>& use) {
    // Placement new needs storage aligned for T, which a plain byte array does not promise.
    alignas(T) unsigned char storage[sizeof(T)];
    T* object = new (storage) T();
    use(*object);
    object->~T();
    return std::vector<unsigned char>(storage, storage + sizeof storage);
}

TEST(PasswordWipe, CipherObjectsLeaveNothingWhereTheyLived) {
    // A short password lives inside the object itself, not on the heap.
    const std::u16string shortPassword = u"Pw7#";
    // Four UTF-16 units of two bytes each: 2 * 4 = 8, the password's whole length in bytes.
    lookFor(shortPassword, 2 * shortPassword.size());

    // The strictest check here: each byte of the object must be zero, so a new member that the
    // destructor does not clear fails it.
    const auto camellia = storageAfterLife<Camellia>([](Camellia& c) {
        std::uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // A failed ASSERT leaves only this lambda; the destructor and the comparison below still
        // run.
        ASSERT_TRUE(c.setKey(key, 256));
    });
    EXPECT_EQ(camellia, std::vector<unsigned char>(sizeof(Camellia), 0));

    // Searched for the password and the subkeys only, since other members may keep harmless
    // values.
    const auto cipher = storageAfterLife<EncryptCamellia>(
        [&](EncryptCamellia& c) { c.setPassword(shortPassword); });
    EXPECT_FALSE(holdsPassword(cipher.data(), cipher.size())) << "the password";
    EXPECT_FALSE(holdsSubkeys(cipher.data(), cipher.size())) << "the subkeys";
}

TEST(PasswordWipe, ArchiveRoundTripFreesNoCopy) {
    Scratch scratch;
    const fs::path source = scratch.root() / "data.bin";
    writeBytes(source, randomBytes(300'000, 3));
    lookFor(kPassword);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const fs::path archivePath = scratch.root() / ("t" + std::to_string(threads) + ".vxar");
        {
            std::ofstream out(archivePath, std::ios::binary);
            // Declared after the stream and before the archive, so the check covers the archive's
            // whole life and ends before the stream goes.
            const FreedCopies check;
            {
                Archive archive(kPassword, ArchiveMode::Write);
                archive.setThreadCount(threads);
                archive.setOutput(out);
                ASSERT_TRUE(archive.open());
                ASSERT_TRUE(archive.addItem(u16(source)));
                ASSERT_TRUE(archive.close());
            }
            // Read after the inner scope has closed, so that blocks freed by the archive's
            // destructor count too.
            EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
        }
        std::ifstream in(archivePath, std::ios::binary);
        const FreedCopies check;
        {
            Archive archive(kPassword, ArchiveMode::Read);
            archive.setThreadCount(threads);
            archive.setInput(in);
            ASSERT_TRUE(archive.open());
            ASSERT_TRUE(archive.nextEntry());
            // Lives inside the checked scope as well, so the buffers it outgrows are searched
            // along with the archive's own.
            std::ostringstream restored;
            ASSERT_TRUE(archive.extractEntryData(restored));
            EXPECT_EQ(restored.str().size(), 300'000u);
        }
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
    }
}

// The whole command line in this process: the password file read, the
// encrypt job, and a restore with the password from a descriptor.
TEST(PasswordWipe, CommandLineFreesNoCopy) {
    Scratch scratch;
    const fs::path root = scratch.root();
    fs::create_directories(root / "in");
    writeBytes(root / "in" / "a.bin", randomBytes(200'000, 5));
    { std::ofstream(root / "pw", std::ios::binary) << "Wiped-Horse-Battery-Staple-9\n"; }
    fs::permissions(root / "pw", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    lookFor(kPassword);
    // The paths and argument lists are made before the check and outlive it.
    const std::u16string archive = u16(root / "a.vxar");
    const std::vector<std::u16string> encrypt = {
        u"encrypt", u"-q", u"--password-file", u16(root / "pw"), u"-o", archive, u16(root / "in")};
    const std::vector<std::u16string> decrypt = {
        u"decrypt", u"-q", u"--password-file", u16(root / "pw"), u"-C", u16(root / "out"), archive};
    {
        // One check spans both runs, so a hit alone does not tell which of them freed the copy.
        const FreedCopies check;
        EXPECT_EQ(cli::runVallix(encrypt), 0);
        EXPECT_EQ(cli::runVallix(decrypt), 0);
        EXPECT_EQ(check.hits(), 0) << "a freed block of " << check.firstHitSize() << " bytes";
    }
    // The same size and seed must give the same bytes again; this shows that both jobs did real
    // work.
    EXPECT_EQ(readBytes(root / "out" / "in" / "a.bin"), randomBytes(200'000, 5));
}

}  // namespace
}  // namespace otf::test
