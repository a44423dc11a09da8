// Posters, backdrops and pictures turned into download tasks and thumbnail
// rows, with a stand-in server on 127.0.0.1 playing both the image host and
// the online thumbnail service, over a real library database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/DownloadTask.h"
#include "database/DBInterface.h"
#include "library/manager/ImageDownloads.h"
#include "library/manager/MediaManager.h"
#include "support/MediaFixtures.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;
using test::StandInExchange;

// Downloads and thumbnails finish on other threads, so the tests poll for a result instead of
// sleeping. The limit of 60 seconds is reached only when something fails; a condition that holds
// ends the wait early.
bool WaitUntil(const std::function<bool()>& condition) {
    return test::WaitUntil(condition, std::chrono::seconds(60), std::chrono::milliseconds(10));
}

// Undoes percent-encoding, so "%3A" becomes ":". A plus sign stays a plus sign, and a "%" with
// fewer than two characters after it is copied as it stands.
std::string Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. For "%3A" at i = 0 the check is 2 < 3 and passes;
        // for a trailing "%3" it is 2 < 2, so the characters are copied.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits together with the loop's own step; without it they would be
            // copied as well.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query's parameters as the service reads them.
std::map<std::string, std::string> Parameters(const std::string& query) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    // The loop ends once start has passed the end of the text. "a=1&b=2" has 7 characters: start
    // goes 0, 4, 8, and 8 stops it. An empty query runs once and adds nothing.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Splits at the first "=" and decodes only the value, after the raw "&" and "=" have done
        // their work. Decoding earlier would let an encoded "&" inside a source cut it in two. Of
        // a repeated name the last value stays.
        if (equals != std::string::npos) out[pair.substr(0, equals)] = Decode(pair.substr(equals + 1));
        start = end + 1;
    }
    return out;
}

// Gives each test its own folders, server and manager. The configuration and the download manager
// are single instances for the whole process, so whatever SetUp changes in them has to be undone
// in TearDown.
class ImagesAndDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        // The three widths tell the service's answers apart: a test reads the width of a
        // downloaded file to learn which size was requested for it.
        ASSERT_TRUE(test::MakePicture(dir.Join("large.jpg"), 400, 300));
        ASSERT_TRUE(test::MakePicture(dir.Join("small.jpg"), 200, 150));
        ASSERT_TRUE(test::MakePicture(dir.Join("full.jpg"), 640, 480));
        // The thumbnail service: a picture as wide as asked for.
        server.Handle("/service/", [this](StandInExchange& ex) {
            const auto query = Parameters(ex.Request().query);
            auto width = query.find("width");
            // A request without width or src gets a 400 and no picture, so a badly built address
            // shows up as a download that doesn't arrive.
            if (width == query.end() || query.count("src") == 0) return ex.Send(400, "bad request");
            // Any width other than "auto" or "400" gets the 200-wide picture.
            const char* file = width->second == "auto" ? "full.jpg" : width->second == "400" ? "large.jpg" : "small.jpg";
            ex.Send(200, test::ReadFile(dir.Join(file)), {}, "image/jpeg");
        });
        ASSERT_TRUE(config.Init());
        config.SetString(kThumbnailServiceUrlKey, Base());

        DownloadManager::Timings timings;
        // Pauses of a millisecond keep the waits in the tests short. The timings are handed over
        // before Start.
        timings.workerPauseMs = 1;
        timings.workerIntervalMs = 1;
        timings.http.connectTimeout = 5;
        downloads->SetTimings(timings);
        ASSERT_TRUE(downloads->Start(false));
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        // The callback is given the manager's address as its context, so it must be withdrawn
        // before the manager goes away.
        ASSERT_TRUE(downloads->SetCallback(&HandleDownloadCallback, &manager));
    }
    void TearDown() override {
        // Taken down in reverse: first the callback that points at the manager, then the
        // downloads, then the manager itself. In another order a finishing download could still
        // call into a manager that is shut down.
        downloads->SetCallback(nullptr, nullptr);
        downloads->Shutdown();
        manager.Shutdown();
        config.Release();
    }

    std::string Base() const { return server.Url("/service/"); }
    std::string CacheDir(const std::string& sub) const {
        return appData.Join("ZORVA/ZMediaServer/cache/" + sub);
    }
    // Returns the image with the id that the cache has filled in. No download or thumbnail is
    // requested here; the tests do that themselves.
    ImageInfo AddImage(const std::string& source, const std::string& type) {
        ImageInfo image;
        image.source = source;
        image.type = type;
        EXPECT_TRUE(manager.GetImageCache().AddImage(image));
        EXPECT_GT(image.id, 0);
        return image;
    }
    // The service requests for one image source, by their "width".
    std::map<std::string, int> ServiceRequests(const std::string& source) const {
        std::map<std::string, int> widths;
        for (const test::StandInRequest& request : server.Requests("/service/")) {
            const auto query = Parameters(request.query);
            // Parameters has decoded src already, so it is compared with the plain source. A width
            // seen for the first time starts at 0 before it is counted.
            if (query.count("src") && query.at("src") == source) ++widths[query.at("width")];
        }
        return widths;
    }

    // Members are destroyed in reverse order, so the manager goes first and the server and folders
    // it works with outlive it.
    test::TempAppData appData;
    test::TempDir dir;
    test::StandInServer server;
    ConfigManager& config = ConfigManager::Instance();
    DownloadManager* downloads = DownloadManager::GetInstance();
    MediaManager manager;
};

TEST_F(ImagesAndDownloads, OnlineAddressesCarryTheSourceEncoded) {
    // The source has its own "?", "&", "=" and "#". Unencoded, "&size=big" would read as a
    // parameter of the service and "#x" as a fragment.
    const std::string source = "http://images.example/p?id=1&size=big#x";
    const std::string encoded = "http%3A%2F%2Fimages.example%2Fp%3Fid%3D1%26size%3Dbig%23x";
    // A height of 0 means it is not asked for and is left out of the address; the square form
    // below names both sides.
    EXPECT_EQ(Base() + "?width=400&src=" + encoded, MakeOnlineThumbnailUrl(source, 400, 0, false));
    EXPECT_EQ(Base() + "?square=1&width=200&height=200&src=" + encoded,
              MakeOnlineThumbnailUrl(source, 200, 200, true));
    EXPECT_EQ(Base() + "?width=auto&src=" + encoded, MakeOnlineImageUrl(source));
    std::string back;
    ASSERT_TRUE(GetSourceOfOnlineImageUrl(MakeOnlineImageUrl(source), back));
    EXPECT_EQ(source, back);

    // Nothing to convert: an empty source, an address that already belongs to the service, a local
    // path and a file URL all come back unchanged.
    for (const std::string& same : {std::string(), Base() + "?width=1&src=x", std::string("/home/u/a.jpg"),
                                    std::string("file:///etc/passwd")}) {
        EXPECT_EQ(same, MakeOnlineThumbnailUrl(same, 400, 0, false));
        EXPECT_EQ(same, MakeOnlineImageUrl(same));
    }
}

TEST_F(ImagesAndDownloads, WebImagesLandInTheCacheFolders) {
    // A poster gets its two thumbnails at p and p + 100, fetched through the service.
    const std::string posterSource = server.Url("/img/poster.jpg?token=a&b=1");
    ImageInfo poster = AddImage(posterSource, "poster");
    ASSERT_TRUE(manager.AddImageThumbnails(poster, 800));

    ThumbnailInfo large, small;
    ASSERT_TRUE(manager.GetImageCache().FindThumbnailBySourceAndWidth(posterSource, 400, large));
    ASSERT_TRUE(manager.GetImageCache().FindThumbnailBySourceAndWidth(posterSource, 200, small));
    const std::regex thumbName("[0-9a-f]{32}\\.jpg");
    for (const ThumbnailInfo* t : {&large, &small}) {
        EXPECT_EQ(poster.id, t->image_id);
        EXPECT_EQ("normal", t->type);
        EXPECT_EQ(0, t->height);
        // The row names its file before the download is done, which is why the path is checked
        // first and the file waited for afterwards.
        EXPECT_EQ(CacheDir("thumbs"), fs::path(t->path).parent_path().string());
        EXPECT_TRUE(std::regex_match(fs::path(t->path).filename().string(), thumbName)) << t->path;
        ASSERT_TRUE(WaitUntil([&] { return Exists(t->path); })) << t->path;
    }
    EXPECT_NE(large.path, small.path);
    EXPECT_EQ(400, test::IdentifyPicture(large.path).width);
    EXPECT_EQ(200, test::IdentifyPicture(small.path).width);
    DownloadTask task;
    // A task is looked up by the thumbnail's source, which is the service address, not the
    // poster's own.
    ASSERT_TRUE(downloads->FindTaskByUrl(large.source, &task));
    EXPECT_EQ(800, task.iPriority);
    ASSERT_TRUE(downloads->FindTaskByUrl(small.source, &task));
    EXPECT_EQ(900, task.iPriority);
    // Exactly one request for each width. The extra parentheses keep the commas of the braces from
    // splitting the macro's arguments.
    EXPECT_EQ((std::map<std::string, int>{{"200", 1}, {"400", 1}}), ServiceRequests(posterSource));

    // A backdrop's full image goes to "origin"; its completion stamps the row.
    const std::string backdropSource = server.Url("/img/backdrop.jpg");
    ImageInfo backdrop = AddImage(backdropSource, "backdrop");
    ASSERT_TRUE(manager.DownloadImage(backdrop, 700));
    EXPECT_GT(backdrop.download_id, 0);
    EXPECT_EQ(CacheDir("origin"), fs::path(backdrop.cache).parent_path().string());
    // DownloadImage fills in download_id and cache in the caller's copy; this call passes them on
    // to the stored image.
    ASSERT_TRUE(manager.GetImageCache().UpdateImage(backdrop));
    ASSERT_TRUE(WaitUntil([&] {
        ImageInfo stored;
        return manager.GetImageCache().GetImage(backdrop.id, stored) && !stored.download_date.empty();
    }));
    EXPECT_EQ(640, test::IdentifyPicture(backdrop.cache).width);
    ASSERT_TRUE(downloads->FindTaskByUrl(MakeOnlineImageUrl(backdropSource), &task));
    EXPECT_EQ(700, task.iPriority);

    // Present already: nothing is queued again.
    const int requests = server.TotalRequests();
    // The copy still holds the id of the first download, so the 0 below shows that the call has
    // cleared it.
    ImageInfo again = backdrop;
    ASSERT_TRUE(manager.DownloadImage(again, 100));
    EXPECT_EQ(0, again.download_id);
    EXPECT_FALSE(again.download_date.empty());
    EXPECT_EQ(requests, server.TotalRequests());

    // Views name thumbnails below the server's folder for remote clients.
    std::string path;
    ASSERT_TRUE(manager.GetThumbnailPath(posterSource, path, true));
    EXPECT_EQ("/cache/thumbs/" + fs::path(large.path).filename().string(), path);
    ASSERT_TRUE(manager.GetSmallThumbnailPath(posterSource, path, true));
    EXPECT_EQ("/cache/thumbs/" + fs::path(small.path).filename().string(), path);
    ASSERT_TRUE(manager.GetThumbnailPath(posterSource, path, false));
    EXPECT_EQ(large.path, path);
    EXPECT_FALSE(manager.GetThumbnailPath(server.Url("/img/unknown.jpg"), path, true));

    // An image left without thumbnails is picked up by the checker's pass.
    const std::string albumSource = server.Url("/img/album.jpg");
    AddImage(albumSource, "album_art");
    // Unlike the poster's thumbnails, which keep a height of 0, album art gets square ones, 200 by
    // 200 for the small one.
    manager.ProcessMissingThumbnails();
    ASSERT_TRUE(manager.GetImageCache().FindThumbnailBySourceAndWidth(albumSource, 200, small));
    EXPECT_EQ("square", small.type);
    EXPECT_EQ(200, small.height);
    EXPECT_TRUE(WaitUntil([&] { return ServiceRequests(albumSource).size() == 2; }));
}

TEST_F(ImagesAndDownloads, StartQueuesWebImagesWhoseCopyIsMissing) {
    ImageInfo row;
    row.source = server.Url("/img/restart-backdrop.jpg");
    row.type = "backdrop";
    // Written through the database interface, past the image cache, so no download has been
    // requested when the manager shuts down.
    ASSERT_TRUE(manager.GetDBInterface()->InsertImage(row));
    manager.Shutdown();

    // The database plug-in's start-up check hands the image to DownloadImage.
    manager.PauseBackgroundTasks();  // no checker or updater passes here
    // Opens the same database file that SetUp opened, so the row inserted above is there at
    // start-up.
    ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
    ImageInfo stored;
    ASSERT_TRUE(manager.GetImageCache().FindImageBySource(row.source, stored));
    EXPECT_GT(stored.download_id, 0);
    EXPECT_EQ(CacheDir("origin"), fs::path(stored.cache).parent_path().string());
    EXPECT_TRUE(WaitUntil([&] { return Exists(stored.cache); }));
}

TEST_F(ImagesAndDownloads, OnlyWebSourcesAreDownloaded) {
    const std::string secret = dir.Join("secret.jpg");
    // The file really exists, so a refusal below is due to the kind of source and not to an absent
    // picture. The upper-case scheme must be refused too.
    ASSERT_TRUE(test::MakePicture(secret, 20, 20));
    for (const std::string& source : {"file://" + secret, "FILE://" + secret, std::string("ftp://host/a.jpg")}) {
        SCOPED_TRACE(source);
        ImageInfo image = AddImage(source, "poster");
        EXPECT_FALSE(manager.DownloadImage(image, 100));
        EXPECT_EQ("", image.cache);
        DownloadTask task;
        EXPECT_FALSE(manager.PrepareImageDownload(image, task));
        // Reports success although no thumbnail row results: a source that can't be fetched is
        // skipped, not treated as an error.
        EXPECT_TRUE(manager.AddImageThumbnails(image, 100));
        ThumbnailInfo thumbnail;
        EXPECT_FALSE(manager.GetImageCache().FindThumbnailBySource(source, thumbnail));
        thumbnail.source = source;
        EXPECT_FALSE(manager.PrepareThumbnailDownload(thumbnail, task));
    }
    // The folder may not have been created at all, and is_empty throws for a path that doesn't
    // exist, so existence is tested first.
    EXPECT_TRUE(!fs::exists(CacheDir("origin")) || fs::is_empty(CacheDir("origin")));
    EXPECT_EQ(0, server.TotalRequests());
}

TEST_F(ImagesAndDownloads, DistinctSourcesNeverShareAFile) {
    std::set<std::string> images, thumbnails;
    const std::regex imageName("poster_[0-9a-f]{16}\\.jpg");
    // The sources differ only in their folder; the last part is "poster.jpg" throughout. With 3000
    // of them a 16-bit hash would be expected to give about 69 clashing pairs, so too short a hash
    // in the name would show.
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        ImageInfo image;
        image.source = "http://host/" + std::to_string(i) + "/poster.jpg";
        DownloadTask task;
        ASSERT_TRUE(manager.PrepareImageDownload(image, task));
        EXPECT_TRUE(std::regex_match(task.iFileName, imageName)) << task.iFileName;
        images.insert(task.iFileName);
        ThumbnailInfo thumbnail;
        thumbnail.source = MakeOnlineThumbnailUrl(image.source, 400, 0, false);
        ASSERT_TRUE(manager.PrepareThumbnailDownload(thumbnail, task));
        thumbnails.insert(task.iFileName);
    }
    // A set drops duplicates, so a size equal to the count means that no two names were the same.
    EXPECT_EQ(static_cast<size_t>(count), images.size());
    EXPECT_EQ(static_cast<size_t>(count), thumbnails.size());
}

TEST_F(ImagesAndDownloads, LocalPictureThumbnailIsMadeOnDemandInsideTheServerFolder) {
    fs::create_directories(dir.Join("Pictures/Trip"));
    const std::string photo = dir.Join("Pictures/Trip/beach.jpg");
    ASSERT_TRUE(test::MakePicture(photo, 320, 240));
    ImageInfo image = AddImage(photo, "photo");
    ASSERT_TRUE(manager.AddImageThumbnails(image, 100));

    ThumbnailInfo thumbnail;
    ASSERT_TRUE(manager.GetImageCache().FindThumbnailBySource(photo, thumbnail));
    // The folder's path goes into the name as a hash and the file name stays, so a "beach.jpg"
    // from another folder lands elsewhere.
    EXPECT_EQ(CacheDir("photo/thumbs/" + Md5Hex(dir.Join("Pictures/Trip")) + "/beach.jpg"), thumbnail.path);
    EXPECT_EQ("square", thumbnail.type);
    EXPECT_EQ(200, thumbnail.width);
    EXPECT_EQ(200, thumbnail.height);
    EXPECT_EQ(0, server.TotalRequests());

    std::string path;
    // The path is returned without waiting for the picture; the file is waited for below.
    ASSERT_TRUE(manager.GetThumbnailPath(photo, path, false));
    EXPECT_EQ(thumbnail.path, path);
    ASSERT_TRUE(WaitUntil([&] { return Exists(thumbnail.path); }));
    EXPECT_EQ(200, test::IdentifyPicture(thumbnail.path).width);
    ASSERT_TRUE(manager.GetThumbnailPath(photo, path, true));
    EXPECT_EQ("/cache/photo/thumbs/" + Md5Hex(dir.Join("Pictures/Trip")) + "/beach.jpg", path);
}

TEST_F(ImagesAndDownloads, RemotePathsNeverLeaveTheServerFolder) {
    const std::string appDir = appData.Join("ZORVA/ZMediaServer");
    // The second path begins with the server's folder and then climbs out of it, and the third
    // continues the folder's name, so comparing the leading text alone would accept both.
    const std::vector<std::string> outside = {
        "/etc/passwd",
        appDir + "/../../secret.jpg",
        appDir + "extra/cache/thumbs/a.jpg",  // shares only the leading text
        "relative/cache/a.jpg",
    };
    for (size_t i = 0; i < outside.size(); ++i) {
        SCOPED_TRACE(outside[i]);
        const std::string source = server.Url("/img/outside" + std::to_string(i) + ".jpg");
        ImageInfo image = AddImage(source, "poster");
        ThumbnailInfo thumbnail;
        thumbnail.image_id = image.id;
        thumbnail.path = outside[i];
        thumbnail.source = source;
        thumbnail.type = "normal";
        thumbnail.width = 200;
        ASSERT_TRUE(manager.GetImageCache().AddThumbnail(thumbnail));
        // A preset value shows that a refused call leaves the caller's string alone.
        std::string path = "unchanged";
        EXPECT_FALSE(manager.GetThumbnailPath(source, path, true));
        EXPECT_FALSE(manager.GetSmallThumbnailPath(source, path, true));
        EXPECT_EQ("unchanged", path);
        // Local clients get the stored path as it is.
        EXPECT_TRUE(manager.GetSmallThumbnailPath(source, path, false));
        EXPECT_EQ(outside[i], path);
    }
}

}  // namespace
}  // namespace ZORVA
