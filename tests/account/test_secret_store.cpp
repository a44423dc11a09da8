// Sealing stored secrets with the installation's key: round trips, tampering,
// old scrambled values, and the key file's creation and permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SecretStore.h"
#include "Utils.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;
namespace fs = std::filesystem;

namespace {

// Checks a store that seals strings with a key kept in a file: what it seals it must open again,
// and nothing else apart from old scrambled values. Seal creates the key file when there is none,
// while Open only reads it, so the tests call Seal first wherever they need a key. The key file is
// the one thing that separate stores share, and several tests change it behind the store's back by
// deleting it, widening its mode, giving it away or filling it with rubbish. Log lines are
// captured to count the messages and to look for leaked text.
constexpr const char* kContext = "mediaserver.account.password";
constexpr const char* kSecret = "c0rrect h0rse \xc3\xa9 battery";

// Keeps only the permission bits, so a regular file with st_mode 0100600 gives 0600. A file that
// cannot be examined gives 0, which fails the comparisons with 0600.
unsigned Mode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777u) : 0u;
}

// What happens to a sealed value before it is opened again.
struct OpenCase {
    const char* name;
    // Sealed value and context come by reference so that a case can alter them; the store gives
    // access to the key file's path. The lambdas below capture nothing, which lets them convert to
    // this plain function pointer.
    void (*change)(std::string& sealed, std::string& context, const SecretStore& store);
    bool opens;
};

class SecretStoreOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SecretStoreOpen, OpensOnlyWhatItSealedForThatContext)
{
    LogCapture log;
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    std::string sealed;
    ASSERT_TRUE(store.Seal(kSecret, kContext, sealed));
    ASSERT_EQ(0, sealed.rfind("zs1:", 0));
    EXPECT_EQ(std::string::npos, sealed.find(kSecret));

    std::string context = kContext;
    GetParam().change(sealed, context, store);
    // A failed Open must leave the output alone, and this marker shows whether it did.
    std::string plain = "unchanged";
    EXPECT_EQ(GetParam().opens, store.Open(sealed, context, plain));
    EXPECT_EQ(GetParam().opens ? std::string(kSecret) : std::string("unchanged"), plain);
    // Searches for a piece of the secret, so that a partly logged secret is found as well.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find("h0rse")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecretStoreOpen,
    ::testing::Values(
        OpenCase{"RoundTrip", [](std::string&, std::string&, const SecretStore&) {}, true},
        OpenCase{"FlippedByte",
                 [](std::string& sealed, std::string&, const SecretStore&) {
                     // Puts a different digit in the middle: '0' becomes '1' and anything else
                     // becomes '0'. The text keeps its length and remains hex there, so the
                     // refusal comes from the changed content and not from the format.
                     char& c = sealed[sealed.size() / 2];
                     c = c == '0' ? '1' : '0';
                 },
                 false},
        OpenCase{"Truncated", [](std::string& sealed, std::string&, const SecretStore&) { sealed.resize(20); },
                 false},
        OpenCase{"NotHex", [](std::string& sealed, std::string&, const SecretStore&) { sealed += "zz"; }, false},
        OpenCase{"WrongContext",
                 [](std::string&, std::string& context, const SecretStore&) { context = "Password"; }, false},
        OpenCase{"MissingKeyFile",
                 [](std::string&, std::string&, const SecretStore& store) { fs::remove(store.KeyPath()); }, false},
        OpenCase{"OtherKey",
                 [](std::string&, std::string&, const SecretStore& store) {
                     // A new installation's key: a copied database does not open.
                     fs::remove(store.KeyPath());
                     std::string ignored;
                     // With the old file gone, Seal makes a new key. The file is then present and
                     // well formed, but it is not the key that sealed the value.
                     ASSERT_TRUE(store.Seal("x", "y", ignored));
                 },
                 false},
        OpenCase{"OldScrambledValue",
                 [](std::string& sealed, std::string&, const SecretStore&) { sealed = ScrambleString(kSecret); },
                 true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(SecretStore, OpenNeverMakesAKey)
{
    LogCapture log;
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    std::string plain;
    EXPECT_FALSE(store.Open("zs1:00112233445566778899aabbccddeeff00112233445566778899", kContext, plain));
    EXPECT_FALSE(fs::exists(store.KeyPath()));
    // The message shows that Open got as far as the key file and did not stop at the value's
    // format.
    EXPECT_EQ(1, log.Count("Cannot read the key file"));
}

TEST(SecretStore, KeyIsPrivateAndSealingTwiceDiffers)
{
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    std::string first;
    std::string second;
    ASSERT_TRUE(store.Seal(kSecret, kContext, first));
    ASSERT_TRUE(store.Seal(kSecret, kContext, second));
    EXPECT_NE(first, second);  // a fresh nonce each time
    EXPECT_EQ(0600u, Mode(store.KeyPath()));
    // The file holds the key's bytes and nothing more, no header and no line end.
    EXPECT_EQ(SecretStore::kKeyBytes, fs::file_size(store.KeyPath()));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));  // no temporaries
}

TEST(SecretStore, ProcessesStartingTogetherShareOneKey)
{
    TempDir dir;
    const std::string keyPath = dir.Join("secret.key");
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit, which runs no destructors or exit handlers; its
        // copies of the test's objects, the TempDir among them, then do nothing to the shared
        // directory.
        if (pid == 0) {
            std::string sealed;
            // The parent has made no key, so the children compete to create it. Each then writes
            // its sealed value under its own number.
            const bool ok = SecretStore(keyPath).Seal("value " + std::to_string(i), kContext, sealed) &&
                            WriteFile(dir.Join("sealed." + std::to_string(i)), sealed);
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every value opens with the one key left on disk.
    SecretStore store(keyPath);
    for (int i = 0; i < kProcesses; ++i) {
        std::string plain;
        EXPECT_TRUE(store.Open(ReadFile(dir.Join("sealed." + std::to_string(i))), kContext, plain)) << i;
        EXPECT_EQ("value " + std::to_string(i), plain);
    }
    // Eight sealed values and one key file make nine entries; a temporary file left by a losing
    // process would raise the count.
    EXPECT_EQ(kProcesses + 1, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

TEST(SecretStore, OpenKeyFileIsMadePrivateWithAWarning)
{
    LogCapture log;
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    std::string sealed;
    ASSERT_TRUE(store.Seal(kSecret, kContext, sealed));
    ASSERT_EQ(0, ::chmod(store.KeyPath().c_str(), 0644));
    std::string plain;
    EXPECT_TRUE(store.Open(sealed, kContext, plain));
    EXPECT_EQ(0600u, Mode(store.KeyPath()));
    EXPECT_EQ(1, log.Count("was readable by others (mode 644); made private"));
}

TEST(SecretStore, KeyFileOfAnotherUserIsRefused)
{
    // Only root may change a file's owner. Root can also read a file whoever owns it, so the
    // refusal below has to come from the store's own ownership check.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to give a file away";
    LogCapture log;
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    std::string sealed;
    ASSERT_TRUE(store.Seal(kSecret, kContext, sealed));
    ASSERT_EQ(0, ::chown(store.KeyPath().c_str(), 65534, 65534));
    std::string plain;
    EXPECT_FALSE(store.Open(sealed, kContext, plain));
    EXPECT_FALSE(store.Seal(kSecret, kContext, sealed));
    // One message from Open and one from Seal.
    EXPECT_EQ(2, log.Count("belongs to another user; refused"));
}

TEST(SecretStore, DamagedKeyFileIsRefusedNotReplaced)
{
    LogCapture log;
    TempDir dir;
    SecretStore store(dir.Join("secret.key"));
    ASSERT_TRUE(WriteFile(store.KeyPath(), "short"));
    ::chmod(store.KeyPath().c_str(), 0600);
    std::string sealed;
    EXPECT_FALSE(store.Seal(kSecret, kContext, sealed));
    // A new key put in place of this one could not open the values sealed before, so the file has
    // to stay as it was found.
    EXPECT_EQ("short", ReadFile(store.KeyPath()));
    EXPECT_EQ(1, log.Count("is damaged"));
}

}  // namespace
