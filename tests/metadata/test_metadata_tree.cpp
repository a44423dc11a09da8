// Metadata trees from the online service stored in a real library database:
// node order, images queued through a stand-in thumbnail service on
// 127.0.0.1, genres, the active metadata copied into object details, and
// trees whose dates, ordinals or parents cannot be trusted.
#include <gtest/gtest.h>

#include <soci/soci.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/DownloadTask.h"
#include "database/DBInterface.h"
#include "library/manager/ImageDownloads.h"
#include "library/manager/MediaManager.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;
using test::StandInExchange;

// Gives each test the same limits, 60 seconds and 10 milliseconds, so only the condition differs.
// The result has to be checked by the caller, as a wait that runs out stops nothing by itself.
bool WaitUntil(const std::function<bool()>& condition) {
    return test::WaitUntil(condition, std::chrono::seconds(60), std::chrono::milliseconds(10));
}

// A missing key, or one that holds no array, gives an empty list. Entries that are not strings are
// skipped, so comparing the result with an expected list checks both content and order, but not
// the raw array size.
std::vector<std::string> Strings(const JsonObject& node, const std::string& key) {
    std::vector<std::string> out;
    JsonArray list;
    if (!node.GetArray(key, list)) return out;
    for (size_t i = 0; i < list.Size(); ++i) {
        std::string text;
        if (list.GetString(i, text)) out.push_back(text);
    }
    return out;
}

// Each test runs a real manager, database and download workers against a local server. The
// configuration and the download manager are process-wide singletons, so SetUp must start them and
// TearDown must hand them back for the next test.
class MetadataTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The picture has to exist before any download starts, because the handler below reads it
        // from disk for each request it answers.
        ASSERT_TRUE(test::MakePicture(dir.Join("picture.jpg"), 120, 90));
        // Plays the online thumbnail service: any image it is asked for.
        server.Handle("/service/", [this](StandInExchange& ex) {
            // The source address travels in the query, so a request without it was built wrongly
            // and gets a 400. Any source at all is answered with the same picture.
            if (ex.Request().query.find("src=") == std::string::npos) return ex.Send(400, "bad request");
            ex.Send(200, test::ReadFile(dir.Join("picture.jpg")), {}, "image/jpeg");
        });
        ASSERT_TRUE(config.Init());
        config.SetString(kThumbnailServiceUrlKey, server.Url("/service/"));

        DownloadManager::Timings timings;
        // Minimal pauses between downloads keep the waits in the tests short.
        timings.workerPauseMs = 1;
        timings.workerIntervalMs = 1;
        timings.http.connectTimeout = 5;
        downloads->SetTimings(timings);
        ASSERT_TRUE(downloads->Start(false));
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        // The callback holds a bare pointer to the manager, so it is set only once the manager is
        // initialized and cleared before the manager is shut down.
        ASSERT_TRUE(downloads->SetCallback(&HandleDownloadCallback, &manager));
        db = manager.GetDBInterface();
        ASSERT_NE(nullptr, db);
    }
    void TearDown() override {
        // The order matters: first no new callbacks, then no workers, and only then the manager.
        // Otherwise a download that finishes late could call into a manager already shut down.
        downloads->SetCallback(nullptr, nullptr);
        downloads->Shutdown();
        manager.Shutdown();
        config.Release();
    }

    // A fixture tree whose image addresses point at the stand-in server.
    JsonObject Tree(const std::string& name) const {
        std::string text = test::ReadFile(test::SourceDir() + "/tests/fixtures/metadata/" + name);
        const std::string host = "127.0.0.1:" + std::to_string(server.Port());
        for (size_t at = text.find("HOST"); at != std::string::npos; at = text.find("HOST", at)) {
            text.replace(at, 4, host);
        }
        JsonValue value = JsonValue::Parse(text);
        // The ASSERT macros need a function that returns void, so helpers that return a value use
        // EXPECT. After a failure they still return something, and the test goes on with it.
        EXPECT_TRUE(value.IsObject()) << name;
        return JsonObject::FromValue(value);
    }
    // Builds the address that a fixture's image has once its host is filled in. It serves as the
    // lookup key in the image cache and as the source in service addresses.
    std::string Image(const std::string& name) const { return server.Url("/img/" + name); }
    std::string CacheDir(const std::string& sub) const {
        return appData.Join("ZORVA/ZMediaServer/cache/" + sub);
    }

    // The metadata rows (id, parent_id, meta_no) in the order they were inserted.
    std::vector<std::vector<int>> Rows() {
        std::vector<std::vector<int>> rows;
        // The session borrows a connection from the pool and gives it back when the function
        // returns.
        soci::session sql(*db->GetConnectionPool(true));
        // The rowid shows the order of insertion only while id is an ordinary column. Were id an
        // INTEGER PRIMARY KEY, SQLite would make rowid an alias of it and the rows would come
        // sorted by id.
        soci::rowset<soci::row> result = sql.prepare << "SELECT id, parent_id, meta_no FROM metadata ORDER BY rowid";
        for (const soci::row& row : result) {
            rows.push_back({row.get<int>(0), row.get<int>(1), row.get<int>(2)});
        }
        return rows;
    }

    // Inserts only database rows; no video file is created. The title also forms the path, so
    // titles should differ within a test.
    int AddVideo(const std::string& title) {
        MediaObject object;
        object.class_id = ObjectClassVideoItem;
        object.filepath = dir.Join(title + ".mkv");
        object.status = MediaStatusImported;
        MediaObjectDetail detail;
        detail.title = title;
        // A year that no fixture date gives: it shows whether activating metadata replaced the
        // year (2015, 1995) or left it alone.
        detail.year = 1970;
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        // The insert fills in the id of the object passed to it, which is why the object is read
        // again here.
        return object.id;
    }
    MediaObjectDetail Detail(int objectId) {
        MediaObjectDetail detail;
        EXPECT_TRUE(manager.GetObjectDetail(objectId, detail));
        return detail;
    }
    int Status(int objectId) {
        MediaObject object;
        EXPECT_TRUE(manager.GetObject(objectId, object));
        return object.status;
    }
    // Counts the active links only, so candidates that were linked earlier and are now inactive do
    // not add to the result.
    int ActiveLinks(int objectId) {
        std::vector<ObjectMetaInfo> links;
        EXPECT_TRUE(db->SelectObjectMetasByObjectId(objectId, links));
        int active = 0;
        for (const ObjectMetaInfo& link : links) active += link.active ? 1 : 0;
        return active;
    }
    // Looks the task up by its address, so this also proves that a download for exactly that image
    // and size was queued.
    int Priority(const std::string& url) {
        DownloadTask task;
        EXPECT_TRUE(downloads->FindTaskByUrl(url, &task)) << url;
        return task.iPriority;
    }

    // First, so that it goes last: download workers log until TearDown.
    test::LogCapture log;
    // Members are built in this order and destroyed in reverse. The temporary folders and the
    // server therefore exist before the manager and outlast it.
    test::TempAppData appData;
    test::TempDir dir;
    test::StandInServer server;
    ConfigManager& config = ConfigManager::Instance();
    DownloadManager* downloads = DownloadManager::GetInstance();
    MediaManager manager;
    DBInterface* db = nullptr;
};

TEST_F(MetadataTree, SeriesIsStoredChildrenFirstWithItsImagesQueued) {
    // Both limits must be set before the tree is added, because images are registered and queued
    // while it is being stored.
    manager.SetMaxPosters(3);
    manager.SetMaxBackdrops(2);
    JsonObject series = Tree("series.json");
    ASSERT_TRUE(manager.AddMetaData(series));

    // Each season after its episodes, the series last; ordinals given as text
    // or as integers read alike.
    EXPECT_EQ((std::vector<std::vector<int>>{{1101, 1100, 1},
                                             {1102, 1100, 2},
                                             {1100, 1000, 1},
                                             {1201, 1200, 1},
                                             {1200, 1000, 2},
                                             {1000, 0, 0}}),
              Rows());
    int id = 0;
    // Finds a season by its series and its number: number 2 below 1000 is row 1200, while number 3
    // has no row and the lookup returns false.
    ASSERT_TRUE(manager.FindMetaDataWithParentIdAndMetaNo(1000, 2, id));
    EXPECT_EQ(1200, id);
    EXPECT_FALSE(manager.FindMetaDataWithParentIdAndMetaNo(1000, 3, id));

    MetaDataInfo stored;
    ASSERT_TRUE(db->SelectMetaDataById(1000, stored));
    EXPECT_EQ("series", stored.type);
    EXPECT_EQ((std::vector<std::string>{"Sci-Fi", "Drama"}), Strings(stored.data, "genres"));
    // The root keeps its children in its own data, although each child also has a row of its own.
    JsonArray children;
    EXPECT_TRUE(stored.data.GetArray("children", children));
    EXPECT_EQ(2u, children.Size());

    // Only the series' own images, cut to the configured counts; the
    // season's and the episode's are not registered.
    const std::vector<std::string> posters = {Image("expanse-poster-1.jpg"), Image("expanse-poster-2.jpg"),
                                              Image("expanse-poster-3.jpg")};
    const std::vector<std::string> backdrops = {Image("expanse-backdrop-1.jpg"),
                                                Image("expanse-backdrop-2.jpg")};
    // Three posters and two backdrops make five.
    EXPECT_EQ(5u, manager.GetImageCache().ImageCount());
    ImageInfo image;
    for (const char* unused : {"expanse-poster-4.jpg", "expanse-backdrop-3.jpg", "expanse-season-1.jpg",
                               "expanse-s1e1.jpg"}) {
        EXPECT_FALSE(manager.GetImageCache().FindImageBySource(Image(unused), image)) << unused;
    }

    // Posters: thumbnails only, the first one's ahead of the rest.
    for (size_t i = 0; i < posters.size(); ++i) {
        SCOPED_TRACE(posters[i]);
        ASSERT_TRUE(manager.GetImageCache().FindImageBySource(posters[i], image));
        EXPECT_EQ("poster", image.type);
        // An empty cache path means that no full-size file is planned for a poster.
        EXPECT_EQ("", image.cache);
        // The first poster's thumbnails get 800 and 900, those of the others 100 and 200. In each
        // pair the 200 size ranks above the 400 size.
        const int first = i == 0 ? 800 : 100;
        EXPECT_EQ(first, Priority(MakeOnlineThumbnailUrl(posters[i], 400, 0, false)));
        EXPECT_EQ(first + 100, Priority(MakeOnlineThumbnailUrl(posters[i], 200, 0, false)));
    }
    // Backdrops: the full image (the first one's first) and one thumbnail.
    for (size_t i = 0; i < backdrops.size(); ++i) {
        SCOPED_TRACE(backdrops[i]);
        ASSERT_TRUE(manager.GetImageCache().FindImageBySource(backdrops[i], image));
        EXPECT_EQ("backdrop", image.type);
        // A positive id shows that a download task is tied to the full image, unlike the posters
        // above.
        EXPECT_GT(image.download_id, 0);
        EXPECT_EQ(CacheDir("origin"), fs::path(image.cache).parent_path().string());
        EXPECT_EQ(i == 0 ? 700 : 100, Priority(MakeOnlineImageUrl(backdrops[i])));
        // One below the 100 of a later backdrop's full image, so thumbnails of backdrops rank last
        // of all.
        EXPECT_EQ(99, Priority(MakeOnlineThumbnailUrl(backdrops[i], 270, 0, false)));
        // The path is recorded when the download is queued, before the file is there, hence the
        // wait for it to appear.
        const std::string cache = image.cache;
        EXPECT_TRUE(WaitUntil([&] { return Exists(cache); }));
    }
    // Two thumbnails per poster, a thumbnail and the full image per backdrop.
    EXPECT_TRUE(WaitUntil([&] { return server.TotalRequests() == 10; })) << server.TotalRequests();
    for (const std::string& source : {posters[0], posters[2], backdrops[1]}) {
        ThumbnailInfo thumbnail;
        ASSERT_TRUE(manager.GetImageCache().FindThumbnailBySource(source, thumbnail));
        EXPECT_EQ(CacheDir("thumbs"), fs::path(thumbnail.path).parent_path().string());
        EXPECT_TRUE(WaitUntil([&] { return Exists(thumbnail.path); })) << thumbnail.path;
    }

    // The reply form of the stored images: entries with thumbnails below the
    // server's folder.
    JsonObject images;
    ASSERT_TRUE(stored.data.GetObject("images", images));
    // Rewrites the object in place, so the lists below are read from it only after this call.
    manager.PrepareImageUrls(images, true);
    JsonArray list;
    ASSERT_TRUE(images.GetArray("poster", list));
    ASSERT_EQ(3u, list.Size());
    JsonObject entry;
    ASSERT_TRUE(list.GetObject(0, entry));
    std::string text;
    EXPECT_TRUE(entry.GetString("original", text));
    EXPECT_EQ(posters[0], text);
    EXPECT_TRUE(entry.GetString("thumbnail", text));
    // A position of 0 means the text starts with the folder; a text without it would give npos and
    // fail as well.
    EXPECT_EQ(0u, text.find("/cache/thumbs/")) << text;
    EXPECT_TRUE(entry.GetString("thumbnail_small", text));
    EXPECT_EQ(0u, text.find("/cache/thumbs/")) << text;
    ASSERT_TRUE(images.GetArray("backdrop", list));
    EXPECT_EQ(2u, list.Size());

    // The same tree again is skipped whole.
    log.Clear();
    // Taken after all ten expected requests have arrived, so any later rise would come from adding
    // the tree again.
    const int requests = server.TotalRequests();
    ASSERT_TRUE(manager.AddMetaData(Tree("series.json")));
    EXPECT_TRUE(log.Contains("MetaData 1000 already exists!"));
    EXPECT_EQ(6u, Rows().size());
    EXPECT_EQ(5u, manager.GetImageCache().ImageCount());
    EXPECT_EQ(requests, server.TotalRequests());
}

TEST_F(MetadataTree, OneTreeFetchedForSeveralEpisodesAtOnceIsStoredOnce) {
    std::vector<JsonObject> trees;
    // The trees are parsed beforehand, so that the threads do nothing but store. Each gets its own
    // copy and none of them shares a JSON object.
    for (int i = 0; i < 4; ++i) trees.push_back(Tree("series.json"));
    std::vector<std::thread> workers;
    for (JsonObject& tree : trees) {
        // The reference points into the vector, which must not grow or go away until the threads
        // are joined.
        workers.emplace_back([this, &tree] { EXPECT_TRUE(manager.AddMetaData(tree)); });
    }
    for (std::thread& worker : workers) worker.join();
    // Six rows are what a single import of this tree leaves; a second import slipping through
    // would show here or among the seasons below.
    EXPECT_EQ(6u, Rows().size());
    std::vector<int> seasons;
    ASSERT_TRUE(db->SelectMetaDataByParentId(1000, seasons));
    EXPECT_EQ((std::vector<int>{1100, 1200}), seasons);
}

TEST_F(MetadataTree, ActiveMetadataIsCopiedIntoTheDetails) {
    ASSERT_TRUE(manager.AddMetaData(Tree("series.json")));
    ASSERT_TRUE(manager.AddMetaData(Tree("movie.json")));
    ASSERT_TRUE(manager.AddMetaData(Tree("album.json")));

    // An episode gathers its season and series.
    const int video = AddVideo("expanse.s01e02");
    // Episode 1102 lies below season 1100, which lies below series 1000. Episode number 2 comes
    // from the first, season number 1 from the second, and the series name and poster from the
    // last.
    ASSERT_TRUE(manager.SetActiveMeta(video, 1102));
    MediaObjectDetail detail = Detail(video);
    EXPECT_EQ("The Expanse", detail.series);
    EXPECT_EQ(1, detail.season);
    EXPECT_EQ(2, detail.episode);
    EXPECT_EQ("The Big Empty", detail.title);
    EXPECT_EQ("Holden and his crew drift in a shuttle.", detail.description);
    EXPECT_EQ("2015-12-14", detail.release_date);
    // Read from the release date, replacing the 1970 that the video was inserted with.
    EXPECT_EQ(2015, detail.year);
    EXPECT_EQ(Image("expanse-poster-1.jpg"), detail.album_art_url);
    EXPECT_EQ(MediaStatusReady, Status(video));
    MetaDataInfo active;
    ASSERT_TRUE(manager.GetActiveMetaData(video, active));
    EXPECT_EQ(1102, active.id);

    // Another candidate takes over; one link stays active.
    ASSERT_TRUE(manager.SetActiveMeta(video, 1201));
    // Metadata 1201 is number 1 below season 1200, itself number 2 of the series, so both numbers
    // change along with the title.
    detail = Detail(video);
    EXPECT_EQ(2, detail.season);
    EXPECT_EQ(1, detail.episode);
    EXPECT_EQ("Safe", detail.title);
    EXPECT_EQ(1, ActiveLinks(video));
    ASSERT_TRUE(manager.GetActiveMetaData(video, active));
    EXPECT_EQ(1201, active.id);

    // Activating the active link again touches nothing.
    ASSERT_TRUE(manager.SetObjectStatus(video, MediaStatusSearching));
    ASSERT_TRUE(manager.SetActiveMeta(video, 1201));
    EXPECT_EQ(MediaStatusSearching, Status(video));

    // A movie replaces any series fields; the year comes from its date.
    const int movie = AddVideo("heat");
    ASSERT_TRUE(manager.SetActiveMeta(movie, 2000));
    detail = Detail(movie);
    EXPECT_EQ("Heat", detail.title);
    EXPECT_EQ("R", detail.classification);
    EXPECT_EQ(1995, detail.year);
    EXPECT_EQ("", detail.series);
    EXPECT_EQ(Image("heat-poster.jpg"), detail.album_art_url);
    MetaDataInfo stored;
    ASSERT_TRUE(db->SelectMetaDataById(2000, stored));
    EXPECT_EQ((std::vector<std::string>{"Crime", "Sci-Fi"}), Strings(stored.data, "genres"));

    // A track takes the album's art and title; the album gets its tracks'
    // genres, once each.
    MediaObject track;
    track.class_id = ObjectClassMusicTrack;
    track.filepath = dir.Join("blue-train.mp3");
    track.status = MediaStatusImported;
    MediaObjectDetail trackDetail;
    // A placeholder that must give way to the album's title, which shows that an existing value is
    // overwritten.
    trackDetail.album = "Unknown";
    ASSERT_TRUE(db->InsertObjectAndDetail(track, trackDetail));
    ASSERT_TRUE(manager.SetActiveMeta(track.id, 3101));
    detail = Detail(track.id);
    EXPECT_EQ("Blue Train", detail.title);
    EXPECT_EQ("John Coltrane", detail.artist);
    EXPECT_EQ(1, detail.track_no);
    EXPECT_EQ("Blue Train", detail.album);
    EXPECT_EQ(Image("blue-train.jpg"), detail.album_art_url);
    ASSERT_TRUE(db->SelectMetaDataById(3000, stored));
    EXPECT_EQ((std::vector<std::string>{"Pop", "Rock"}), Strings(stored.data, "genres"));
    ImageInfo art;
    ASSERT_TRUE(manager.GetImageCache().FindImageBySource(Image("blue-train.jpg"), art));
    // The kind of image follows the metadata: an album's picture is registered as album art, not
    // as a poster.
    EXPECT_EQ("album_art", art.type);

    // Nothing to link.
    EXPECT_FALSE(manager.SetActiveMeta(video + 1000, 1102));
    // Here the object exists but the metadata does not; either one missing makes the call fail.
    EXPECT_FALSE(manager.SetActiveMeta(video, 999999));
    // Both the movie and metadata 1102 exist, but they were never linked. Unlike SetActiveMeta,
    // ActivateMeta does not add the missing link.
    EXPECT_FALSE(manager.ActivateMeta(movie, 1102));
}

TEST_F(MetadataTree, UntrustedTreesNeverBreakTheStore) {
    // Dates and ordinals that are no numbers are left unset.
    ASSERT_TRUE(manager.AddMetaData(Tree("bad_year_series.json")));
    ASSERT_TRUE(manager.AddMetaData(Tree("bad_year_movie.json")));
    MetaDataInfo stored;
    ASSERT_TRUE(db->SelectMetaDataById(4101, stored));
    // An unset ordinal reads as 0, the same value that a root such as the series has.
    EXPECT_EQ(0, stored.meta_no);
    // Both dates hold a letter among the year's digits. Reading only the leading digits would
    // yield 2 or 19, so the year must be taken whole or not at all.
    const struct {
        int metaId;
        const char* date;
    } cases[] = {{4101, "2O15-12-14"}, {5000, "19X5-12-15"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metaId);
        const int video = AddVideo("undated-" + std::to_string(c.metaId));
        ASSERT_TRUE(manager.SetActiveMeta(video, c.metaId));
        const MediaObjectDetail detail = Detail(video);
        EXPECT_EQ(c.date, detail.release_date);
        // The date text is copied as it stands, while the year keeps its value from the insert.
        EXPECT_EQ(1970, detail.year);
        EXPECT_EQ(0, detail.episode);
        EXPECT_EQ(MediaStatusReady, Status(video));
    }

    // Parents that name each other are followed once around.
    ASSERT_TRUE(manager.AddMetaData(Tree("looping_parents.json")));
    const int looping = AddVideo("around");
    // Collecting the parents' fields must stop at a node already visited, or this call would never
    // return.
    ASSERT_TRUE(manager.SetActiveMeta(looping, 6101));
    EXPECT_EQ("Around", Detail(looping).title);

    // A child that is no object: what came before it stays, the rest and the
    // root are not stored, though the root's images are registered.
    EXPECT_FALSE(manager.AddMetaData(Tree("broken_children.json")));
    // Children are stored before their parent, so episode 7101 and season 7100 are already in when
    // the bad child is met. The later 7300 and the root 7000 are never reached.
    ASSERT_TRUE(db->SelectMetaDataById(7101, stored));
    ASSERT_TRUE(db->SelectMetaDataById(7100, stored));
    EXPECT_FALSE(db->SelectMetaDataById(7300, stored));
    EXPECT_FALSE(db->SelectMetaDataById(7000, stored));
    ImageInfo image;
    EXPECT_TRUE(manager.GetImageCache().FindImageBySource(Image("broken-poster.jpg"), image));

    // A root without all of its keys is refused and logged.
    log.Clear();
    JsonObject root = Tree("movie.json");
    // Only one key is taken from an otherwise good tree, so the refusal can have no other cause.
    root.RemoveKey("meta_no");
    EXPECT_FALSE(manager.AddMetaData(root));
    EXPECT_TRUE(log.Contains("Meta doesn't contain enough information"));
    root = Tree("movie.json");
    // The key is present this time, but its text is no number, and that is refused too.
    root.SetString("id", "not a number");
    EXPECT_FALSE(manager.AddMetaData(root));
}

}  // namespace
}  // namespace ZORVA
