// The background thumbnail generator, making files from real JPEGs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "Logger.h"
#include "library/readers/ImageOperations.h"
#include "library/readers/ThumbnailGenerator.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Generous for sanitizer builds; a passing run waits a fraction of it.
bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    return test::WaitUntil(done, std::chrono::seconds(seconds), std::chrono::milliseconds(20));
}

class ThumbnailGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the media manager does before it starts the generator; the test
        // reads the pictures back with the same library on its own thread.
        InitImageLibrary();
        source = dir.Join("photo.jpg");
        ASSERT_TRUE(test::MakePicture(source, 800, 600));
    }
    void TearDown() override { generator.Stop(); }

    ThumbnailInfo Task(const std::string& name, const std::string& type, int width, int height,
                       const std::string& from = "") const {
        ThumbnailInfo thumbnail;
        thumbnail.source = from.empty() ? source : from;
        thumbnail.path = dir.Join(name);
        thumbnail.type = type;
        thumbnail.width = width;
        thumbnail.height = height;
        return thumbnail;
    }
    // Tasks run one at a time in queue order, so once a task queued after
    // the others has made its file, every earlier task is finished.
    void Drain(const std::string& name) {
        ThumbnailInfo sentinel = Task(name, "square", 16, 16);
        ASSERT_TRUE(generator.AddTask(sentinel));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(sentinel.path); }));
    }
    int Generated(const std::string& path) const {
        return log.Count("Thumbnail '" + path + "' generated");
    }

    test::TempDir dir;
    std::string source;
    test::LogCapture log;
    ThumbnailGenerator generator;
};

TEST_F(ThumbnailGeneratorTest, MakesTheRequestedSizesOnceAndAgainWhenDeleted) {
    ASSERT_TRUE(generator.Start());
    const ThumbnailInfo normal = Task("normal.jpg", "normal", 400, 0);
    const ThumbnailInfo square = Task("square.jpg", "square", 200, 200);
    ASSERT_TRUE(generator.AddTask(normal));
    ASSERT_TRUE(generator.AddTask(normal));  // the same target: queued once
    ASSERT_TRUE(generator.AddTask(square));
    Drain("drain1.jpg");

    const test::PictureInfo normalInfo = test::IdentifyPicture(normal.path);
    ASSERT_TRUE(normalInfo.ok);
    EXPECT_EQ(normalInfo.format, "JPEG");
    EXPECT_EQ(normalInfo.width, 400);
    EXPECT_EQ(normalInfo.height, 300);
    const test::PictureInfo squareInfo = test::IdentifyPicture(square.path);
    ASSERT_TRUE(squareInfo.ok);
    EXPECT_EQ(squareInfo.width, 200);
    EXPECT_EQ(squareInfo.height, 200);
    EXPECT_EQ(Generated(normal.path), 1);

    // An existing file is not made again ...
    EXPECT_TRUE(generator.AddTask(normal));
    Drain("drain2.jpg");
    EXPECT_EQ(Generated(normal.path), 1);

    // ... but one deleted since is.
    ASSERT_TRUE(fs::remove(normal.path));
    ASSERT_TRUE(generator.AddTask(normal));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(normal.path) && Generated(normal.path) == 2; }));
    // Nothing but the finished thumbnails is left beside them.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    }
}

TEST_F(ThumbnailGeneratorTest, AFailedTaskCanBeQueuedAgainAsSoonAsItsFailureIsReported) {
    // JPEG magic bytes followed by nothing a decoder can use.
    const std::string broken = dir.Join("broken.jpg");
    ASSERT_TRUE(test::WriteFile(broken, std::string("\xFF\xD8\xFF\xE0", 4) + "not really a picture"));
    const ThumbnailInfo brokenTask = Task("broken_thumb.jpg", "normal", 100, 0, broken);
    const ThumbnailInfo unknownType = Task("odd.jpg", "round", 100, 100);
    const std::string failure = "Error: Cannot generate thumbnail!";
    const std::string unknown = "Unknown thumbnail type!";

    // Each task is queued again from inside its first failure report, on the
    // worker's own thread before it goes on: the report is the moment a
    // caller learns of the failure, and the target must be free by then.
    std::atomic<int> requeued{0};
    log.OnMessage([&](const std::string& message) {
        const bool firstFailure = message.find(failure) != std::string::npos && requeued == 0;
        const bool firstUnknown = message.find(unknown) != std::string::npos && requeued == 1;
        if (!firstFailure && !firstUnknown) return;
        ++requeued;
        EXPECT_TRUE(generator.AddTask(firstFailure ? brokenTask : unknownType));
    });
    ASSERT_TRUE(generator.Start());

    ASSERT_TRUE(generator.AddTask(brokenTask));
    ASSERT_TRUE(WaitFor([&] { return log.Count(failure) == 2; }));
    EXPECT_FALSE(fs::exists(brokenTask.path));

    ASSERT_TRUE(generator.AddTask(unknownType));
    EXPECT_TRUE(WaitFor([&] { return log.Count(unknown) == 2; }));
    EXPECT_EQ(requeued, 2);
    // Once reported, a failure is not made again on its own.
    Drain("drain.jpg");
    EXPECT_EQ(log.Count(failure), 2);
    EXPECT_EQ(log.Count(unknown), 2);
}

TEST_F(ThumbnailGeneratorTest, RefusesTasksWhileStoppedAndSourcesThatAreNotLocalPictures) {
    const ThumbnailInfo good = Task("good.jpg", "normal", 100, 0);
    EXPECT_FALSE(generator.AddTask(good));  // not started

    const std::string text = dir.Join("notes.jpg");
    ASSERT_TRUE(test::WriteFile(text, "just some text, whatever the name says"));
    fs::create_directory(dir.Join("folder.jpg"));
    struct Case {
        const char* what;
        std::string source;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"empty source", "", dir.Join("a.jpg"), "Invalid thumbnail data!"},
        {"empty target", source, "", "Invalid thumbnail data!"},
        {"http", "http://images.example/a.jpg", dir.Join("b.jpg"), "Thumbnail source is not available!"},
        {"https", "https://images.example/a.jpg", dir.Join("c.jpg"), "Thumbnail source is not available!"},
        {"missing", dir.Join("missing.jpg"), dir.Join("d.jpg"), "Thumbnail source is not available!"},
        {"not a picture", text, dir.Join("e.jpg"), "Thumbnail source is not available!"},
        {"a folder", dir.Join("folder.jpg"), dir.Join("f.jpg"), "Thumbnail source is not available!"},
    };
    ASSERT_TRUE(generator.Start());
    for (const Case& c : cases) {
        log.Clear();
        ThumbnailInfo task = Task("x.jpg", "normal", 100, 0);
        task.source = c.source;
        task.path = c.path;
        EXPECT_FALSE(generator.AddTask(task)) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }

    JsonObject status;
    ASSERT_TRUE(generator.GetStatus(status));
    int threads = 0;
    unsigned tasks = 99;
    EXPECT_TRUE(status.GetInt("num_threads", threads));
    EXPECT_EQ(threads, 1);
    EXPECT_TRUE(status.GetUInt("num_tasks", tasks));
    EXPECT_EQ(tasks, 0u);

    generator.Stop();
    EXPECT_FALSE(generator.AddTask(good));
    JsonObject stopped;
    ASSERT_TRUE(generator.GetStatus(stopped));
    EXPECT_TRUE(stopped.GetKeys().empty());
    EXPECT_FALSE(fs::exists(good.path));
}

}  // namespace
}  // namespace ZORVA
