// The Media service on a real host (HTTP on a free loopback port) over a real
// media library in SQLite: paging, routes, status filters, search, details,
// and the changes it writes (delete, rating, poster of a series, metadata).
//
// The library: an album "Big Album" of 45 tracks and a two-disc album under
// Music/Album (all tracks also under Music/All Music), three movies and a
// folder under Video/Movies, a TV series of four episodes under Video/Series,
// and nested folders under Video/Folders: "Clips" > "Holiday" > clips.
// The media manager's background work stays paused, so that nothing but the
// requests changes the tree.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "services/MediaService.h"
#include "services/ZService.h"
#include "support/LogCapture.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The ids of what FillLibrary made, for the tests to refer to by role. A folder or object id of -1
// has not been filled yet.
struct Library {
    int bigAlbum = -1;                // folder of 45 tracks
    std::vector<int> bigAlbumTracks;  // object ids, track 1 first
    int doubleAlbum = -1;
    int series = -1;  // Video/Series folder
    std::vector<int> episodes;
    int movieFolder = -1;  // pure folder under Video/Movies
    // Looked up with operator[], which returns 0 for a title that is not in the map instead of
    // failing, so titles in the tests must be spelled as in FillLibrary.
    std::map<std::string, int> movies;  // title -> object id
    int clips = -1;                     // Video/Folders/Clips
    int holiday = -1;                   // Video/Folders/Clips/Holiday
    std::map<std::string, int> videos;  // clip title -> object id
    int trash = -1;                     // an object only for the delete test
    int metaMovie = -1;                 // an object only for the metadata test
    // Chosen here rather than given by the database. FillLibrary repeats the number inside the
    // JSON text, and the two have to agree.
    int metaId = 7100;
};

// Starts one host for the suite, and the tests share the library that FillLibrary puts into it.
// Tests send raw HTTP through Send and Get, pick members out of the reply with Text, Int and
// Titles, and look past the service with Column. What a test writes stays for the next one, so the
// writing tests keep to objects and columns whose state the other tests do not assert.
class MediaServiceTest : public ::testing::Test {
protected:
    // Start is given FillLibrary as a callback, so the rows are its business and the tests find
    // the ids in lib_. A start that fails leaves port_ at 0.
    static void SetUpTestSuite()
    {
        service_ = new MediaServiceHost();
        ASSERT_TRUE(service_->Start(FillLibrary));
        port_ = service_->Port();
    }

    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    // Inserts an object with its detail and, for a parent of 0 or more, a folder entry under the
    // same title. A negative parent leaves the object outside the tree. fill runs after the
    // defaults are set and before the insert, so it may add to them or replace them.
    static int AddObject(int classId, const std::string& title, MediaStatus status, int parent,
                         const std::function<void(MediaObjectDetail&)>& fill = nullptr)
    {
        DBInterface* db = MediaManager::GetInstance().GetDBInterface();
        MediaObject object;
        object.class_id = classId;
        object.filepath = "/media/" + std::to_string(++files_) + ".bin";
        object.status = status;
        MediaObjectDetail detail;
        detail.title = title;
        detail.date_added = "2026-01-01T00:00:00Z";
        if (fill)
            fill(detail);
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        // Object and entry classes differ for music: an audio item is entered as a music track. A
        // video item keeps its class.
        if (parent >= 0)
            AddEntry(parent, classId == ObjectClassAudioItem ? ObjectClassMusicTrack : classId, title, object.id);
        return object.id;
    }

    // Returns the id the insert wrote into the node. Folders pass -1 as objectId; passing the id
    // of an existing object again gives that object one more place in the tree.
    static int AddEntry(int parent, int classId, const std::string& title, int objectId)
    {
        VirtualObject node(-1, parent, title, classId, objectId);
        node.update_time = "2026-01-01T00:00:00Z";
        EXPECT_TRUE(MediaManager::GetInstance().GetDBInterface()->InsertVirtualObject(node));
        return node.id;
    }

    // Each folder is made before its contents, since its id is the parent they are entered under.
    // The counts, statuses and titles chosen here are the numbers and lists the tests expect, so a
    // change here has to be followed there.
    static void FillLibrary()
    {
        Library& lib = lib_;
        lib.bigAlbum = AddEntry(VirtualFolderId::MusicAlbum, ObjectClassMusicAlbum, "Big Album", -1);
        for (int n = 1; n <= 45; ++n) {
            char title[16];
            // The two digits make alphabetical and numerical order the same, "Track 02" before
            // "Track 10". They also keep "Track 04" out of a search for "track 4".
            std::snprintf(title, sizeof title, "Track %02d", n);
            // Every third track is imported: 3, 6 and so on to 45, which makes 15. The status
            // filter test relies on that number.
            const int id = AddObject(ObjectClassAudioItem, title, n % 3 == 0 ? MediaStatusImported : MediaStatusReady,
                                     lib.bigAlbum, [n](MediaObjectDetail& d) {
                                         d.album = "Big Album";
                                         d.track_no = n;
                                     });
            // A second entry for the same object, not a second object, so a track is reachable by
            // two paths but has one detail and one rating.
            AddEntry(VirtualFolderId::MusicAllMusic, ObjectClassMusicTrack, title, id);
            lib.bigAlbumTracks.push_back(id);
        }
        lib.doubleAlbum = AddEntry(VirtualFolderId::MusicAlbum, ObjectClassMusicAlbum, "Double Album", -1);
        for (int disc = 1; disc <= 2; ++disc) {
            for (int n = 1; n <= 3; ++n) {
                const std::string title = "Disc " + std::to_string(disc) + " Song " + std::to_string(n);
                // The track numbers 1 to 3 occur on both discs, and only the titles tell the discs
                // apart. The folder summary must still count six.
                const int id = AddObject(ObjectClassAudioItem, title, MediaStatusReady, lib.doubleAlbum,
                                         [n](MediaObjectDetail& d) {
                                             d.album = "Double Album";
                                             d.track_no = n;
                                         });
                AddEntry(VirtualFolderId::MusicAllMusic, ObjectClassMusicTrack, title, id);
            }
        }

        // Beta Movie is the only imported one, so the filters for ready and for not ready split
        // the three. Each movie is entered in two folders.
        for (const auto& movie : std::vector<std::pair<std::string, MediaStatus>>{
                 {"Alpha Movie", MediaStatusReady}, {"Beta Movie", MediaStatusImported}, {"Gamma Movie", MediaStatusReady}}) {
            const int id = AddObject(ObjectClassVideoItem, movie.first, movie.second, VirtualFolderId::VideoMovies);
            AddEntry(VirtualFolderId::VideoAllVideo, ObjectClassVideoItem, movie.first, id);
            lib.movies[movie.first] = id;
        }
        // Left empty. It has no status of its own, and the filter test expects it under both a
        // filter and its opposite.
        lib.movieFolder = AddEntry(VirtualFolderId::VideoMovies, ObjectClassContainer, "Collection", -1);

        lib.series = AddEntry(VirtualFolderId::VideoSeries, ObjectClassVideoAlbum, "Space Show", -1);
        // The episodes have the series name in their details as well as a common folder. The
        // poster test changes one of them and expects all four to follow.
        for (int n = 1; n <= 4; ++n) {
            lib.episodes.push_back(AddObject(ObjectClassVideoItem, "Space Show E" + std::to_string(n), MediaStatusReady,
                                             lib.series, [n](MediaObjectDetail& d) {
                                                 d.series = "Space Show";
                                                 d.season = 1;
                                                 d.episode = n;
                                             }));
        }

        // Beach Party lies directly in Clips and the other titles one level deeper in Holiday. The
        // search test can so tell a direct hit from one reached through a sub-folder.
        lib.clips = AddEntry(VirtualFolderId::VideoFolders, ObjectClassContainer, "Clips", -1);
        lib.holiday = AddEntry(lib.clips, ObjectClassContainer, "Holiday", -1);
        lib.videos["Beach Party"] = AddObject(ObjectClassVideoItem, "Beach Party", MediaStatusReady, lib.clips);
        // The titles come in pairs for SQL wildcards. A search for "n_D" would also hit FunxDay if
        // the underscore stood for any character, and "0% P" would also hit 1000 Pure Days. The
        // last title contains a quote and a piece of SQL as ordinary text.
        for (const char* title : {"Beach Sunset", "Fun_Day", "FunxDay", "100% Pure", "1000 Pure Days",
                                  "Quote %' OR 1=1 -- test"})
            lib.videos[title] = AddObject(ObjectClassVideoItem, title, MediaStatusReady, lib.holiday);

        // Both are entered in All Video alone, so deleting one and linking the other leaves the
        // Movies listings as the other tests expect them.
        lib.trash = AddObject(ObjectClassVideoItem, "Trash Me", MediaStatusReady, VirtualFolderId::VideoAllVideo);
        lib.metaMovie = AddObject(ObjectClassVideoItem, "Meta Movie", MediaStatusImported, VirtualFolderId::VideoAllVideo);

        // Stored without a link to any object; the test of changes makes the link through the
        // service.
        MetaDataInfo meta;
        meta.id = lib.metaId;
        meta.type = "movie";
        meta.data = JsonObject::FromValue(JsonValue::Parse(
            "{\"id\": 7100, \"type\": \"movie\", \"parent_id\": 0, \"meta_no\": 0, \"title\": \"Alpha\"}"));
        ASSERT_TRUE(MediaManager::GetInstance().GetDBInterface()->InsertMetaData(meta));
    }

    // The parsed body for the checks, and the text as it arrived for failure messages.
    struct Reply {
        std::string text;
        JsonObject body;
    };

    // Builds the request by hand and returns the answer both raw and parsed. Service errors also
    // come with HTTP status 200 and are told by the JSON members, so the status check here holds
    // for the error cases too.
    static Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& contentType = "application/json")
    {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        // Only POST announces a length. The body is appended for any method, so callers have to
        // leave it empty for GET and DELETE. The length counts bytes, as size() does.
        if (method == "POST")
            request += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        RawHttpReply raw = SendRawHttp(port_, request);
        EXPECT_EQ(200, raw.status) << method << " " << target << ": " << raw.bytes;
        Reply reply;
        reply.text = raw.body;
        reply.body = JsonObject::FromValue(JsonValue::Parse(raw.body));
        return reply;
    }
    static Reply Get(const std::string& target) { return Send("GET", "/zorva/Media/" + target); }

    // The result of GetString is ignored, so an absent member reads as "". The tables of cases use
    // "" for "no such member" on that account.
    static std::string Text(const JsonObject& object, const std::string& key)
    {
        std::string text;
        object.GetString(key, text);
        return text;
    }
    // An absent member reads as -1, which the tables use in the same sense.
    static int64_t Int(const JsonObject& object, const std::string& key)
    {
        int64_t value = -1;
        object.GetInt64(key, value);
        return value;
    }
    // The titles of a listing or search reply, in reply order.
    static std::vector<std::string> Titles(const JsonObject& body)
    {
        std::vector<std::string> titles;
        JsonArray data;
        body.GetArray("data", data);
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject entry;
            data.GetObject(i, entry);
            titles.push_back(Text(entry, "title"));
        }
        return titles;
    }

    // Reads one value straight from the database, to check what was stored rather than what the
    // service replies. The query needs exactly one placeholder, for the id. A query that finds no
    // row leaves the value at zero.
    template <typename T>
    static T Column(const std::string& query, int id)
    {
        soci::session sql(*MediaManager::GetInstance().GetDBInterface()->GetConnectionPool(true));
        T value{};
        sql << query, soci::use(id), soci::into(value);
        return value;
    }

    static MediaServiceHost* service_;
    static int port_;
    static int files_;
    static Library lib_;
};

MediaServiceHost* MediaServiceTest::service_ = nullptr;
int MediaServiceTest::port_ = 0;
int MediaServiceTest::files_ = 0;
Library MediaServiceTest::lib_;

TEST_F(MediaServiceTest, PagesThroughAFolderOf45WithExactLinks)
{
    // The whole path is kept, because the paging links are compared with it as a prefix.
    const std::string path = "/zorva/Media/browse/" + std::to_string(lib_.bigAlbum);
    struct Case {
        std::string query;
        size_t entries;
        // Not the size of the page but the position reached: start plus entries, so 20 + 20 gives
        // 40 and the last page ends at 45.
        int64_t count;
        int64_t start;  // -1: no "start" and "limit" members
        int64_t limit;
        bool paging;
        std::string previous;  // "" when absent
        std::string next;
        std::string first;  // title of the first entry
    };
    // Each row gives the query and all it should lead to. A previous link shrinks its limit when
    // less than a page lies before the start: from start 10 with limit 20 it is limit=10&start=0,
    // so that no entry appears on two pages.
    const std::vector<Case> cases = {
        {"", 20, 20, -1, -1, true, "", "?limit=20&start=20", "Track 01"},
        {"?start=20&limit=20", 20, 40, 20, 20, true, "?limit=20&start=0", "?limit=20&start=40", "Track 21"},
        {"?start=40&limit=20", 5, 45, 40, 20, true, "?limit=20&start=20", "", "Track 41"},
        // Signed arithmetic: the page before start 10 begins at 0, ten long.
        {"?start=10&limit=20", 20, 30, 10, 20, true, "?limit=10&start=0", "?limit=20&start=30", "Track 11"},
        // No entries; with a limit of 0 no link would lead anywhere else.
        {"?limit=0", 0, 0, -1, -1, true, "", "", ""},
        {"?start=10&limit=0", 0, 10, -1, -1, true, "", "", ""},
        {"?limit=-1", 45, 45, -1, -1, false, "", "", "Track 01"},
        {"?start=5&limit=-1", 40, 45, -1, -1, false, "", "", "Track 06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const JsonObject body = Send("GET", path + c.query).body;
        EXPECT_EQ("success", Text(body, "status"));
        EXPECT_EQ(45, Int(body, "total"));
        EXPECT_EQ(c.count, Int(body, "count"));
        EXPECT_EQ(lib_.bigAlbum, Int(body, "container_id"));
        EXPECT_EQ("Big Album", Text(body, "title"));
        const std::vector<std::string> titles = Titles(body);
        EXPECT_EQ(c.entries, titles.size());
        // front() must not be called on an empty list, which the pages with limit 0 give.
        if (!titles.empty()) {
            EXPECT_EQ(c.first, titles.front());
        }
        EXPECT_EQ(c.start, Int(body, "start"));
        EXPECT_EQ(c.limit, Int(body, "limit"));
        JsonObject paging;
        // With limit -1 the reply has no paging object. The local one then stays empty, both links
        // read as "", and the two checks below still hold.
        ASSERT_EQ(c.paging, body.GetObject("paging", paging)) << body.AsString();
        EXPECT_EQ(c.previous.empty() ? "" : path + c.previous, Text(paging, "previous"));
        EXPECT_EQ(c.next.empty() ? "" : path + c.next, Text(paging, "next"));
    }
}

// A start or limit beyond every integer counts as the largest paging value,
// as one just inside the 64-bit range does: past the end, not the first page.
TEST_F(MediaServiceTest, PagingNumbersBeyondRangeCountAsTheLargest)
{
    const std::string path = "/zorva/Media/browse/" + std::to_string(lib_.bigAlbum);
    // The values step over the integer limits: 4294967295 is 2^32 - 1, the next 2^63 - 1, then
    // 2^64 - 1, and the rest fit no 64-bit type. The sign of a number that large does not matter,
    // nor do leading zeros.
    for (const char* start : {"4294967295", "9223372036854775807", "18446744073709551615", "99999999999999999999",
                              "-99999999999999999999", "00099999999999999999999999"}) {
        SCOPED_TRACE(start);
        const JsonObject body = Send("GET", path + "?start=" + start + "&limit=20").body;
        EXPECT_EQ("success", Text(body, "status"));
        EXPECT_EQ(45, Int(body, "total"));
        EXPECT_TRUE(Titles(body).empty());
        // The reply names the value the start was cut to, the same for each text in the list.
        EXPECT_EQ(4294967295, Int(body, "start"));
    }
    // The limit is cut in the same way, and what is left is still far more than 45, so the page
    // holds the entire folder.
    const JsonObject all = Send("GET", path + "?limit=99999999999999999999").body;
    EXPECT_EQ(45u, Titles(all).size());
    // Not a number at all: the default.
    const JsonObject fallback = Send("GET", path + "?start=x99&limit=20").body;
    EXPECT_EQ("Track 01", Titles(fallback).front());
}

TEST_F(MediaServiceTest, EveryReplyIsTimedAndErrorsCarryTheirTexts)
{
    const std::string big = std::to_string(lib_.bigAlbum);
    struct Case {
        std::string method;
        std::string target;  // below /zorva/Media/
        std::string status;
        std::string error;
    };
    // The series is an existing folder, but not one below Music/Album. Its id under music/album
    // therefore gives a different error from 999999, which is no folder at all.
    const std::vector<Case> cases = {
        {"GET", "browse/" + big, "success", ""},
        {"GET", "Browse?_container_id=" + big, "success", ""},  // the command matches in any case
        {"GET", "Browse/" + big, "error", "Command not found!"},  // routes do not
        {"GET", "no/such/thing", "error", "Command not found!"},
        {"GET", "browse/999999", "error", "Container doesn't exists!"},
        {"GET", "music/album/" + big, "success", ""},
        {"GET", "music/album/" + std::to_string(lib_.series), "error", "Not a direct children of category!"},
        {"GET", std::to_string(lib_.movies["Alpha Movie"]), "success", ""},
        {"GET", "999999", "error", "Cannot get media detail!"},
        {"GET", "count/" + big, "success", ""},
        {"GET", "search/7", "error", "Internal error!"},  // no keyword
        {"GET", "search/video?keyword=zzz", "error", "no results"},
        {"GET", "recent/added?since=2000-01-01T00:00:00Z", "success", ""},
        {"DELETE", "meta", "error", "Internal error!"},
        {"POST", std::to_string(lib_.movies["Alpha Movie"]), "error", "Internal error!"},  // no "data"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // The POST body is valid JSON that merely lacks "data", so the error comes from the
        // missing member and not from parsing.
        const Reply reply = Send(c.method, "/zorva/Media/" + c.target, c.method == "POST" ? "{\"x\": 1}" : "");
        // The time has to be there as a floating-point number on errors as well as on successes.
        EXPECT_EQ(JsonTypeDouble, reply.body.GetType("_elapsed")) << reply.text;
        EXPECT_EQ(c.status, Text(reply.body, "status")) << reply.text;
        EXPECT_EQ(c.error, Text(reply.body, "error")) << reply.text;
    }
}

TEST_F(MediaServiceTest, DetailsPropertiesCountsAndFolderSummaries)
{
    const int alpha = lib_.movies["Alpha Movie"];
    JsonObject data;
    ASSERT_TRUE(Get(std::to_string(alpha)).body.GetObject("data", data));
    EXPECT_EQ("Alpha Movie", Text(data, "title"));
    EXPECT_EQ(alpha, Int(data, "object_id"));

    const JsonObject property = Get(std::to_string(alpha) + "/title").body;
    EXPECT_EQ("success", Text(property, "status"));
    ASSERT_TRUE(property.GetObject("data", data));
    // data is filled a second time here. Comparing the full list of keys shows that the property
    // route returns that one member, and that nothing of the first reply is left.
    EXPECT_EQ(std::vector<std::string>{"title"}, data.GetKeys());
    EXPECT_EQ("Alpha Movie", Text(data, "title"));

    EXPECT_EQ(45, Int(Get("count/" + std::to_string(lib_.bigAlbum)).body, "count"));
    // Counts the children of the category folder, which are the two albums, not the tracks inside
    // them.
    EXPECT_EQ(2, Int(Get("count?_category=music/album").body, "count"));

    // Folder entries carry their summaries; a series lists its episodes.
    const JsonObject series = Get("tvseries").body;
    JsonArray folders;
    ASSERT_TRUE(series.GetArray("data", folders)) << series.AsString();
    ASSERT_EQ(1u, folders.Size());
    JsonObject show;
    ASSERT_TRUE(folders.GetObject(0, show));
    EXPECT_EQ(lib_.series, Int(show, "container_id"));
    EXPECT_EQ(4, Int(show, "episode_count")) << show.AsString();
    // A folder is recognised by container_id; an object_id would make it look like a playable
    // item.
    EXPECT_FALSE(show.HasKey("object_id"));
    EXPECT_EQ(std::vector<std::string>({"Space Show E1", "Space Show E2", "Space Show E3", "Space Show E4"}),
              Titles(Get("browse/" + std::to_string(lib_.series)).body));

    const JsonObject albums = Get("music/album?limit=-1").body;
    ASSERT_TRUE(albums.GetArray("data", folders));
    ASSERT_EQ(2u, folders.Size());
    JsonObject album;
    // The second of two entries, after Big Album. Its six tracks are two discs of three.
    ASSERT_TRUE(folders.GetObject(1, album));
    EXPECT_EQ("Double Album", Text(album, "title"));
    EXPECT_EQ(6, Int(album, "track_count")) << album.AsString();
}

// A listing logs its time in one line; the profiler's whole table only when
// the log traces.
TEST_F(MediaServiceTest, AListingLogsOneProfilingLineUnlessTracing)
{
    // The level belongs to the whole process, so it is put back after the loop for the tests that
    // follow.
    const int saved = Logger::Instance().level.load();
    for (const int level : {LogLevelDebug, LogLevelTrace}) {
        SCOPED_TRACE(level);
        Logger::Instance().level = level;
        std::vector<std::string> reports;
        {
            // The request is made while the capture lives, and its lines are copied out before it
            // ends. The inner scope keeps the checks below out of the capture.
            LogCapture log;
            EXPECT_EQ("success", Text(Get("browse/" + std::to_string(VirtualFolderId::VideoAllVideo)).body, "status"));
            // A report counts as one logged line even if its text contains line breaks, so the
            // table of the trace level is still a single element.
            for (const std::string& line : log.Lines()) {
                if (line.find("Profiling report: ") != std::string::npos)
                    reports.push_back(line);
            }
        }
        ASSERT_EQ(1u, reports.size());
        // At trace level the report must contain the table's AVERAGE heading. At debug level the
        // absence of a line break shows that no table was appended.
        if (level == LogLevelTrace)
            EXPECT_NE(std::string::npos, reports[0].find("AVERAGE")) << reports[0];
        else
            EXPECT_EQ(std::string::npos, reports[0].find('\n')) << reports[0];
    }
    Logger::Instance().level = saved;
}

TEST_F(MediaServiceTest, StatusFiltersKeepChildFolders)
{
    using Titles_t = std::vector<std::string>;
    const std::string big = std::to_string(lib_.bigAlbum);
    // An exclamation mark turns a filter round. Collection stays in both movie lists, while the
    // movies divide between them. The limit counts after filtering: three imported tracks means 3,
    // 6 and 9, not the imported ones among the first three.
    const std::vector<std::pair<std::string, Titles_t>> cases = {
        {"movie/ready", {"Alpha Movie", "Collection", "Gamma Movie"}},
        {"movie/!ready", {"Beta Movie", "Collection"}},
        {"browse/" + big + "/imported?limit=3", {"Track 03", "Track 06", "Track 09"}},
        {"browse/" + big + "/!imported?limit=3", {"Track 01", "Track 02", "Track 04"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Titles(Get(c.first).body)) << c.first;

    // The total is that of the filtered list: 45 / 3 = 15.
    EXPECT_EQ(15, Int(Get("browse/" + big + "/imported?limit=-1").body, "total"));
    // limit=0 asks for the total without entries. Of 45 + 6 = 51 tracks 15 are imported, which
    // leaves 36; a track is not counted twice although it is entered in two folders.
    EXPECT_EQ(45 + 6 - 15, Int(Get("music/!imported?limit=0").body, "total"));
    // Counting ignores the filter.
    EXPECT_EQ(45, Int(Get("count/" + big + "/imported").body, "count"));
}

// Runs searches from different folders and checks title and container_id of each hit. The same
// clip gives another container_id when the search starts one level higher, because the id names
// the step below the searched folder.
TEST_F(MediaServiceTest, SearchFindsTitlesBelowSubFoldersAndTakesTheKeywordLiterally)
{
    const std::string videoFolders = std::to_string(VirtualFolderId::VideoFolders);
    const std::string clips = std::to_string(lib_.clips);
    struct Case {
        std::string target;
        std::string keyword;  // already escaped for the query string
        std::vector<std::pair<std::string, int>> found;  // title, container_id (-1: none)
    };
    // Decoded, "0%25%20P" is "0% P" and the quoted keyword is "%' OR 1=1 --", which must find just
    // the title that contains it. The last row has 2=2, which no title contains. It would return
    // entries if the quote ended the SQL text, so the empty result shows the keyword is taken as
    // data.
    const std::vector<Case> cases = {
        // Entries found deeper carry the child of the searched folder they were reached through.
        {"search/" + videoFolders, "BEACH", {{"Beach Party", lib_.clips}, {"Beach Sunset", lib_.clips}}},
        {"search/" + clips, "beach", {{"Beach Party", -1}, {"Beach Sunset", lib_.holiday}}},
        {"search/" + clips, "n_D", {{"Fun_Day", lib_.holiday}}},
        {"search/" + clips, "0%25%20P", {{"100% Pure", lib_.holiday}}},
        {"search/" + clips, "%25'%20OR%201%3D1%20--", {{"Quote %' OR 1=1 -- test", lib_.holiday}}},
        {"search/video", "Gamma", {{"Gamma Movie", -1}}},
        {"search/" + clips, "%25'%20OR%202%3D2%20--", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.keyword);
        // The keyword is already escaped, and Get sends it on unchanged.
        const JsonObject body = Get(c.target + "?keyword=" + c.keyword).body;
        EXPECT_EQ(static_cast<int64_t>(c.found.size()), Int(body, "count"));
        EXPECT_EQ(c.found.empty() ? "no results" : "", Text(body, "error"));
        JsonArray data;
        body.GetArray("data", data);
        std::vector<std::pair<std::string, int>> found;
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject entry;
            data.GetObject(i, entry);
            // -1 stands for a hit without container_id, an entry lying directly in the searched
            // folder.
            found.emplace_back(Text(entry, "title"), static_cast<int>(Int(entry, "container_id")));
        }
        // The order of the hits is not tested. Sorting makes the comparison independent of it, so
        // the expected lists above have to be written in sorted order.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(c.found, found);
    }
}

// Each step changes something over HTTP and then looks for it in the tables through Column, since
// a reply of "success" alone does not show that anything was stored.
TEST_F(MediaServiceTest, ChangesReachTheDatabase)
{
    // Delete: status 5 and no folder entry any more.
    const Reply deleted = Send("DELETE", "/zorva/Media/" + std::to_string(lib_.trash));
    EXPECT_EQ("success", Text(deleted.body, "status")) << deleted.text;
    EXPECT_EQ(5, Column<int>("SELECT status FROM objects WHERE id = :id", lib_.trash));
    EXPECT_EQ(0, Column<int>("SELECT COUNT(*) FROM virtual_objects WHERE object_id = :id", lib_.trash));
    // Remembered as the user's own, so that a rescan does not bring it back.
    EXPECT_EQ(1, Column<int>("SELECT COUNT(*) FROM user_deletions WHERE object_id = :id", lib_.trash));

    // Rating, as a whole "data" object and as a single property.
    const int beta = lib_.movies["Beta Movie"];
    struct Case {
        std::string target;
        std::string body;
        double rating;
    };
    // The object route takes the rating as a member of "data", the property route takes "data"
    // itself as the value. The two numbers differ, so the second check cannot pass on what the
    // first request stored.
    for (const Case& c : std::vector<Case>{{std::to_string(beta), "{\"data\": {\"rating\": 4.5}}", 4.5},
                                           {std::to_string(beta) + "/rating", "{\"data\": 2.5}", 2.5}}) {
        const Reply reply = Send("POST", "/zorva/Media/" + c.target, c.body);
        EXPECT_EQ("success", Text(reply.body, "status")) << reply.text;
        EXPECT_DOUBLE_EQ(c.rating, Column<double>("SELECT rating FROM object_details WHERE object_id = :id", beta));
    }

    // A poster chosen for one episode goes to the whole series.
    const Reply poster = Send("POST", "/zorva/Media/" + std::to_string(lib_.episodes[1]), "{\"data\": {\"poster\": 2}}");
    EXPECT_EQ("success", Text(poster.body, "status")) << poster.text;
    // The request named the second episode only. The loop covers all four, that one included.
    for (int episode : lib_.episodes)
        EXPECT_EQ(2, Column<int>("SELECT poster FROM object_details WHERE object_id = :id", episode)) << episode;

    // A metadata link made active, then read back through the meta routes.
    const int gamma = lib_.metaMovie;
    const std::string meta = std::to_string(lib_.metaId);
    // The ids in the path say everything, so an empty object is enough as body.
    const Reply linked = Send("POST", "/zorva/Media/" + std::to_string(gamma) + "/meta/" + meta, "{}");
    EXPECT_EQ("success", Text(linked.body, "status")) << linked.text;
    // The flag is stored as the text 'true', which is why the query compares with a string.
    EXPECT_EQ(1, Column<int>("SELECT COUNT(*) FROM object_meta WHERE object_id = :id AND active = 'true'", gamma));
    JsonArray links;
    ASSERT_TRUE(Get(std::to_string(gamma) + "/meta").body.GetArray("data", links));
    ASSERT_EQ(1u, links.Size());
    JsonObject link;
    ASSERT_TRUE(links.GetObject(0, link));
    EXPECT_EQ(lib_.metaId, Int(link, "meta_id"));
    bool active = false;
    // Needs the member to be present and to be true; GetBool alone would accept a link that is
    // there but not active.
    EXPECT_TRUE(link.GetBool("active", active) && active);
    JsonObject row;
    ASSERT_TRUE(Get(std::to_string(gamma) + "/meta/" + meta).body.GetObject("data", row));
    EXPECT_EQ("movie", Text(row, "type"));
    // The same metadata asked for through a movie it is not linked to. The row exists, so the
    // error shows that the route goes by the link and not by the metadata id alone.
    EXPECT_EQ("Metadata " + meta + " doesn't exist!",
              Text(Get(std::to_string(lib_.movies["Alpha Movie"]) + "/meta/" + meta).body, "error"));
}


// A rating is a number of stars from 0 to 5, sent as a JSON number, as
// decimal text or as a form field; anything else is refused with the
// service's own error and leaves the stored rating as it was.
TEST_F(MediaServiceTest, RatingsOutsideTheStarScaleOrNotNumbersAreRefused)
{
    const int beta = lib_.movies["Beta Movie"];
    const std::string target = "/zorva/Media/" + std::to_string(beta) + "/rating";
    // Reads the column anew at each call, so the checks see what the latest request left.
    auto stored = [beta] { return Column<double>("SELECT rating FROM object_details WHERE object_id = :id", beta); };
    // Kept to put the rating back at the end, as the movie is shared with the other tests.
    const double before = stored();
    // Refused values follow accepted ones on purpose of the check: after 5 is stored, 11 must
    // leave 5, and after 3.5 the text "nan" must leave 3.5. The ends 0 and 5 belong to the scale.
    // The last two rows send a form field instead of JSON.
    struct Case {
        const char* body;
        bool form;
        double rating;  // < 0: refused
    } cases[] = {
        {"{\"data\": -3}", false, -1},     {"{\"data\": 0}", false, 0},        {"{\"data\": 5}", false, 5},
        {"{\"data\": 11}", false, -1},     {"{\"data\": NaN}", false, -1},     {"{\"data\": \"three\"}", false, -1},
        {"{\"data\": \"3.5\"}", false, 3.5}, {"{\"data\": \"nan\"}", false, -1}, {"{\"data\": 4.5}", false, 4.5},
        {"{\"data\": {\"x\": 1}}", false, -1}, {"data=3", true, 3},             {"data=7", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Taken afresh for each case, because an accepted case before it has moved the stored
        // value.
        const double earlier = stored();
        const Reply reply =
            Send("POST", target, c.body, c.form ? "application/x-www-form-urlencoded" : "application/json");
        if (c.rating < 0) {
            EXPECT_EQ("error", Text(reply.body, "status")) << reply.text;
            EXPECT_EQ("Cannot update object: " + std::to_string(beta), Text(reply.body, "error")) << reply.text;
            // The error text is not enough; the column must also hold what it held before the
            // request.
            EXPECT_DOUBLE_EQ(earlier, stored());
        } else {
            EXPECT_EQ("success", Text(reply.body, "status")) << reply.text;
            EXPECT_DOUBLE_EQ(c.rating, stored());
        }
        // The item's rating can still be read.
        EXPECT_EQ("success", Text(Get(std::to_string(beta) + "/rating").body, "status"));
    }
    // to_string writes six decimals, so 2.5 goes out as 2.500000, which is still a valid JSON
    // number.
    Send("POST", target, "{\"data\": " + std::to_string(before) + "}");
}

TEST_F(MediaServiceTest, ConcurrentReadersAndWritersAllGetTheirAnswers)
{
    const std::string big = std::to_string(lib_.bigAlbum);
    // Index 44 is track 45. It is read and rated by several clients at once.
    const std::string track = std::to_string(lib_.bigAlbumTracks[44]);
    std::vector<std::thread> clients;
    // One slot for each thread, made before the threads start and never resized, so no two threads
    // write the same element and no lock is needed.
    std::vector<int> failures(4, 0);
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                Reply reply;
                // The sum shifts each client by one kind of request, so in equal rounds the four
                // do four different things: in round 0 client 0 lists, 1 reads, 2 writes and 3
                // searches.
                switch ((c + i) % 4) {
                case 0: reply = Get("browse/" + big + "?start=" + std::to_string(i) + "&limit=5"); break;
                case 1: reply = Get(track); break;
                // The writers all send the same rating, so the order in which they get through
                // makes no difference to the outcome.
                case 2: reply = Send("POST", "/zorva/Media/" + track, "{\"data\": {\"rating\": 1.5}}"); break;
                // Finds tracks 40 to 45. The keyword needs at least one hit, because an empty
                // search is reported as an error and would count as a failure here.
                default: reply = Get("search/" + big + "?keyword=track%204"); break;
                }
                if (Text(reply.body, "status") != "success" || reply.body.GetType("_elapsed") != JsonTypeDouble)
                    ++failures[c];
            }
        });
    }
    // The counters are compared only after all the threads have ended.
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

}  // namespace
