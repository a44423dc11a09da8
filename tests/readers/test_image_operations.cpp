// Thumbnails made from real pictures, read back with ImageMagick's identify.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/readers/ImageOperations.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Makes pictures on the spot, runs the two thumbnail generators on them and checks what identify
// reports of the results: format, size, JPEG quality and colour levels. A table of boxes drives
// the parametrised cases, whose sources are drawn once in a folder shared by the suite, while
// targets go to a fresh folder per test. The other tests cover refused sizes, sources that must
// fail, replacement of an existing target and use from several threads. The last one checks the
// format detection on raw bytes.
struct ThumbnailCase {
    int sourceWidth, sourceHeight;
    // The box; 0 leaves that side without a limit.
    int width, height;
    int expectedWidth, expectedHeight;
};

// gtest builds a new fixture object for each case, so the shared folder has to be static.
class ThumbnailSizes : public ::testing::TestWithParam<ThumbnailCase> {
protected:
    static void SetUpTestSuite() { sources_ = new test::TempDir("zorva-thumbs"); }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    // One source picture per size, shared by the cases.
    static std::string Source(int width, int height) {
        // The size is the key: the four 1000x500 cases find the same file, and only the first of
        // them draws it.
        const std::string path = sources_->Join(std::to_string(width) + "x" + std::to_string(height) + ".jpg");
        if (!fs::exists(path)) {
            // ASSERT_TRUE returns void and would not compile in a function that returns a string.
            // After a failure here the path is still returned, and the case goes on without a
            // usable source.
            EXPECT_TRUE(test::MakePicture(path, width, height));
        }
        return path;
    }
    static test::TempDir* sources_;
};

test::TempDir* ThumbnailSizes::sources_ = nullptr;

TEST_P(ThumbnailSizes, FitsInsideTheBoxWithoutEnlarging) {
    const ThumbnailCase& c = GetParam();
    // A folder per case, so that a thumbnail from an earlier case cannot pass for this one's.
    test::TempDir dir;
    const std::string source = Source(c.sourceWidth, c.sourceHeight);
    const std::string target = dir.Join("thumb.jpg");
    ASSERT_TRUE(GenerateThumbnail(source, target, c.width, c.height));
    const test::PictureInfo info = test::IdentifyPicture(target);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.format, "JPEG");
    EXPECT_EQ(info.width, c.expectedWidth);
    EXPECT_EQ(info.height, c.expectedHeight);
    EXPECT_EQ(info.quality, 80);
}

INSTANTIATE_TEST_SUITE_P(Table, ThumbnailSizes,
                         ::testing::Values(ThumbnailCase{1000, 500, 200, 0, 200, 100},
                                           ThumbnailCase{1000, 500, 0, 100, 200, 100},
                                           ThumbnailCase{1000, 500, 200, 200, 200, 100},
                                           // Too wide for the box although not as tall as it.
                                           ThumbnailCase{1000, 500, 200, 600, 200, 100},
                                           ThumbnailCase{500, 1000, 0, 250, 125, 250},
                                           ThumbnailCase{100, 100, 200, 0, 100, 100},
                                           ThumbnailCase{100, 100, 200, 200, 100, 100}));

TEST(ImageOperations, RefusedSizesWriteNothing) {
    test::TempDir dir;
    const std::string source = dir.Join("source.jpg");
    ASSERT_TRUE(test::MakePicture(source, 50, 50));
    const std::string target = dir.Join("thumb.jpg");
    // One side may be 0, but with both at 0 nothing would limit the size.
    EXPECT_FALSE(GenerateThumbnail(source, target, 0, 0));
    EXPECT_FALSE(GenerateThumbnail(source, target, -1, 100));
    EXPECT_FALSE(GenerateThumbnail(source, target, 100, -1));
    EXPECT_FALSE(GenerateSquareThumbnail(source, target, 0));
    EXPECT_FALSE(GenerateSquareThumbnail(source, target, -5));
    // The five calls share one target, so a file left by one of them shows up here.
    EXPECT_FALSE(fs::exists(target));
}

TEST(ImageOperations, SquareThumbnailIsTheCentredSquare) {
    test::TempDir dir;
    // Red top fifth, green middle three fifths, blue bottom fifth; the JPEG is
    // large enough to be decoded at a reduced scale.
    const struct {
        const char* name;
        int width;
        int size;
    } cases[] = {{"bands.png", 300, 200}, {"bands.jpg", 600, 100}};
    // For width 300 the bands are 100, 300 and 100 rows high, 500 in all. The centred square is
    // rows 100 to 399, exactly the green band; a square cut from the top would be one third red.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string band = std::to_string(c.width) + "x" + std::to_string(c.width / 3);
        const std::string middle = std::to_string(c.width) + "x" + std::to_string(c.width);
        const std::string source = dir.Join(c.name);
        // lime is full green (0,255,0); the colour named green is only half as bright and would
        // miss the 0.95 below.
        ASSERT_TRUE(test::MakePictureWith(
            {"-size", band, "xc:red", "-size", middle, "xc:lime", "-size", band, "xc:blue", "-append"}, source));
        const std::string target = dir.Join(std::string(c.name) + ".square.jpg");
        ASSERT_TRUE(GenerateSquareThumbnail(source, target, c.size));
        const test::PictureInfo info = test::IdentifyPicture(target);
        ASSERT_TRUE(info.ok);
        EXPECT_EQ(info.format, "JPEG");
        EXPECT_EQ(info.width, c.size);
        EXPECT_EQ(info.height, c.size);
        EXPECT_EQ(info.quality, 80);
        // The margins leave room for JPEG rounding and for a little blending at the band edges.
        EXPECT_GT(info.green, 0.95);
        EXPECT_LT(info.red, 0.05);
        EXPECT_LT(info.blue, 0.05);
    }

    // A smaller square is enlarged.
    const std::string target = dir.Join("large.jpg");
    // Unlike GenerateThumbnail, which keeps a small picture at its own size, this scales the 300
    // pixel square up to 400.
    ASSERT_TRUE(GenerateSquareThumbnail(dir.Join("bands.png"), target, 400));
    EXPECT_EQ(test::IdentifyPicture(target).width, 400);
}

TEST(ImageOperations, BadSourcesFailWithoutCreatingTheTarget) {
    test::TempDir dir;
    ASSERT_TRUE(test::MakePicture(dir.Join("whole.jpg"), 400, 300));
    const std::string whole = test::ReadFile(dir.Join("whole.jpg"));
    // Still begins like a JPEG, so a look at the first bytes does not reject it; the missing
    // second half has to.
    ASSERT_TRUE(test::WriteFile(dir.Join("truncated.jpg"), whole.substr(0, whole.size() / 2)));
    ASSERT_TRUE(test::WriteFile(dir.Join("text.jpg"), "not a picture at all"));
    // ImageMagick's own drawing language must never be interpreted.
    ASSERT_TRUE(test::WriteFile(dir.Join("draw.jpg"), "push graphic-context\nviewbox 0 0 10 10\n"
                                                      "image over 0,0 0,0 '/etc/passwd'\npop graphic-context\n"));
    // A valid picture, refused for its format alone.
    ASSERT_TRUE(test::MakePicture(dir.Join("picture.tiff"), 40, 30));
    // Wider than the decoder's limit (made by ffmpeg, as convert has such a limit too).
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=white:s=20000x2",
                                "-frames:v", "1", dir.Join("wide.png")})
                  .exitCode,
              0);

    for (const char* name : {"missing.jpg", "truncated.jpg", "text.jpg", "draw.jpg", "picture.tiff", "wide.png"}) {
        SCOPED_TRACE(name);
        const std::string target = dir.Join(std::string(name) + ".thumb.jpg");
        EXPECT_FALSE(GenerateThumbnail(dir.Join(name), target, 100, 0));
        EXPECT_FALSE(GenerateSquareThumbnail(dir.Join(name), target, 100));
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(ImageOperations, TargetIsReplacedWholeOrNotAtAll) {
    test::TempDir dir;
    const std::string source = dir.Join("source.jpg");
    const std::string target = dir.Join("thumb.jpg");
    ASSERT_TRUE(test::MakePicture(source, 400, 400));
    ASSERT_TRUE(test::WriteFile(target, "old thumbnail"));
    // Starts with the JPEG signature and then breaks off into text, so the failure comes after the
    // format is recognised.
    ASSERT_TRUE(test::WriteFile(dir.Join("broken.jpg"), "\xFF\xD8\xFF garbage"));

    EXPECT_FALSE(GenerateThumbnail(dir.Join("broken.jpg"), target, 100, 100));
    // The old content must survive, so the target may not be emptied before the new picture is
    // complete.
    EXPECT_EQ(test::ReadFile(target), "old thumbnail");

    EXPECT_TRUE(GenerateSquareThumbnail(source, target, 100));
    EXPECT_EQ(test::IdentifyPicture(target).width, 100);
    // No temporary files are left beside the target.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
    // source.jpg, broken.jpg and thumb.jpg, after one failed and one successful call.
    EXPECT_EQ(names.size(), 3u);
}

TEST(ImageOperations, ThumbnailsFromSeveralThreadsAtOnce) {
    test::TempDir dir;
    // PNG and GIF sources side by side; a GIF target too.
    const std::string sources[] = {dir.Join("source.png"), dir.Join("source.gif")};
    for (const std::string& source : sources) ASSERT_TRUE(test::MakePicture(source, 320, 240));
    std::vector<std::thread> workers;
    // int rather than bool: vector<bool> packs its elements into shared words, and threads writing
    // neighbouring ones would race.
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i) {
        // i is copied because the loop goes on changing it; the rest can be references, as the
        // threads are joined before those objects go away.
        workers.emplace_back([&, i] {
            const std::string n = std::to_string(i);
            // Workers 0 and 2 read the PNG, 1 and 3 the GIF, so each source is also read by two
            // threads.
            const std::string& source = sources[i % 2];
            ok[i] = GenerateThumbnail(source, dir.Join("normal" + n + ".jpg"), 160, 0) &&
                    GenerateThumbnail(source, dir.Join("small" + n + ".gif"), 80, 0) &&
                    GenerateSquareThumbnail(source, dir.Join("square" + n + ".jpg"), 64);
        });
    }
    // The results may be read only after the joins, and destroying a thread that is still joinable
    // would end the program.
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ok[i]) << i;
        // 320x240 at width 160 is halved to a height of 120; at width 80 it is 60.
        EXPECT_EQ(test::IdentifyPicture(dir.Join("normal" + std::to_string(i) + ".jpg")).height, 120);
        const test::PictureInfo small = test::IdentifyPicture(dir.Join("small" + std::to_string(i) + ".gif"));
        EXPECT_EQ(small.format, "GIF");
        EXPECT_EQ(small.height, 60);
    }
}

TEST(ImageOperations, PictureFormatsAreRecognisedByTheirFirstBytes) {
    const struct {
        // Samples with zero bytes are built with an explicit length, since a plain literal would
        // stop at the first zero.
        std::string bytes;
        // Empty where the bytes must not be recognised.
        const char* format;
    } cases[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4), "JPEG"},
        {std::string("\x89PNG\r\n\x1A\n", 8), "PNG"},
        {"GIF89a....", "GIF"},
        {"GIF87a....", "GIF"},
        {std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18), "BMP"},
        {"BM this is text", ""},
        {std::string("II*\0", 4), ""},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
        {"\xFF\xD8", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // "BM" alone is not enough for a BMP: the accepted sample also has the header size 0x28 at
        // offset 14, while the text starting with BM is refused. Two bytes of a JPEG signature are
        // too few as well.
        EXPECT_EQ(DetectPictureFormat(c.bytes.data(), c.bytes.size()), c.format) << c.bytes;
    }
}

}  // namespace
}  // namespace ZORVA
