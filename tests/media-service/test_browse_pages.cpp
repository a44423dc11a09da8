// Folder listings read a page's rows, details and metadata in batches and
// remember folder sizes and page starts between requests. These tests hold
// the listings to what the one-object reads give, and check that a change of
// the library shows on the very next listing.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/RecordColumns.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "services/MediaService.h"
#include "services/ZService.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// A real service host is started once and shared by the tests of the suite, so the rows a test
// writes stay there for the ones after it. Each test therefore makes a folder of its own and looks
// at that folder. The helpers write rows straight through the DBInterface, while Get reads them
// back over HTTP; comparing the two ways is what the tests are built on.
class BrowsePagesTest : public ::testing::Test {
protected:
    // ASSERT_TRUE leaves this function when the host does not start, and port_ then stays 0.
    // service_ is set before Start, so the teardown deletes the host in that case too.
    static void SetUpTestSuite()
    {
        service_ = new MediaServiceHost();
        ASSERT_TRUE(service_->Start());
        port_ = service_->Port();
    }

    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    // Asks the manager anew on each call instead of keeping the pointer; the caller does not own
    // it.
    static DBInterface* Db() { return MediaManager::GetInstance().GetDBInterface(); }

    // Inserts the object together with its detail row and returns the id the insert wrote back
    // into the object. The counter gives each object its own path: the first is /media/1.bin.
    // EXPECT_TRUE is used because ASSERT_TRUE does not compile in a function that returns a value.
    static int AddObject(int classId, const std::string& title, const std::string& albumArt = "")
    {
        MediaObject object;
        object.class_id = classId;
        object.filepath = "/media/" + std::to_string(++files_) + ".bin";
        object.status = MediaStatusReady;
        MediaObjectDetail detail;
        detail.title = title;
        detail.album_art_url = albumArt;
        detail.rating = 2.5;
        detail.date_added = "2026-01-01T00:00:00Z";
        EXPECT_TRUE(Db()->InsertObjectAndDetail(object, detail));
        return object.id;
    }

    // Puts an entry below parent and returns its node id, which the insert fills in place of the
    // -1 given here. Folders pass -1 as objectId, since no object stands behind them.
    static int AddEntry(int parent, int classId, const std::string& title, int objectId)
    {
        VirtualObject node(-1, parent, title, classId, objectId);
        node.update_time = "2026-01-01T00:00:00Z";
        EXPECT_TRUE(Db()->InsertVirtualObject(node));
        return node.id;
    }

    // The caller picks the id, so parents can be named before their children are inserted. A
    // failed insert ends this helper only; the calling test records the failure and runs on.
    static void AddMeta(int id, int parent, const std::string& type, const std::string& json)
    {
        MetaDataInfo meta;
        meta.id = id;
        meta.parent_id = parent;
        meta.type = type;
        meta.data = JsonObject::FromValue(JsonValue::Parse(json));
        ASSERT_TRUE(Db()->InsertMetaData(meta));
    }

    // Runs one finished SQL statement in a write transaction, for rows the typed helpers cannot
    // produce. No values are bound, so the caller has to build the numbers into the text.
    static void Run(const std::string& statement)
    {
        ASSERT_TRUE(Db()->RunWriteTransaction("test", [&](soci::session& sql) {
            sql << statement;
            return true;
        }));
    }

    // The target goes into the request line as it is, so it must already be escaped. A status
    // other than 200 is recorded with the raw reply, and the body is still parsed. The helper only
    // reads shared state, which lets the last test call it from many threads.
    static JsonObject Get(const std::string& target)
    {
        const std::string request =
            "GET /zorva/Media/" + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
        RawHttpReply raw = SendRawHttp(port_, request);
        EXPECT_EQ(200, raw.status) << target << ": " << raw.bytes;
        return JsonObject::FromValue(JsonValue::Parse(raw.body));
    }

    // Copies the members of "data" in reply order. A body without that array gives an empty list,
    // which the callers' comparisons then report.
    static std::vector<JsonObject> Entries(const JsonObject& body)
    {
        std::vector<JsonObject> entries;
        JsonArray data;
        body.GetArray("data", data);
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject entry;
            data.GetObject(i, entry);
            entries.push_back(entry);
        }
        return entries;
    }

    // The folder's entries as the one-by-one reads order them.
    static std::vector<std::string> TitlesFromDatabase(int folder, int start, int limit)
    {
        // The session gives its connection back to the pool at the end of the scope. The inner
        // join drops sub-folders and objects without a detail row, so this fits only folders of
        // complete items.
        soci::session sql(*Db()->GetConnectionPool(true));
        std::vector<std::string> titles;
        std::string title;
        // An item's entry carries the title of its object's detail.
        soci::statement statement = (sql.prepare << "SELECT d.title FROM virtual_objects v JOIN object_details d "
                                                    "ON d.object_id = v.object_id WHERE v.parent_id = :p "
                                                    "ORDER BY v.object_id, v.id LIMIT :l OFFSET :s",
                                     soci::use(folder), soci::use(limit), soci::use(start), soci::into(title));
        // With false, execute loads no row, and the first fetch() below gets row one. With true,
        // the first row would already be in title and the loop would step over it.
        statement.execute(false);
        // Each fetch overwrites the one bound string, so the title has to be copied before the
        // next round.
        while (statement.fetch())
            titles.push_back(title);
        return titles;
    }

    static MediaServiceHost* service_;
    static int port_;
    static int files_;
};

MediaServiceHost* BrowsePagesTest::service_ = nullptr;
int BrowsePagesTest::port_ = 0;
int BrowsePagesTest::files_ = 0;

// Every kind of item a page can hold: metadata of each type, one node shared
// by two objects (its images are rewritten per reply), an object with two
// active links (the lower metadata id wins), a link to a missing node, a
// picture, album art, an object listed twice, one without detail row and a
// sub-folder.
TEST_F(BrowsePagesTest, PageEntriesAreTheSingleObjectDetails)
{
    const int folder = AddEntry(VirtualFolderId::VideoFolders, ObjectClassContainer, "Mixed", -1);
    const std::string images =
        "\"images\": {\"poster\": [{\"original\": \"http://img.example/p1.jpg\"}], "
        "\"backdrop\": [{\"original\": \"http://img.example/b1.jpg\"}]}";
    // The chain runs from episode 8202 over season 8201 to series 8200. Only the series has images
    // in it, so images in the episode's entry must have come from two levels up.
    AddMeta(8100, 0, "movie", "{\"title\": \"Shared\", \"genres\": [\"Drama\"], " + images + "}");
    AddMeta(8200, 0, "tvseries", "{\"title\": \"Show\", \"genres\": [\"Comedy\"], " + images + "}");
    AddMeta(8201, 8200, "season", "{\"title\": \"Season 1\"}");
    AddMeta(8202, 8201, "episode", "{\"title\": \"Pilot\", \"casts\": {\"Actor\": [\"A\"]}}");
    AddMeta(8300, 0, "album", "{\"title\": \"Record\", " + images + "}");
    AddMeta(8400, 0, "track", "{\"title\": \"Song\", \"genres\": [\"Pop\"]}");

    const int sharedA = AddObject(ObjectClassVideoItem, "");
    const int sharedB = AddObject(ObjectClassVideoItem, "Own Title");
    const int episode = AddObject(ObjectClassVideoItem, "Episode");
    const int album = AddObject(ObjectClassAudioItem, "Album Track", "http://img.example/cover.jpg");
    const int track = AddObject(ObjectClassAudioItem, "Track");
    const int twoLinks = AddObject(ObjectClassVideoItem, "Two Links");
    const int lostLink = AddObject(ObjectClassVideoItem, "Lost Link");
    const int picture = AddObject(ObjectClassImageItem, "Picture");
    const int plain = AddObject(ObjectClassVideoItem, "Plain");
    const int noDetail = AddObject(ObjectClassVideoItem, "No Detail");
    ASSERT_TRUE(MediaManager::GetInstance().SetActiveMeta(sharedA, 8100));
    ASSERT_TRUE(MediaManager::GetInstance().SetActiveMeta(sharedB, 8100));
    ASSERT_TRUE(MediaManager::GetInstance().SetActiveMeta(episode, 8202));
    ASSERT_TRUE(MediaManager::GetInstance().SetActiveMeta(album, 8300));
    ASSERT_TRUE(MediaManager::GetInstance().SetActiveMeta(track, 8400));
    // The links are written directly, past SetActiveMeta. The higher id 8400 goes in before 8100,
    // so a listing that merely takes the first link inserted would show the wrong one. No node
    // 9999 is ever added.
    Run("INSERT INTO object_meta (object_id, meta_id, active, update_time) VALUES (" + std::to_string(twoLinks) +
        ", 8400, 'true', ''), (" + std::to_string(twoLinks) + ", 8100, 'true', ''), (" + std::to_string(lostLink) +
        ", 9999, 'true', '')");
    // The folder entry made below still points to this object. The row is therefore part of the
    // total but cannot be shown.
    Run("DELETE FROM object_details WHERE object_id = " + std::to_string(noDetail));
    // The list names sharedA twice, giving 11 item rows for 10 objects; the sub-folder makes the
    // twelfth row.
    for (int id : {sharedA, sharedB, episode, album, track, twoLinks, lostLink, picture, plain, noDetail, sharedA})
        AddEntry(folder, ObjectClassVideoItem, "entry", id);
    AddEntry(folder, ObjectClassContainer, "Sub Folder", -1);

    // Each mode is appended after limit=-1, which asks for the whole folder in one reply, so the
    // three rounds cover the same rows.
    for (const char* mode : {"", "&mode=basic", "&remote=1"}) {
        SCOPED_TRACE(mode);
        const JsonObject body = Get("browse/" + std::to_string(folder) + "?limit=-1" + mode);
        const std::vector<JsonObject> entries = Entries(body);
        // 12 rows; the object without detail is left out.
        ASSERT_EQ(11u, entries.size()) << body.AsString();
        int64_t total = 0;
        EXPECT_TRUE(body.GetInt64("total", total));
        EXPECT_EQ(12, total);
        const bool full = std::string(mode) != "&mode=basic";
        const bool remote = std::string(mode) == "&remote=1";
        std::map<int, JsonObject> byObject;
        for (const JsonObject& entry : entries) {
            int id = -1;
            // Only the sub-folder has no object_id. It has no single-object read to compare with,
            // so its container_id is all that is checked.
            if (!entry.GetInt("object_id", id)) {
                EXPECT_TRUE(entry.HasKey("container_id")) << entry.AsString();
                continue;
            }
            JsonObject single;
            // The single read gets the same two flags as the listing. The whole JSON texts are
            // compared, so an extra, missing or differently ordered member fails as well.
            ASSERT_TRUE(MediaManager::GetInstance().GetMediaDetail(id, single, full, remote));
            EXPECT_EQ(single.AsString(), entry.AsString()) << "object " << id;
            byObject[id] = entry;
        }
        // Of the 11 entries one is the sub-folder and one the second listing of sharedA, which
        // lands on the same key: 9 remain.
        EXPECT_EQ(9u, byObject.size());
        if (full) {
            int meta = 0;
            EXPECT_TRUE(byObject[twoLinks].GetInt("meta_id", meta));
            EXPECT_EQ(8100, meta) << "the lowest active metadata id";
            EXPECT_FALSE(byObject[lostLink].HasKey("meta_id")) << "a link to a missing node";
            EXPECT_TRUE(byObject[episode].HasKey("images")) << "an episode shows its series' images";
        }
    }
}

// Pages at the same place before and after the folder changed: the sizes and
// page starts learnt from earlier pages must not outlive the change.
TEST_F(BrowsePagesTest, PagesFollowChangesOfTheFolder)
{
    const int folder = AddEntry(VirtualFolderId::VideoFolders, ObjectClassContainer, "Changing", -1);
    std::vector<int> objects;
    for (int n = 0; n < 30; ++n) {
        const std::string title = "Item " + std::to_string(n);
        objects.push_back(AddObject(ObjectClassVideoItem, title));
        AddEntry(folder, ObjectClassVideoItem, title, objects.back());
    }
    // Fetches one page, then asks the database for the same slice and the row count. Nothing else
    // writes in between, so both describe the same state of the folder.
    auto check = [&](int start, const char* when) {
        const JsonObject body = Get("browse/" + std::to_string(folder) + "?start=" + std::to_string(start) + "&limit=5");
        std::vector<std::string> titles;
        for (const JsonObject& entry : Entries(body)) {
            std::string title;
            entry.GetString("title", title);
            titles.push_back(title);
        }
        EXPECT_EQ(TitlesFromDatabase(folder, start, 5), titles) << when << ", start " << start;
        soci::session sql(*Db()->GetConnectionPool(true));
        long long total = 0;
        sql << "SELECT COUNT(*) FROM virtual_objects WHERE parent_id = :p", soci::use(folder), soci::into(total);
        // Starts at -1, a value no count can have, so a reply without a total fails.
        int64_t replied = -1;
        body.GetInt64("total", replied);
        EXPECT_EQ(total, replied) << when;
    };
    // Enough rounds to pass every pooled read connection more than once.
    const std::vector<std::pair<const char*, std::string>> changes = {
        {"unchanged", ""},
        {"after an entry moved to the front",
         "UPDATE virtual_objects SET object_id = " + std::to_string(objects[0]) +
             " WHERE parent_id = " + std::to_string(folder) +
             " AND object_id = " + std::to_string(objects[25])},
        {"after entries were removed",
         "DELETE FROM virtual_objects WHERE parent_id = " + std::to_string(folder) + " AND object_id IN (" +
             std::to_string(objects[3]) + ", " + std::to_string(objects[12]) + ")"},
        {"after an entry was added", ""},
    };
    for (const auto& change : changes) {
        // This change goes through InsertVirtualObject and the others through plain SQL, so both
        // ways of writing are covered. The entry shows as "Item 0", because its title comes from
        // the object's detail.
        if (std::string(change.first) == "after an entry was added")
            AddEntry(folder, ObjectClassVideoItem, "Item early", objects[0]);
        else if (!change.second.empty())
            Run(change.second);
        for (int round = 0; round < 12; ++round) {
            // The last start is never past the end: with 28 rows the page at 25 still has three
            // entries.
            for (int start : {0, 5, 10, 15, 20, 25})
                check(start, change.first);
        }
    }
}

// Listings run side by side on the web server's workers, each on its own
// pooled connection with the statements kept there: every reply must be the
// one a listing alone gives.
TEST_F(BrowsePagesTest, ListingsSideBySideAnswerAsOneAtATime)
{
    const int folder = AddEntry(VirtualFolderId::VideoFolders, ObjectClassContainer, "Busy", -1);
    for (int n = 0; n < 40; ++n) {
        const std::string title = "Busy " + std::to_string(n);
        AddEntry(folder, ObjectClassVideoItem, title, AddObject(ObjectClassVideoItem, title));
    }
    auto page = [&](int start, bool brief) {
        JsonObject body = Get("browse/" + std::to_string(folder) + "?start=" + std::to_string(start) + "&limit=5" +
                              (brief ? "&mode=basic" : ""));
        // The elapsed time differs from request to request and would make equal pages compare as
        // different.
        body.RemoveKey("_elapsed");
        return body.AsString();
    };
    // Filled before any thread starts, with 8 page starts times 2 modes. The threads look up only
    // these 16 keys; a missing one would make operator[] insert while others read the map.
    std::map<std::pair<int, bool>, std::string> alone;
    for (int start = 0; start < 40; start += 5) {
        for (bool brief : {false, true})
            alone[{start, brief}] = page(start, brief);
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < 8; ++client) {
        // client is captured by value because the loop changes it; the rest is captured by
        // reference and outlives the threads through the joins below.
        clients.emplace_back([&, client] {
            for (int round = 0; round < 16; ++round) {
                // The sum staggers the clients over the pages. Client 3 in round 6 gives 9: 9 % 8
                // is 1, so start 5, and 9 % 3 is 0, so the basic mode.
                const int start = 5 * ((client + round) % 8);
                const bool brief = (client + round) % 3 == 0;
                if (page(start, brief) != alone[{start, brief}])
                    ++mismatches;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(0, mismatches.load());
}

}  // namespace
