// What the readers do with files of a watch folder that are not regular files:
// a FIFO named like a control file, a tag file, a picture, an XML file or a
// video must be refused at once (no reader may wait for a writer that never
// comes), and a link is never followed. Every reader runs under a deadline:
// one that hangs is released by opening its FIFO for writing, and fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "FileHash.h"
#include "FileSystem.h"
#include "XmlToJson.h"
#include "library/readers/DvdIdentifier.h"
#include "library/readers/ImageOperations.h"
#include "library/readers/MediaContainer.h"
#include "library/readers/TagReader.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/readers/" + name; }

using test::MakeFifo;

template <typename Result>
Result WithinDeadline(const std::string& fifo, const std::function<Result()>& read) {
    return test::WithinDeadline<Result>(fifo, read, std::chrono::seconds(5));
}

class SpecialFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitMediaContainers();
        InitImageLibrary();
        TagReader::GetInstance().Initialize();
    }
    test::TempDir dir;
};

// The folder test and the identifier find the same control file: the regular
// one, whatever the spelling, never the FIFO of the usual name.
TEST_F(SpecialFiles, ADiscWithAFifoControlFileIsReadFromItsRegularFile) {
    const std::string disc = dir.Join("Film");
    const std::string videoTs = disc + "/VIDEO_TS";
    MakeFifo(videoTs + "/VIDEO_TS.IFO");
    ASSERT_TRUE(test::WriteFile(videoTs + "/video_ts.ifo", std::string(4096, 'a')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_1.VOB", std::string(2048, 'c')));
    EXPECT_TRUE(IsDvdFolder(disc));
    const int status = WithinDeadline<int>(videoTs + "/VIDEO_TS.IFO", [&] {
        uint64_t id = 0;
        int error = 0;
        return ComputeDvdId(disc.c_str(), id, error);
    });
    EXPECT_EQ(status, kDvdIdSuccess);

    // Only a FIFO of that name: no disc, and the identifier refuses it.
    const std::string other = dir.Join("Other/VIDEO_TS");
    MakeFifo(other + "/VIDEO_TS.IFO");
    ASSERT_TRUE(test::WriteFile(other + "/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(test::WriteFile(other + "/VTS_01_1.VOB", std::string(2048, 'c')));
    EXPECT_FALSE(IsDvdFolder(dir.Join("Other")));
    const int refused = WithinDeadline<int>(other + "/VIDEO_TS.IFO", [&] {
        uint64_t id = 0;
        int error = 0;
        return ComputeDvdId(dir.Join("Other").c_str(), id, error);
    });
    EXPECT_EQ(refused, kDvdIdVideoTsIfoFailed);
}

TEST_F(SpecialFiles, EveryReaderRefusesAFifoAtOnce) {
    const struct {
        const char* name;
        std::function<bool(const std::string&)> read;
    } readers[] = {
        {"song.mp3", [](const std::string& p) { AudioTagInfo tags; return TagReader::GetInstance().ReadTags(p, tags); }},
        {"art.mp3", [this](const std::string& p) { return TagReader::GetInstance().ExtractPicture(p, dir.Join("art")); }},
        {"artist.mp3", [](const std::string& p) { return !TagReader::GetInstance().ReadAlbumArtist(p).empty(); }},
        {"film.mkv", [](const std::string& p) { MediaContainerInfo info; return ReadMediaContainerInfo(p, info); }},
        {"clip.ogg", [](const std::string& p) { return HasVideoStream(p); }},
        {"x.dvdid.xml", [](const std::string& p) { JsonObject out; return XmlFileToJsonObject(p, out); }},
        {"hash.mkv", [](const std::string& p) { return ComputeFileHash(p) != 0; }},
        {"folder.jpg", [this](const std::string& p) { return GenerateSquareThumbnail(p, dir.Join("thumb.jpg"), 200); }},
        {"plain.bin", [](const std::string& p) { std::string out; return ReadRegularFile(p, out, 1 << 20); }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        const std::string fifo = dir.Join(std::string("fifo/") + reader.name);
        MakeFifo(fifo);
        EXPECT_FALSE(WithinDeadline<bool>(fifo, [&] { return reader.read(fifo); }));
    }
}

// A link is not followed; the same reader takes the regular file itself.
TEST_F(SpecialFiles, LinksAreNotFollowedButRegularFilesAreRead) {
    const std::string song = dir.Join("song.mp3");
    fs::copy_file(Fixture("song.mp3"), song);
    const std::string link = dir.Join("link.mp3");
    fs::create_symlink(song, link);
    AudioTagInfo tags;
    EXPECT_TRUE(TagReader::GetInstance().ReadTags(song, tags));
    EXPECT_FALSE(TagReader::GetInstance().ReadTags(link, tags));
    std::string content;
    EXPECT_TRUE(ReadRegularFile(song, content, 1 << 24));
    EXPECT_EQ(content.size(), fs::file_size(song));
    EXPECT_FALSE(ReadRegularFile(link, content, 1 << 24));
    EXPECT_FALSE(ReadRegularFile(song, content, 16));  // larger than allowed
    EXPECT_EQ(OpenRegularFileForReading(dir.Join("missing")), -1);
    // Tags of a file nobody may write are read all the same.
    ASSERT_EQ(::chmod(song.c_str(), 0444), 0);
    EXPECT_TRUE(TagReader::GetInstance().ReadTags(song, tags));
}

}  // namespace
}  // namespace ZORVA
