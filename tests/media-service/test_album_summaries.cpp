// "Music/Album" lists every album with its summary. The listing reads the
// summaries of a whole page together: these tests hold each entry to what the
// one-album read gives, and count the statements a listing of 2,000 albums
// runs (the server logs each one at TRACE).
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <string>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/SqliteConnection.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "services/MediaService.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "support/LogCapture.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Fills the database of a running media service with generated albums and series, then compares
// the listings with the single reads and counts the SQL statements. The suite starts the service
// once and its tests only read, so they share the data and can run in any order. Row ids are
// computed from the album or series number, which lets each insert refer to rows made by an
// earlier one without looking them up. The order of the inserts therefore matters.
constexpr int kAlbums = 2000;

// The interface comes from the process-wide manager, so this is of use only once the service has
// opened its database.
DBInterface* Db() { return MediaManager::GetInstance().GetDBInterface(); }

// Runs one statement in a write transaction of its own. A failure is reported with the statement's
// text but ends only this helper, so the filling goes on with the next one.
void Run(const std::string& statement)
{
    ASSERT_TRUE(Db()->RunWriteTransaction("test", [&](soci::session& sql) {
        sql << statement;
        return true;
    })) << statement;
}

// 2,000 albums of three tracks. Every other album has its metadata linked
// through album_meta, a quarter only through their tracks' active metadata,
// the rest none; genres, ratings, years and art vary by album. Then the odd
// ones: an album whose tracks carry another spelling, one without tracks, two
// containers whose titles differ only in case, and titles with quotes,
// backslashes, control characters and non-ASCII letters.
void FillLibrary()
{
    // A prefix that gives the statement after it a table n with the numbers 1 to 2000, so one
    // INSERT makes a row for each album.
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(kAlbums) + ") ";
    // Joined with n, this turns each album into three rows, with k running from 0 to 2.
    const std::string tracks = "(SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2) t";
    Run(numbers + "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
                  "SELECT 7, 2, -1, printf('Album %04d', i), '2026-01-01T00:00:00Z' FROM n");
    // Three ids per album never overlap because k stays below 3: album 1 has 100003 to 100005,
    // album 2 starts at 100006.
    Run(numbers + "INSERT INTO objects (id, parent_id, class_id, title, filepath, status, update_time) "
                  "SELECT 100000 + i * 3 + k, 0, 6, 'T', printf('/m/%d_%d.mp3', i, k), 3, '2026-01-01T00:00:00Z' "
                  "FROM n, " + tracks);
    // The remainders make the fields vary independently. Album 15, for example, has the genres
    // Rock and Pop, an art URL, a play count of 0 and the year 2005, while album 14 has no genre,
    // no art and the year 0.
    Run(numbers + "INSERT INTO object_details (object_id, album, artist, genre, title, duration, play_count, "
                  "play_date, rating, album_art_url, date_added, year, track_no) "
                  "SELECT 100000 + i * 3 + k, printf('Album %04d', i), printf('Artist %d', (i + k) % 7), "
                  "CASE i % 3 WHEN 0 THEN 'Rock,Pop' WHEN 1 THEN 'Jazz' ELSE NULL END, "
                  "printf('Track %d', k), 180 + k, i % 5, "
                  "CASE WHEN k = 1 THEN printf('2026-02-%02d', 1 + i % 28) ELSE NULL END, "
                  "(i + k) % 6, CASE WHEN i % 5 = 0 THEN printf('http://art.example/%d.jpg', i) ELSE NULL END, "
                  "printf('2025-%02d-01', 1 + (i + k) % 12), CASE WHEN i % 7 = 0 THEN 0 ELSE 1990 + i % 30 END, k + 1 "
                  "FROM n, " + tracks);
    // Finds each track's album by its title, so both the containers and the details have to be
    // there already.
    Run("INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
        "SELECT v.id, 6, d.object_id, d.title, '2026-01-01T00:00:00Z' FROM object_details d "
        "JOIN virtual_objects v ON v.parent_id = 7 AND v.title = d.album");
    // Album rows: linked directly (even albums) or found through the tracks
    // (albums 1, 5, 9, ...: release and track rows, active links).
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 500000 + i, 0, 0, 'album', CASE i % 3 "
                  "WHEN 0 THEN printf('{\"release_date\": \"%d-05-01\", \"images\": {\"poster\": "
                  "\"http://art.example/m%d.jpg\"}}', 1980 + i % 40, i) "
                  "WHEN 1 THEN '{\"release_date\": \"0000-00-00\"}' ELSE '{}' END "
                  "FROM n WHERE i % 2 = 0 OR i % 4 = 1");
    // Only even albums get a direct link. Odd ones such as 5 have an album row too, but must be
    // found through their tracks; albums 3, 7, 11 and so on have neither.
    Run(numbers + "INSERT INTO album_meta (album_id, meta_id) SELECT v.id, 500000 + i FROM n "
                  "JOIN virtual_objects v ON v.parent_id = 7 AND v.title = printf('Album %04d', i) WHERE i % 2 = 0");
    // The middle level between track and album: release 600005 has album row 500005 as its parent.
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 600000 + i, 500000 + i, 1, 'release', '{}' FROM n WHERE i % 4 = 1");
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 700000 + i * 3 + k, 600000 + i, k + 1, 'track', '{}' FROM n, " + tracks +
                  " WHERE i % 4 = 1");
    // Completes the chain for every fourth album. For album 5, object 100015 links to track row
    // 700015, whose parents are 600005 and then 500005.
    Run(numbers + "INSERT INTO object_meta (object_id, meta_id, active) "
                  "SELECT 100000 + i * 3 + k, 700000 + i * 3 + k, 'true' FROM n, " + tracks + " WHERE i % 4 = 1");

    // The odd ones.
    Run("INSERT INTO virtual_objects (parent_id, class_id, object_id, title) VALUES "
        "(7, 2, -1, 'Empty Album'), (7, 2, -1, 'CASE Album'), (7, 2, -1, 'case album'), "
        "(7, 2, -1, 'Quote \"and\" back\\slash'), (7, 2, -1, 'Tab' || char(9) || 'Album'), "
        "(7, 2, -1, 'Ünïcode Älbum'), (7, 2, -1, 'Spelt')");
    Run("INSERT INTO objects (id, parent_id, class_id, title, filepath, status) VALUES "
        "(90001, 0, 6, 'a', '/o/1.mp3', 3), (90002, 0, 6, 'b', '/o/2.mp3', 3), (90003, 0, 6, 'c', '/o/3.mp3', 3), "
        "(90004, 0, 6, 'd', '/o/4.mp3', 3), (90005, 0, 6, 'e', '/o/5.mp3', 3)");
    // The genres "Folk," and ",Blues" have an empty part after or before the comma, and the albums
    // 'case album' and 'SPELT' differ in case from a container's title.
    Run("INSERT INTO object_details (object_id, album, title, genre, year, rating) VALUES "
        "(90001, 'case album', 'a', 'Folk', 2001, 4), (90002, 'Quote \"and\" back\\slash', 'b', 'Folk,', 2002, 3), "
        "(90003, 'Tab' || char(9) || 'Album', 'c', ',Blues', 2003, 2), (90004, 'Ünïcode Älbum', 'd', 'Metal', 2004, 1), "
        "(90005, 'SPELT', 'e', 'Ska', 2005, 5)");
    // Matching in lower case puts the track of 'case album' under both containers with that name,
    // and the one of 'SPELT' under 'Spelt'. SQLite's own lower() changes ASCII letters only, which
    // is enough because the non-ASCII title is spelt alike on both sides.
    Run("INSERT INTO virtual_objects (parent_id, class_id, object_id, title) "
        "SELECT v.id, 6, d.object_id, d.title FROM object_details d "
        "JOIN virtual_objects v ON v.parent_id = 7 AND lower(v.title) = lower(d.album) WHERE d.object_id >= 90000");
}

constexpr int kSeries = 60;

// Series of four episodes over two seasons; two thirds linked to a series
// node (with posters, backdrops and genres for every other one) through
// their episodes' active metadata, some split between two nodes.
void FillSeries()
{
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(kSeries) + ") ";
    const std::string episodes = "(SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) e";
    Run(numbers + "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
                  "SELECT 14, 14, -1, printf('Show %02d', i), '2026-01-01T00:00:00Z' FROM n");
    // Four ids per series: show 1 has 300004 to 300007, show 2 starts at 300008.
    Run(numbers + "INSERT INTO objects (id, parent_id, class_id, title, filepath, status) "
                  "SELECT 300000 + i * 4 + k, 0, 7, 'E', printf('/v/%d_%d.mkv', i, k), 3 FROM n, " + episodes);
    // Integer division splits the episodes: k of 0 and 1 fall in season 1, 2 and 3 in season 2,
    // numbered 1 and 2 in each. Every fifth series has season 0 throughout.
    Run(numbers + "INSERT INTO object_details (object_id, series, season, episode, title, rating, play_date, "
                  "date_added, poster, backdrop) "
                  "SELECT 300000 + i * 4 + k, printf('Show %02d', i), CASE WHEN i % 5 = 0 THEN 0 ELSE 1 + k / 2 END, "
                  "1 + k % 2, printf('Episode %d', k), (i + k) % 6, "
                  "CASE WHEN k = 2 THEN printf('2026-03-%02d', 1 + i % 28) ELSE NULL END, "
                  "printf('2025-%02d-01', 1 + (i + k) % 12), (i + k) % 3, i % 2 FROM n, " + episodes);
    Run("INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
        "SELECT v.id, 7, d.object_id, d.title, '2026-01-01T00:00:00Z' FROM object_details d "
        "JOIN virtual_objects v ON v.parent_id = 14 AND v.title = d.series");
    // Series whose number divides by 3 get no node, which leaves 40 of 60. Every seventh is typed
    // as a movie, and the lists hold stray values, a number among the genres and a plain string
    // among the posters, so reading has to cope with both.
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 800000 + i, 0, 0, CASE WHEN i % 7 = 0 THEN 'movie' ELSE 'series' END, CASE i % 2 "
                  "WHEN 0 THEN printf('{\"title\": \"Show %02d\", \"description\": \"About %d\", "
                  "\"classification\": \"TV-14\", \"release_date\": \"2001-02-03\", \"genres\": [\"Drama\", 3], "
                  "\"images\": {\"poster\": [{\"original\": \"http://img.example/p%d.jpg\"}, \"x\", "
                  "{\"original\": \"http://img.example/q%d.jpg\"}], \"backdrop\": [{\"original\": "
                  "\"http://img.example/b%d.jpg\"}]}}', i, i, i, i, i) "
                  "ELSE '{\"title\": \"Plain\"}' END FROM n WHERE i % 3 != 0");
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 810000 + i, 800000 + i, 1, 'season', '{}' FROM n WHERE i % 3 != 0");
    // A second node for the even series, which their first episode links to.
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 820000 + i, 0, 0, 'series', '{\"title\": \"Other\"}' FROM n WHERE i % 3 != 0 AND i % 2 = 0");
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 830000 + i, 820000 + i, 1, 'season', '{}' FROM n WHERE i % 3 != 0 AND i % 2 = 0");
    // Show 2 is split: its first episode 840008 leads through season 830002 to node 820002, the
    // other three through 810002 to 800002.
    Run(numbers + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                  "SELECT 840000 + i * 4 + k, CASE WHEN k = 0 AND i % 2 = 0 THEN 830000 + i ELSE 810000 + i END, "
                  "k + 1, 'episode', '{}' FROM n, " + episodes + " WHERE i % 3 != 0");
    // For shows 1, 5, 13 and so on the last episode's link is inactive, so that links which must
    // not count are present too.
    Run(numbers + "INSERT INTO object_meta (object_id, meta_id, active) "
                  "SELECT 300000 + i * 4 + k, 840000 + i * 4 + k, CASE WHEN k = 3 AND i % 4 = 1 THEN 'false' ELSE "
                  "'true' END FROM n, " + episodes + " WHERE i % 3 != 0");
}

// The service and its data are shared by the whole suite because filling the library for each test
// would be slow. A test that changed rows would affect the ones after it.
class AlbumSummariesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Statements are traced on the connections opened from now on.
        savedLevel_ = Logger::Instance().level.load();
        // Both the level and the tracing have to be set before the service opens its connections,
        // or the statement counts would find nothing in the log.
        Logger::Instance().level = LogLevelTrace;
        SqliteConnection::TraceStatements(true);
        service_ = new MediaServiceHost();
        // The library is filled from within Start, when the database is open.
        ASSERT_TRUE(service_->Start([] {
            FillLibrary();
            FillSeries();
        }));
        // Known only once the service has started, and needed by each request.
        port_ = service_->Port();
    }

    static void TearDownTestSuite()
    {
        // The service goes first, while tracing is still as it was at the start; then the
        // process-wide log settings are put back for other suites.
        delete service_;
        service_ = nullptr;
        SqliteConnection::TraceStatements(false);
        Logger::Instance().level = savedLevel_;
    }

    // Sends a real HTTP request and returns the parsed body. A status other than 200 is recorded
    // with the raw reply, but the body is still parsed, so callers check for the data they need.
    static JsonObject Get(const std::string& target)
    {
        const std::string request =
            "GET /zorva/Media/" + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
        RawHttpReply raw = SendRawHttp(port_, request);
        EXPECT_EQ(200, raw.status) << target << ": " << raw.bytes;
        return JsonObject::FromValue(JsonValue::Parse(raw.body));
    }

    static MediaServiceHost* service_;
    static int port_;
    static int savedLevel_;
};

MediaServiceHost* AlbumSummariesTest::service_ = nullptr;
int AlbumSummariesTest::port_ = 0;
int AlbumSummariesTest::savedLevel_ = LogLevelLog;

TEST_F(AlbumSummariesTest, EveryEntryCarriesTheSummaryOfItsAlbum)
{
    const JsonObject body = Get("music/album?limit=-1");
    JsonArray entries;
    ASSERT_TRUE(body.GetArray("data", entries)) << body.AsString().substr(0, 500);
    // The 2,000 regular albums and the seven odd ones; a limit of -1 lifts the page limit.
    ASSERT_EQ(static_cast<size_t>(kAlbums + 7), entries.Size());

    MediaManager& media = MediaManager::GetInstance();
    int checked = 0;
    for (size_t i = 0; i < entries.Size(); ++i) {
        JsonObject entry;
        ASSERT_TRUE(entries.GetObject(i, entry));
        std::string title;
        ASSERT_TRUE(entry.GetString("title", title));
        SCOPED_TRACE(title);
        MusicAlbumInfo info;
        // The single read goes by title alone, so titles that differ only in case or hold quotes
        // and control characters have to find the right album here as well.
        ASSERT_TRUE(media.GetMusicAlbumInfo(title, info));
        JsonObject expected = info.ToJsonObject();
        // The listing hands album art out as an image object.
        std::string art;
        // The single read gives the art as a plain string. It is wrapped and passed through the
        // same URL preparation as in the listing, or the two forms could never be equal.
        if (expected.GetString("album_art", art)) {
            JsonObject image;
            image.SetString("original", art);
            media.PrepareImageUrls(image, false);
            expected.SetObject("album_art", image);
        }
        // Walks the summary's keys only: an entry may carry further fields of its own, but may not
        // lack or change one of these.
        for (const std::string& key : expected.GetKeys()) {
            JsonValue want;
            JsonValue got;
            ASSERT_TRUE(expected.GetValue(key, want));
            ASSERT_TRUE(entry.GetValue(key, got)) << key;
            EXPECT_EQ(want.AsString(), got.AsString()) << key;
        }
        ++checked;
    }
    EXPECT_EQ(kAlbums + 7, checked);
}

TEST_F(AlbumSummariesTest, EveryEntryCarriesTheSummaryOfItsSeries)
{
    const JsonObject body = Get("tvseries?limit=-1");
    JsonArray entries;
    ASSERT_TRUE(body.GetArray("data", entries)) << body.AsString().substr(0, 500);
    ASSERT_EQ(static_cast<size_t>(kSeries), entries.Size());

    MediaManager& media = MediaManager::GetInstance();
    for (size_t i = 0; i < entries.Size(); ++i) {
        JsonObject entry;
        ASSERT_TRUE(entries.GetObject(i, entry));
        // The entry's title may be the series node's: the folder's own is
        // the one the summary goes by.
        int folder = 0;
        // The container id leads back to the folder row, whose title is then used for the single
        // read.
        ASSERT_TRUE(entry.GetInt("container_id", folder));
        VirtualObject row;
        ASSERT_TRUE(media.GetVirtualObject(folder, row));
        const std::string& title = row.title;
        SCOPED_TRACE(title);
        TVSeriesInfo info;
        ASSERT_TRUE(media.GetTVSeriesInfo(title, info));
        JsonObject expected = info.ToJsonObject();
        JsonObject images;
        if (expected.GetObject("images", images))
            media.PrepareImageUrls(images, false);
        std::string art;
        // As for albums, a plain art string has to become an image object before the comparison.
        if (expected.GetString("album_art", art)) {
            JsonObject image;
            image.SetString("original", art);
            media.PrepareImageUrls(image, false);
            expected.SetObject("album_art", image);
        }
        for (const std::string& key : expected.GetKeys()) {
            JsonValue want;
            JsonValue got;
            ASSERT_TRUE(expected.GetValue(key, want));
            ASSERT_TRUE(entry.GetValue(key, got)) << key;
            EXPECT_EQ(want.AsString(), got.AsString()) << key;
        }
    }
}

// A listing of 2,000 albums runs about as many statements as one of a single
// album (one per album and summary step before: some 14,000).
TEST_F(AlbumSummariesTest, AListingOfTwoThousandAlbumsRunsAFewStatements)
{
    int one = 0;
    {
        // This capture ends with the block, so its count is not mixed with that of the full
        // listing.
        LogCapture log;
        const JsonObject body = Get("music/album?limit=1");
        JsonArray entries;
        ASSERT_TRUE(body.GetArray("data", entries));
        ASSERT_EQ(1u, entries.Size());
        one = log.Count("[SQL] ");
    }
    LogCapture log;
    const JsonObject body = Get("music/album?limit=-1");
    JsonArray entries;
    ASSERT_TRUE(body.GetArray("data", entries));
    ASSERT_EQ(static_cast<size_t>(kAlbums + 7), entries.Size());
    const int all = log.Count("[SQL] ");
    // Guards the limits below: with tracing off both counts would be 0 and the limits would hold
    // without proving anything.
    EXPECT_GT(one, 0);
    // Leaves room for a few extra statements, but not for one per album or per small group of
    // albums.
    EXPECT_LE(all, one + 5);
    // A fixed ceiling as well, since the comparison alone would not notice if both listings grew
    // together.
    EXPECT_LE(all, 30);
}

// A listing whose client has gone (its time limit ran out) stops before it
// reads the summaries: the work would be for nobody.
TEST_F(AlbumSummariesTest, AListingWhoseClientHasGoneStops)
{
    // The run with the client still there is the control: it shows that setting the callback does
    // not stop a listing by itself.
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone);
        JsonObject data;
        data.SetInt("limit", -1);
        // Goes to the service directly and not over HTTP, so that the test can decide what the
        // callback answers.
        ServiceRequest request("Media", "music/album", data, "GET");
        int asked = 0;
        request.clientGone = [&asked, gone] {
            ++asked;
            return gone;
        };
        ServiceResponse response;
        LogCapture log;
        // The return value is 0 in both runs; an abandoned request shows only in the response's
        // error.
        EXPECT_EQ(0, MediaService::GetInstance().HandleRequest(request, response));
        // Without this the finished listing would prove little, as the callback might never have
        // been asked.
        EXPECT_GT(asked, 0);
        JsonArray entries;
        if (gone) {
            EXPECT_EQ("Request abandoned!", response.GetError());
            EXPECT_FALSE(response.body.GetArray("data", entries));
            // The tracing switched on for the suite puts statements in the log, so a count of 0
            // means that the summary query did not run.
            EXPECT_EQ(0, log.Count("SELECT d.album"));
            EXPECT_EQ(1, log.Count("stopped: its client has gone"));
        } else {
            EXPECT_EQ("success", response.GetStatus());
            ASSERT_TRUE(response.body.GetArray("data", entries));
            EXPECT_EQ(static_cast<size_t>(kAlbums + 7), entries.Size());
        }
    }
}

}  // namespace
