// The DVD identifier of real VIDEO_TS folders, checked against a plain bitwise
// CRC-64 of the bytes the identifier is defined over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "library/readers/DvdIdentifier.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Bit by bit, least significant bit first, no table.
uint64_t BitwiseCrc64(const std::string& bytes) {
    uint64_t crc = ~0ull;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x92C64265D32139A4ull : crc >> 1;
    }
    return crc;
}

void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The bytes the identifier covers: each file (birth time, or modification time
// where there is none, in 100 ns since 1601; low 32 bits of the size; name and
// a zero byte) in byte order of the names, then up to 64 KiB of each control
// file.
uint64_t ExpectedId(const std::string& videoTs) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(videoTs)) {
        if (!entry.is_directory()) names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    std::string stream;
    std::string controls[2];
    for (const std::string& name : names) {
        struct statx info;
        EXPECT_EQ(::statx(AT_FDCWD, (videoTs + "/" + name).c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &info),
                  0);
        const auto& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        AppendLittleEndian(stream, (time.tv_sec + 11644473600ull) * 10000000ull + time.tv_nsec / 100, 8);
        AppendLittleEndian(stream, info.stx_size & 0xFFFFFFFFu, 4);
        stream += name;
        stream.push_back('\0');
        const int control = Upper(name) == "VIDEO_TS.IFO" ? 0 : Upper(name) == "VTS_01_0.IFO" ? 1 : -1;
        if (control >= 0) controls[control] = test::ReadFile(videoTs + "/" + name).substr(0, 65536);
    }
    return BitwiseCrc64(stream + controls[0] + controls[1]);
}

std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A disc folder whose VIDEO_TS holds the usual files, spelt as given.
void MakeDisc(const std::string& disc, const std::string& videoTs = "VIDEO_TS", bool lowerCaseFiles = false) {
    const std::string folder = disc + "/" + videoTs;
    fs::create_directories(folder + "/SUBFOLDER");
    auto name = [&](std::string n) {
        if (lowerCaseFiles) std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        return folder + "/" + n;
    };
    ASSERT_TRUE(test::WriteFile(name("VTS_01_1.VOB"), RandomBytes(1000, 1)));
    ASSERT_TRUE(test::WriteFile(name("VIDEO_TS.BUP"), RandomBytes(12288, 2)));
    ASSERT_TRUE(test::WriteFile(name("VIDEO_TS.IFO"), RandomBytes(12288, 2)));
    ASSERT_TRUE(test::WriteFile(name("VTS_01_0.IFO"), RandomBytes(200000, 3)));
}

TEST(DvdIdentifier, MatchesTheDefinitionAndIsStable) {
    test::TempDir dir;
    MakeDisc(dir.Join("Movie"));
    uint64_t first = 0, second = 0;
    int error = -7;
    ASSERT_EQ(ComputeDvdId(dir.Join("Movie").c_str(), first, error), kDvdIdSuccess);
    ASSERT_EQ(ComputeDvdId(dir.Join("Movie").c_str(), second, error), kDvdIdSuccess);
    EXPECT_EQ(error, -7);  // untouched on success
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, ExpectedId(dir.Join("Movie/VIDEO_TS")));

    // Another copy of the same disc, made later, has other creation times.
    MakeDisc(dir.Join("Copy"));
    uint64_t copy = 0;
    ASSERT_EQ(ComputeDvdId(dir.Join("Copy").c_str(), copy, error), kDvdIdSuccess);
    EXPECT_NE(copy, first);
}

TEST(DvdIdentifier, NamesMatchWithoutRegardToCase) {
    test::TempDir dir;
    MakeDisc(dir.Join("Movie"), "video_ts", true);
    uint64_t id = 0;
    int error = 0;
    ASSERT_EQ(ComputeDvdId(dir.Join("Movie").c_str(), id, error), kDvdIdSuccess);
    // The control files' bytes are part of it although they are spelt in lower case.
    EXPECT_EQ(id, ExpectedId(dir.Join("Movie/video_ts")));
}

TEST(DvdIdentifier, FailuresGiveTheirStatusAndErrorNumber) {
    test::TempDir dir;
    fs::create_directories(dir.Join("NoVideoTs/AUDIO_TS"));
    fs::create_directories(dir.Join("FileVideoTs"));
    ASSERT_TRUE(test::WriteFile(dir.Join("FileVideoTs/VIDEO_TS"), "x"));
    fs::create_directories(dir.Join("Empty/VIDEO_TS"));
    fs::create_directories(dir.Join("NoVts/VIDEO_TS"));
    ASSERT_TRUE(test::WriteFile(dir.Join("NoVts/VIDEO_TS/VIDEO_TS.IFO"), "ifo"));
    ASSERT_TRUE(test::WriteFile(dir.Join("plain-file"), "x"));

    const struct {
        std::string folder;
        int status;
        int error;
    } cases[] = {
        {dir.Join("missing"), kDvdIdCannotList, 2},   {dir.Join("NoVideoTs"), kDvdIdCannotList, 2},
        {dir.Join("FileVideoTs"), kDvdIdCannotList, 20}, {dir.Join("plain-file"), kDvdIdCannotList, 20},
        {dir.Join("Empty"), kDvdIdVideoTsIfoFailed, 2}, {dir.Join("NoVts"), kDvdIdVtsIfoFailed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        uint64_t id = 99;
        int error = 0;
        EXPECT_EQ(ComputeDvdId(c.folder.c_str(), id, error), c.status);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(id, 99u);
    }
}

TEST(DvdIdentifier, FormatsBothHalvesAsEightHexDigits) {
    EXPECT_EQ(FormatDvdId(0x0123456789ABCDEFull), "01234567|89abcdef");
    EXPECT_EQ(FormatDvdId(0xFFFFFFFF00000001ull), "ffffffff|00000001");
    EXPECT_EQ(FormatDvdId(0), "00000000|00000000");
}

}  // namespace
}  // namespace ZORVA
