// Tags, audio properties and album art of real MP3 and M4A files made with ffmpeg.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "database/MediaObjectDetail.h"
#include "library/readers/AudioFileTypeResolver.h"
#include "library/readers/TagReader.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Checks how audio files are opened, how their tags reach AudioTagInfo and MediaObjectDetail, and
// how embedded pictures become album art on disk. The resolver is tested alone, on names without
// files behind them; the other tests go through the TagReader singleton. They read fixture copies
// that the suite shares, or MP3 files built here with chosen frames or pictures. The singleton
// must be initialised and the copies made before the first of those tests runs.
TEST(AudioFileTypeResolver, ChoosesTheFileClassByLowerCaseExtension) {
    test::TempDir dir;
    const struct {
        const char* name;
        const char* kind;  // "mpeg", "mp4" or "" for TagLib's own choice
    } cases[] = {
        {"song.mp3", "mpeg"}, {"Song.MP3", "mpeg"}, {"a.b/Song.Mp3", "mpeg"}, {"song.m4a", "mp4"},
        {"Song.M4A", "mp4"},  {"song.m4p", "mp4"},  {"video.mp4", ""},        {"song.ogg", ""},
        {"mp3", ""},          {"song.mp3/readme", ""},
    };
    AudioFileTypeResolver resolver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these files exists, so the choice rests on the name alone. The caller owns the
        // returned object; a null result means the resolver declined and leaves the choice to
        // TagLib.
        std::unique_ptr<TagLib::File> file(resolver.createFile(dir.Join(c.name).c_str(), false));
        // A dynamic_cast of a null pointer gives null, so a declined name falls through to "",
        // while an unexpected class shows up as "other".
        const std::string kind = dynamic_cast<TagLib::MPEG::File*>(file.get())  ? "mpeg"
                                 : dynamic_cast<TagLib::MP4::File*>(file.get()) ? "mp4"
                                 : file                                          ? "other"
                                                                                 : "";
        EXPECT_EQ(kind, c.kind);
    }
}

// Holds two folders with different lifetimes: dir_ is static and keeps the copies for the whole
// suite, while out_ belongs to the fixture object and is new for each test. What a test adds to
// dir_ is visible to later tests.
class TagReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TagReader::GetInstance().Initialize();
        // Must come before the copy loop, because Path dereferences dir_.
        dir_ = new test::TempDir("zorva-tags");
        // Copies of the committed fixtures (see their README), also under
        // upper-case extensions.
        const std::string fixtures = test::SourceDir() + "/tests/fixtures/readers/";
        const std::pair<const char*, const char*> copies[] = {
            {"cover.jpg", "cover.jpg"}, {"song.mp3", "song.mp3"}, {"song.mp3", "Song.MP3"},
            {"song.m4a", "song.m4a"},   {"song.m4a", "Song.M4A"}, {"untitled.mp3", "Untitled.MP3"},
        };
        for (const auto& copy : copies) fs::copy_file(fixtures + copy.first, Path(copy.second));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Path(const std::string& name) { return dir_->Join(name); }

    // Replaces the ID3v2 pictures of an MP3 copy with the given picture datas.
    static std::string MP3WithPictures(const std::string& name, const std::vector<std::string>& pictures) {
        const std::string path = Path(name);
        // Works on a fresh copy, so the shared song.mp3 keeps its own picture for the other tests.
        fs::copy_file(Path("song.mp3"), path, fs::copy_options::overwrite_existing);
        TagLib::MPEG::File file(path.c_str(), false);
        // Passing true creates the tag if the file has none; the file object keeps ownership of
        // it.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->removeFrames("APIC");
        for (const std::string& data : pictures) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            // Every picture is labelled JPEG whatever its bytes are, which lets a test pass in
            // data that contradicts its MIME type.
            frame->setMimeType("image/jpeg");
            frame->setPicture(TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size())));
            // The tag takes ownership of the frame here, so there is no delete.
            tag->addFrame(frame);
        }
        // EXPECT rather than ASSERT: a fatal assertion needs a function returning void.
        EXPECT_TRUE(file.save());
        return path;
    }

    static test::TempDir* dir_;
    test::TempDir out_;
};

test::TempDir* TagReaderTest::dir_ = nullptr;

TEST_F(TagReaderTest, ReadsTagsAndPropertiesOfMp3AndM4a) {
    for (const char* name : {"song.mp3", "Song.MP3", "song.m4a", "Song.M4A"}) {
        SCOPED_TRACE(name);
        AudioTagInfo info;
        ASSERT_TRUE(TagReader::GetInstance().ReadTags(Path(name), info));
        EXPECT_EQ(info.title, "Morning Song");
        EXPECT_EQ(info.artist, "The Testers");
        EXPECT_EQ(info.album, "Fixtures");
        // ReadTags hands the genre over with its slash; only FillDetail splits it.
        EXPECT_EQ(info.genre, "Rock/Pop");
        EXPECT_EQ(info.comment, "Made by a test");
        EXPECT_EQ(info.year, 2001);
        EXPECT_EQ(info.track, 3);
        EXPECT_EQ(info.length, 1);
        EXPECT_EQ(info.channels, 2);
        // The bounds fit thousands of bits per second; the same rate in single bits would be far
        // above 200.
        EXPECT_GT(info.bitrate, 32);
        EXPECT_LT(info.bitrate, 200);
    }
}

// An ID3v2.3 text frame (or COMM frame) with Latin-1 text.
std::string Id3Frame(const std::string& id, const std::string& content) {
    std::string frame = id;
    const uint32_t size = static_cast<uint32_t>(content.size());
    // In ID3v2.3 a frame size is a plain big-endian number of 32 bits, unlike the tag size below:
    // 1000 becomes 00 00 03 E8. Two zero flag bytes follow.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    frame += std::string(2, '\0');
    return frame + content;
}

// An MP3 with the fixture's audio under an ID3v2.3 tag of the given frames.
void WriteMP3WithFrames(const std::string& path, const std::string& fixture, const std::string& frames) {
    const std::string original = test::ReadFile(fixture);
    ASSERT_EQ(original.compare(0, 3, "ID3"), 0);
    // The tag size holds seven bits per byte: 00 00 02 01 means 2 * 128 + 1 = 257. The masks also
    // undo the sign extension of a negative char.
    const size_t oldSize = (static_cast<size_t>(original[6] & 0x7f) << 21) | (static_cast<size_t>(original[7] & 0x7f) << 14) |
                           (static_cast<size_t>(original[8] & 0x7f) << 7) | static_cast<size_t>(original[9] & 0x7f);
    const uint32_t size = static_cast<uint32_t>(frames.size());
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    // The same seven-bit form for the new size: 1000 = 7 * 128 + 104 becomes 00 00 07 68. Four
    // such bytes reach just under 256 MiB, enough for the 110 MiB of frames used below.
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7f);
    std::ofstream out(path, std::ios::binary);
    out << tag << frames;
    // Skips the old ten-byte header and the old tag body, so the audio follows the new tag
    // directly.
    out.write(original.data() + 10 + oldSize, static_cast<std::streamsize>(original.size() - 10 - oldSize));
    ASSERT_TRUE(out.good());
}

// One tag of hundreds of megabytes made every page showing it that large.
TEST_F(TagReaderTest, OversizedTagTextsAreCutAtWholeCharacters) {
    // Latin-1 "é" becomes two bytes of UTF-8: the 1 KiB cut falls inside one.
    const std::string title = "a" + std::string(10 * 1024 * 1024, '\xE9');
    // The leading zero byte of each frame selects Latin-1. COMM also needs a three-letter language
    // and a description, here empty and ended by a zero byte, before the text itself.
    std::string frames = Id3Frame("TIT2", std::string(1, '\0') + title) +
                         Id3Frame("TPE1", std::string(1, '\0') + std::string(5000, 'p')) +
                         Id3Frame("COMM", std::string(1, '\0') + "eng" + std::string(1, '\0') +
                                              std::string(100 * 1024 * 1024, 'c'));
    const std::string path = Path("huge-tags.mp3");
    WriteMP3WithFrames(path, Path("song.mp3"), frames);
    frames.clear();
    frames.shrink_to_fit();

    AudioTagInfo info;
    ASSERT_TRUE(TagReader::GetInstance().ReadTags(path, info));
    // One byte for "a" and 511 times two make 1023; another character would end at 1025, past the
    // limit of 1024, so it is dropped whole.
    EXPECT_EQ(info.title, "a" + [] {
        std::string e;
        for (int i = 0; i < 511; ++i) e += "\xC3\xA9";
        return e;
    }());
    EXPECT_EQ(info.artist, std::string(1024, 'p'));
    // Comments have a larger limit than names: 64 KiB instead of 1 KiB.
    EXPECT_EQ(info.comment, std::string(64 * 1024, 'c'));
    // The folder lives until the suite ends, so the file of over 100 MB is removed at once.
    fs::remove(path);
}

// A 100 MB title costs what TagLib needs to read it (its bytes and its wide
// characters, about five times the text) and not several copies more: it is
// cut before it is joined or converted.
TEST_F(TagReaderTest, AHundredMegabyteTitleIsCutBeforeItIsConverted) {
    const std::string path = Path("huge-title.mp3");
    {
        // The block frees this string before the first measurement, so its 100 MiB are not held
        // during the read.
        std::string frames = Id3Frame("TIT2", std::string(1, '\0') + "t" + std::string(100 * 1024 * 1024, 'x')) +
                             Id3Frame("TPE1", std::string(1, '\0') + "Artist");
        WriteMP3WithFrames(path, Path("song.mp3"), frames);
    }
    const double before = test::PeakResidentMiB(true);
    AudioTagInfo info;
    ASSERT_TRUE(TagReader::GetInstance().ReadTags(path, info));
    const double peak = test::PeakResidentMiB(false);
    EXPECT_EQ(info.title, "t" + std::string(kMaxTagNameBytes - 1, 'x'));
    EXPECT_EQ(info.artist, "Artist");
    fs::remove(path);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Skipping comes after the text checks, so those still count in a sanitizer build.
    GTEST_SKIP() << "memory is not measured under a sanitizer";
#endif
    if (before < 0 || peak < 0) GTEST_SKIP() << "peak memory cannot be measured here";
    // TagLib alone needs about 500 MiB; a whole copy more made it 900-1400.
    EXPECT_LT(peak - before, 700.0) << "peak grew from " << before << " MiB to " << peak << " MiB";
}

TEST_F(TagReaderTest, FillsTheDetailRecord) {
    MediaObjectDetail detail;
    ASSERT_TRUE(TagReader::GetInstance().FillDetail(Path("Song.MP3"), detail));
    EXPECT_EQ(detail.title, "Morning Song");
    EXPECT_EQ(detail.artist, "The Testers");
    EXPECT_EQ(detail.album, "Fixtures");
    EXPECT_EQ(detail.track_no, 3);
    EXPECT_EQ(detail.year, 2001);
    EXPECT_EQ(detail.long_desc, "Made by a test");
    // "Rock/Pop" from the tag becomes a comma-separated text here and a list of two in genres.
    EXPECT_EQ(detail.genre, "Rock,Pop");
    EXPECT_EQ(detail.genres, (std::vector<std::string>{"Rock", "Pop"}));
    EXPECT_EQ(detail.duration, 1);
    EXPECT_GT(detail.bitrate, 0);

    // Without a title tag the file name, extension included, stands in.
    MediaObjectDetail untitled;
    ASSERT_TRUE(TagReader::GetInstance().FillDetail(Path("Untitled.MP3"), untitled));
    EXPECT_EQ(untitled.title, "Untitled.MP3");
    EXPECT_EQ(untitled.artist, "Nobody");
}

TEST_F(TagReaderTest, UnreadableFilesLeaveTheDetailAlone) {
    ASSERT_TRUE(test::WriteFile(out_.Join("notes.txt"), "just text"));
    for (const char* name : {"missing.mp3", "notes.txt"}) {
        SCOPED_TRACE(name);
        MediaObjectDetail detail;
        detail.title = "kept";
        AudioTagInfo info;
        EXPECT_FALSE(TagReader::GetInstance().ReadTags(out_.Join(name), info));
        EXPECT_FALSE(TagReader::GetInstance().FillDetail(out_.Join(name), detail));
        EXPECT_EQ(detail.title, "kept");
    }
}

TEST_F(TagReaderTest, WritesAlbumArtAndItsSquaresFromMp3AndM4a) {
    for (const char* name : {"Song.MP3", "song.m4a"}) {
        SCOPED_TRACE(name);
        // A folder per source file, so that the count of three below covers one extraction only.
        const std::string folder = out_.Join(std::string("art-") + name);
        ASSERT_TRUE(TagReader::GetInstance().ExtractPicture(Path(name), folder));
        const test::PictureInfo full = test::IdentifyPicture(folder + "/album_art.jpg");
        const test::PictureInfo thumb = test::IdentifyPicture(folder + "/album_art_thumb.jpg");
        const test::PictureInfo small = test::IdentifyPicture(folder + "/album_art_small.jpg");
        ASSERT_TRUE(full.ok && thumb.ok && small.ok);
        EXPECT_EQ(full.format, "JPEG");
        EXPECT_EQ(full.width, 300);
        EXPECT_EQ(full.height, 500);
        // The 300 x 500 cover is narrower than 400, so this square is enlarged. Filling it without
        // distortion leaves out 100 source rows at the top and 100 at the bottom.
        EXPECT_EQ(thumb.width, 400);
        EXPECT_EQ(thumb.height, 400);
        EXPECT_EQ(small.width, 200);
        EXPECT_EQ(small.height, 200);
        // The squares are cut from the centre: the green band.
        EXPECT_GT(thumb.green, 0.9);
        EXPECT_LT(small.red + small.blue, 0.1);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        EXPECT_EQ(names.size(), 3u) << "temporary files left behind";
    }
}

TEST_F(TagReaderTest, NoPictureCreatesTheFolderAndKeepsEarlierArt) {
    const std::string folder = out_.Join("album");
    // False means no picture was written, yet the folder is made: the audio file could be opened.
    // A missing file, below, fails before that step.
    EXPECT_FALSE(TagReader::GetInstance().ExtractPicture(Path("Untitled.MP3"), folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    ASSERT_TRUE(test::WriteFile(folder + "/album_art.jpg", "earlier"));
    EXPECT_FALSE(TagReader::GetInstance().ExtractPicture(Path("Untitled.MP3"), folder));
    EXPECT_EQ(test::ReadFile(folder + "/album_art.jpg"), "earlier");

    // Not an audio file at all: nothing is created.
    EXPECT_FALSE(TagReader::GetInstance().ExtractPicture(out_.Join("missing.mp3"), out_.Join("never")));
    EXPECT_FALSE(fs::exists(out_.Join("never")));
}

TEST_F(TagReaderTest, FirstNonEmptyPictureWinsAndOnlyKnownFormatsAreDecoded) {
    const std::string jpeg = test::ReadFile(Path("cover.jpg"));
    // The empty frame comes first and must be passed over; the height of 500 shows that the cover
    // was taken.
    const std::string second = MP3WithPictures("two.mp3", {"", jpeg});
    const std::string folder = out_.Join("two");
    EXPECT_TRUE(TagReader::GetInstance().ExtractPicture(second, folder));
    EXPECT_EQ(test::IdentifyPicture(folder + "/album_art.jpg").height, 500);

    // Picture data in a format outside JPEG, PNG, GIF and BMP never reaches the
    // decoder, whatever its MIME type says.
    const std::string svg = MP3WithPictures("svg.mp3", {"<svg xmlns='http://www.w3.org/2000/svg' width='9' "
                                                        "height='9'/>"});
    const std::string refused = out_.Join("refused");
    EXPECT_FALSE(TagReader::GetInstance().ExtractPicture(svg, refused));
    EXPECT_FALSE(fs::exists(refused + "/album_art.jpg"));
}

TEST_F(TagReaderTest, FolderThatCannotBeCreatedFails) {
    // Only the last folder level is created, never its parents. song.mp3 does hold a picture, so
    // the folder is what makes this fail.
    EXPECT_FALSE(TagReader::GetInstance().ExtractPicture(Path("song.mp3"), out_.Join("no/such/parent")));
    EXPECT_FALSE(fs::exists(out_.Join("no")));
}

}  // namespace
}  // namespace ZORVA
