// The image cache over a real database file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "library/manager/ImageCache.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// A database whose image inserts can be held up, to watch the cache while a
// write is slow.
class GatedDatabase : public MediaDBPlugin {
public:
    using MediaDBPlugin::MediaDBPlugin;

    // The wait comes before the base class writes, so a held insert has not touched the table yet.
    // The lock is released before the real insert, so the gate can still be used while the
    // database works.
    bool InsertImage(ImageInfo& image) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (gated) {
            // Set under the mutex and kept, so WaitUntilHeld returns even if the insert arrived
            // first. It is not reset, so it can only announce the first held insert of an object.
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !gated; });
        }
        lock.unlock();
        return MediaDBPlugin::InsertImage(image);
    }
    // Closes the gate, not the database. Only inserts that begin afterwards are held, so rows a
    // test needs beforehand must be added first.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex);
        gated = true;
    }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return waiting; });
    }
    // Lets a held insert go on. Without this call it waits for ever, and so does whoever waits for
    // its thread.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        gated = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool gated = false;
    bool waiting = false;
};

class ImageCacheTest : public ::testing::Test {
protected:
    // The order matters: the database is started before the cache is given it, and Reload reads
    // from it.
    void SetUp() override {
        db = std::make_unique<GatedDatabase>(dir.Join("zorva.db"));
        ASSERT_TRUE(db->Start());
        cache.SetDatabase(db.get());
        ASSERT_TRUE(cache.Reload());
    }

    static ImageInfo Image(const std::string& source, const std::string& type = "poster") {
        ImageInfo image;
        image.source = source;
        image.type = type;
        return image;
    }
    // Source and height follow from the width: 400 gives a source ending in /400 and a height of
    // 400 * 3 / 2 = 600. Thumbnails of equal width thus share a source, and only the path tells
    // them apart.
    static ThumbnailInfo Thumbnail(int imageId, const std::string& path, int width) {
        ThumbnailInfo thumbnail;
        thumbnail.image_id = imageId;
        thumbnail.path = path;
        thumbnail.source = "http://thumbs.example/" + std::to_string(width);
        thumbnail.type = "normal";
        thumbnail.width = width;
        thumbnail.height = width * 3 / 2;
        return thumbnail;
    }
    // Counts in the table itself, past the cache, so a test can tell whether a refused call wrote
    // a row. Any name other than "images" counts the thumbnails.
    size_t RowCount(const char* table) {
        if (std::string(table) == "images") {
            std::vector<ImageInfo> rows;
            EXPECT_TRUE(db->SelectAllImages(rows));
            return rows.size();
        }
        std::vector<ThumbnailInfo> rows;
        EXPECT_TRUE(db->SelectAllThumbnails(rows));
        return rows.size();
    }

    test::TempDir dir;
    // Declared after the folder that holds its file and before the cache that is given its
    // address, so destruction runs from cache to database to folder.
    std::unique_ptr<GatedDatabase> db;
    ImageCache cache;
};

TEST_F(ImageCacheTest, FindsRowsBySourceAndPathAfterReload) {
    const std::string poster = "http://images.example/poster.jpg";
    ImageInfo image = Image(poster);
    ASSERT_TRUE(cache.AddImage(image));
    ASSERT_GT(image.id, 0);

    ThumbnailInfo large = Thumbnail(image.id, "/cache/thumbs/poster_400.jpg", 400);
    ThumbnailInfo small = Thumbnail(image.id, "/cache/thumbs/poster_200.jpg", 200);
    ThumbnailInfo orphan = Thumbnail(0, "/cache/thumbs/orphan.jpg", 300);  // no image
    // The 400 wide thumbnail goes in before the 200 one; the look-up by source alone is expected
    // to return the first.
    ASSERT_TRUE(cache.AddThumbnail(large));
    ASSERT_TRUE(cache.AddThumbnail(small));
    ASSERT_TRUE(cache.AddThumbnail(orphan));
    // A row written behind the cache's back that repeats a known path.
    ThumbnailInfo repeated = Thumbnail(image.id, large.path, 100);
    ASSERT_TRUE(db->InsertThumbnail(repeated));

    // A second, empty cache, so that every answer below comes from rows read by Reload and not
    // from what the first cache kept in memory.
    ImageCache reloaded;
    reloaded.SetDatabase(db.get());
    ASSERT_TRUE(reloaded.Reload());

    ImageInfo foundImage;
    ASSERT_TRUE(reloaded.FindImageBySource(poster, foundImage));
    EXPECT_EQ(foundImage.id, image.id);
    EXPECT_EQ(foundImage.type, "poster");
    EXPECT_TRUE(reloaded.GetImage(image.id, foundImage));
    EXPECT_EQ(reloaded.NextImageId(), image.id + 1);

    ThumbnailInfo found;
    // Thumbnails are looked up by the source of the image they belong to, not by their own source.
    ASSERT_TRUE(reloaded.FindThumbnailBySource(poster, found));
    EXPECT_EQ(found.id, large.id);  // indexed first
    ASSERT_TRUE(reloaded.FindThumbnailBySourceAndWidth(poster, 200, found));
    EXPECT_EQ(found.id, small.id);
    EXPECT_FALSE(reloaded.FindThumbnailBySourceAndWidth(poster, 100, found));  // skipped row
    ASSERT_TRUE(reloaded.FindThumbnailByPath(large.path, found));
    EXPECT_EQ(found.id, large.id);
    ASSERT_TRUE(reloaded.FindThumbnailByPath(orphan.path, found));
    EXPECT_EQ(found.id, orphan.id);
    // The orphan is 300 wide but has no image, so it can be reached by its path and not through
    // the poster.
    EXPECT_FALSE(reloaded.FindThumbnailBySourceAndWidth(poster, 300, found));
    // The table holds four thumbnails; the one with the repeated path is left out, which leaves
    // the large, the small and the orphan.
    EXPECT_EQ(reloaded.ThumbnailCount(), 3u);
    EXPECT_FALSE(reloaded.FindImageBySource("http://images.example/other.jpg", foundImage));
}

TEST_F(ImageCacheTest, RefusedOrFailedWritesLeaveCacheAndTableAsTheyWere) {
    test::LogCapture log;
    ImageInfo image = Image("/music/album/folder.jpg", "album_art");
    ASSERT_TRUE(cache.AddImage(image));

    // Duplicates are refused before anything is written.
    ImageInfo sameSource = Image(image.source);
    EXPECT_FALSE(cache.AddImage(sameSource));
    ImageInfo sameId = Image("/music/other/folder.jpg");
    // The source is new here, so the id alone has to cause the refusal.
    sameId.id = image.id;
    EXPECT_FALSE(cache.AddImage(sameId));
    EXPECT_TRUE(log.Contains("Image already exists! image_id: " + std::to_string(image.id)));
    ImageInfo noSource = Image("");
    EXPECT_FALSE(cache.AddImage(noSource));
    EXPECT_EQ(RowCount("images"), 1u);

    // The table refuses a source it holds already (a row the cache never saw).
    ImageInfo outside = Image("http://images.example/outside.jpg");
    // Written straight to the database without a Reload, so the cache's own duplicate check cannot
    // catch the clash and the refusal has to come from the table.
    ASSERT_TRUE(db->InsertImage(outside));
    ImageInfo clash = Image(outside.source);
    EXPECT_FALSE(cache.AddImage(clash));
    EXPECT_TRUE(log.Contains("[ImageCache::AddImage] Error insert image into database"));
    // After a failed insert the caller's object must not carry an id that looks like a stored row.
    EXPECT_EQ(clash.id, -1);
    ImageInfo probe;
    EXPECT_FALSE(cache.FindImageBySource(outside.source, probe));
    EXPECT_EQ(cache.ImageCount(), 1u);

    // Updates: unknown ids are refused, a failed write changes nothing.
    ImageInfo unknown = Image("/x.jpg");
    unknown.id = 999;
    EXPECT_FALSE(cache.UpdateImage(unknown));
    EXPECT_TRUE(log.Contains("Image doesn't exist! image_id: 999"));
    ImageInfo changed = image;
    changed.source = outside.source;  // taken in the table
    changed.type = "poster";
    EXPECT_FALSE(cache.UpdateImage(changed));
    // The cache must still hold the old source and type: had it changed its copy before the write
    // failed, it would now disagree with the table.
    ASSERT_TRUE(cache.GetImage(image.id, probe));
    EXPECT_EQ(probe.source, image.source);
    EXPECT_EQ(probe.type, "album_art");
    EXPECT_FALSE(cache.FindImageBySource(outside.source, probe));

    // A successful update is written and stamped; the old source still finds it.
    changed.source = "/music/album/cover.jpg";
    changed.update_time = "2020-01-01T00:00:00Z";
    ASSERT_TRUE(cache.UpdateImage(changed));
    ASSERT_TRUE(cache.FindImageBySource(image.source, probe));
    EXPECT_EQ(probe.source, "/music/album/cover.jpg");
    // The caller's time is replaced by the cache's own stamp.
    EXPECT_NE(probe.update_time, "2020-01-01T00:00:00Z");
    ImageInfo row;
    // Read from the database, since the look-ups above would succeed even if only the copy in
    // memory had changed.
    ASSERT_TRUE(db->SelectImage(image.id, row));
    EXPECT_EQ(row.source, "/music/album/cover.jpg");
    EXPECT_EQ(row.type, "poster");

    // Thumbnails: empty path, a known one, and one the table refuses (no source).
    ThumbnailInfo noPath = Thumbnail(image.id, "", 200);
    EXPECT_FALSE(cache.AddThumbnail(noPath));
    ThumbnailInfo thumbnail = Thumbnail(image.id, "/cache/a.jpg", 200);
    ASSERT_TRUE(cache.AddThumbnail(thumbnail));
    ThumbnailInfo again = thumbnail;
    EXPECT_FALSE(cache.AddThumbnail(again));
    EXPECT_TRUE(log.Contains("[ImageCache] thumbnail already exists!"));
    ThumbnailInfo unsourced = Thumbnail(image.id, "/cache/b.jpg", 400);
    // The path is new, so the cache lets it through and the table refuses it. The path must not
    // stay indexed afterwards.
    unsourced.source.clear();
    EXPECT_FALSE(cache.AddThumbnail(unsourced));
    EXPECT_TRUE(log.Contains("[ImageCache::AddThumbnail] Error insert thumbnail into database"));
    ThumbnailInfo found;
    EXPECT_FALSE(cache.FindThumbnailByPath("/cache/b.jpg", found));
    EXPECT_EQ(cache.ThumbnailCount(), 1u);
    EXPECT_EQ(RowCount("thumbnails"), 1u);
}

// Compacting makes the index afresh: every look-up answers as before, also
// while it runs, and later writes are checked against the new copy.
TEST_F(ImageCacheTest, CompactingKeepsEveryLookupAndWhatIsRefused) {
    std::vector<ImageInfo> images;
    for (int i = 0; i < 50; ++i) {
        images.push_back(Image("/music/album " + std::to_string(i) + "/folder.jpg", "album_art"));
        ASSERT_TRUE(cache.AddImage(images.back()));
        // 400 comes before 200 for each image, which fixes the answer expected later from the
        // look-up by source alone. Two widths for 50 images make 100 thumbnails.
        for (int width : {400, 200}) {
            ThumbnailInfo thumbnail =
                Thumbnail(images.back().id, "/cache/" + std::to_string(i) + "_" + std::to_string(width) + ".jpg", width);
            ASSERT_TRUE(cache.AddThumbnail(thumbnail));
        }
    }
    // A copy is updated, so images[7] keeps the old source. The loop further down therefore also
    // checks that the old source still finds the image after compacting.
    ImageInfo moved = images[7];
    moved.source = "/music/album 7/cover.jpg";
    ASSERT_TRUE(cache.UpdateImage(moved));

    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    // Looks up without pause while the index is rebuilt. Misses are only counted here and judged
    // after the join. The thread reads `images` by reference, so the vector must not change until
    // then.
    std::thread reader([&] {
        ImageInfo image;
        ThumbnailInfo thumbnail;
        while (!done.load()) {
            if (!cache.FindImageBySource(images[3].source, image)) ++misses;
            if (!cache.FindThumbnailBySourceAndWidth(images[3].source, 200, thumbnail)) ++misses;
        }
    });
    cache.Compact();
    cache.Compact();  // nothing added since: left as it is
    done = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);

    ImageInfo image;
    ThumbnailInfo thumbnail;
    for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_TRUE(cache.FindImageBySource(images[i].source, image)) << i;
        EXPECT_EQ(image.id, images[i].id);
        ASSERT_TRUE(cache.FindThumbnailBySource(images[i].source, thumbnail));
        EXPECT_EQ(thumbnail.width, 400);  // still the first one indexed
        ASSERT_TRUE(cache.FindThumbnailBySourceAndWidth(images[i].source, 200, thumbnail));
        // Key and result come from the same object, so the look-up must also work when its output
        // overwrites the path it was asked for.
        EXPECT_TRUE(cache.FindThumbnailByPath(thumbnail.path, thumbnail));
    }
    ASSERT_TRUE(cache.FindImageBySource(moved.source, image));
    EXPECT_EQ(image.id, moved.id);
    EXPECT_EQ(cache.ImageCount(), 50u);
    EXPECT_EQ(cache.ThumbnailCount(), 100u);

    // The rebuilt index must refuse the same duplicates as before, both for an image source and
    // for a thumbnail path.
    ImageInfo again = Image(images[0].source);
    EXPECT_FALSE(cache.AddImage(again));
    ThumbnailInfo known;
    ASSERT_TRUE(cache.FindThumbnailByPath("/cache/1_400.jpg", known));
    EXPECT_FALSE(cache.AddThumbnail(known));
    ImageInfo later = Image("/music/later/folder.jpg");
    ASSERT_TRUE(cache.AddImage(later));
    // The new image takes the next free id, so the counter has to survive compacting too.
    EXPECT_EQ(later.id, cache.NextImageId() - 1);
    cache.Compact();
    EXPECT_TRUE(cache.FindImageBySource(later.source, image));
    // The 50 images plus the later one; compacting leaves the table's rows alone.
    EXPECT_EQ(RowCount("images"), 51u);
}

TEST_F(ImageCacheTest, LookupsAreNotHeldUpByASlowWrite) {
    ImageInfo known = Image("http://images.example/known.jpg");
    ASSERT_TRUE(cache.AddImage(known));

    // Closed only after the known image is in, as its own insert would otherwise be held.
    db->Close();
    ImageInfo slow = Image("http://images.example/slow.jpg");
    std::future<bool> writer = std::async(std::launch::async, [this, &slow] { return cache.AddImage(slow); });
    // Makes sure the writer is really inside the database before the reader starts; otherwise the
    // look-up might simply run first and prove nothing.
    db->WaitUntilHeld();

    std::future<bool> reader = std::async(std::launch::async, [this, &known] {
        ImageInfo out;
        return cache.FindImageBySource(known.source, out) && out.id == known.id;
    });
    // The wait is bounded, so a look-up blocked by the write shows up as a failure instead of a
    // hang. The outcome is only stored here, because the gate has to open before the assertion:
    // returning early with it closed would leave the futures' destructors waiting for a writer
    // that cannot finish.
    const bool answered = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    db->Open();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(writer.get());
    ImageInfo out;
    // Once the writer has returned true, the image it added must be found as well.
    EXPECT_TRUE(cache.FindImageBySource(slow.source, out));
}

}  // namespace
}  // namespace ZORVA
