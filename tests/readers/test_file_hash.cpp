// The movie hash against a plain reading of the rule: file size plus the sum of
// the first and last 64 KiB as little-endian 64-bit words.
#include <gtest/gtest.h>

#include <botan/hash.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "CryptoHelper.h"
#include "FileHash.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

uint64_t SumWords(const std::vector<unsigned char>& block) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word |= static_cast<uint64_t>(block[i + b]) << (8 * b);
        sum += word;
    }
    return sum;
}

uint64_t ReferenceHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    std::vector<unsigned char> head(65536, 0), tail(65536, 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(std::min<uint64_t>(size, 65536)));
    if (size >= 65536) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(size - 65536));
        in.read(reinterpret_cast<char*>(tail.data()), 65536);
    }
    return size + SumWords(head) + SumWords(tail);
}

std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

class FileHashSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(FileHashSizes, EqualsTheRule) {
    test::TempDir dir;
    const std::string path = dir.Join("movie.bin");
    ASSERT_TRUE(test::WriteFile(path, RandomBytes(GetParam(), static_cast<unsigned>(GetParam()))));
    EXPECT_EQ(ComputeFileHash(path), ReferenceHash(path));
}

// Empty, shorter than a block, overlapping blocks, exactly two blocks, larger.
INSTANTIATE_TEST_SUITE_P(Sizes, FileHashSizes, ::testing::Values(0, 1000, 100000, 131072, 300001));

TEST(FileHash, EmptyFileHashesToZero) {
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFile(dir.Join("empty"), ""));
    EXPECT_EQ(ComputeFileHash(dir.Join("empty")), 0u);
}

TEST(FileHash, SparseFileBeyondFourGiBUsesTrueSizeAndTail) {
    test::TempDir dir;
    const std::string path = dir.Join("big.mkv");
    const uint64_t size = 5ull << 30;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        const std::string head = RandomBytes(4096, 1), tail = RandomBytes(8192, 2);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        // Straddles the start of the last block, so only half of it counts.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - 65536 - 4096)),
                  static_cast<ssize_t>(tail.size()));
        ASSERT_EQ(::pwrite(fd, "\x01\x02\x03", 3, static_cast<off_t>(size - 3)), 3);
        ::close(fd);
    }
    EXPECT_EQ(ComputeFileHash(path), ReferenceHash(path));
}

TEST(FileHash, UnopenableOrUnreadableGivesZero) {
    test::TempDir dir;
    EXPECT_EQ(ComputeFileHash(dir.Join("missing.avi")), 0u);
    // A folder opens but cannot be read: no hash of zero-filled bytes.
    EXPECT_EQ(ComputeFileHash(dir.Path()), 0u);
    // A file that ends before its stated size (a sysfs file claims 4096 bytes):
    // the bytes that could not be read are not hashed as zeros.
    const std::string shortFile = "/sys/devices/system/cpu/online";
    if (::access(shortFile.c_str(), R_OK) == 0) {
        EXPECT_EQ(ComputeFileHash(shortFile), 0u);
    }
    // A named pipe with no writer must not block the caller.
    ASSERT_EQ(::mkfifo(dir.Join("pipe.avi").c_str(), 0600), 0);
    EXPECT_EQ(ComputeFileHash(dir.Join("pipe.avi")), 0u);
}

TEST(CryptoHelper, InitializeTwiceLeavesBotanUsable) {
    CryptoHelper::Initialize();
    CryptoHelper::Initialize();
    std::unique_ptr<Botan::HashFunction> sha = Botan::HashFunction::create("SHA-256");
    ASSERT_TRUE(sha);
    sha->update("abc");
    EXPECT_EQ(sha->final().size(), 32u);
}

}  // namespace
}  // namespace ZORVA
