// Library requests of the movie on the metadata thread, against a stand-in
// server: which requests reach the server for each kind of request, which
// lists convert the replies, and the hand-over to the movie on later frames
// (one request at a time, paged folders growing one collection that says
// when it is complete, failures delivered with their reason and the rows
// that came, a movie that refuses the result given up, shutdown during a
// transfer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "services/api/ServerEndpoint.h"
#include "support/LogCapture.h"
#include "support/ShippedMovie.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The movie's side of a library request, played against a stand-in server.
class MetadataThreadTest : public ::testing::Test {
protected:
    // Unlike the other steps, making the movie and the manager is left to Play. A test can then
    // set its replies and patches before anything is sent.
    void SetUp() override {
        std::filesystem::create_directories(std::filesystem::path(ServerEndpoint::ConfigPath()).parent_path());
        ASSERT_TRUE(test::WriteFile(ServerEndpoint::ConfigPath(),
                                    "{\"ZService\": {\"ServerPort\": " + std::to_string(server.Port()) + "}}"));
        ASSERT_TRUE(ZServiceApiManager::Instance().Init());
        server.Handle("/zorva/", [this](test::StandInExchange& exchange) { Answer(exchange); });
    }
    void TearDown() override {
        // A test that ended before Play made a manager has none here. Shutting down first ends the
        // metadata thread before the API manager it sends through goes away.
        if (manager) manager->Shutdown();
        manager.reset();
        ZServiceApiManager::Instance().Shutdown();
    }

    // `record`: the movie's calls go to the recorder (each call copies its
    // arguments whole, too slow for the lists that grow over many frames).
    void Play(const std::vector<test::Patch>& patches = {}, bool record = true) {
        // The recorder has to be attached before the movie plays. With `record` false, Deliveries
        // stays empty and a test has to use Watch instead.
        if (record) loader.SetRecorder(recorder);
        view = test::PlayShippedMovie(loader, home.Path(), patches);
        ASSERT_TRUE(view);
        // The object whose functions receive the results. Each request passes it along, and Watch
        // works on its function list.
        ASSERT_TRUE(view->GetVariable("callback", &callback));
        manager = std::make_unique<MetadataManagerSF>(view.get());
        ASSERT_TRUE(manager->Init());
        // Drops the calls made while the movie started, so the recorder holds only what the
        // requests cause.
        recorder->Clear();
    }

    // Replies by path: the "data" of a successful answer; paths without one
    // answer an empty list, and `failing` ones status 500. `paged` folders
    // answer pages as the Media service does.
    void Answer(test::StandInExchange& exchange) {
        // Decides in a fixed order: stall, failure, paged folder, plain reply. `replies`,
        // `failing` and `paged` are read without a lock, so a test must fill them before its first
        // request.
        const std::string& path = exchange.Request().path;
        {
            // Noted before any answer is given, so Received also lists requests that are still
            // held back or about to fail. AnswerPage depends on that.
            std::lock_guard<std::mutex> lock(stallMutex);
            received.push_back(path + (exchange.Request().query.empty() ? "" : "?" + exchange.Request().query));
        }
        // The stall lasts up to 20 seconds or until the test releases it. After that the request
        // goes on and is answered like any other.
        if (path == StallPath()) exchange.Stall(seconds(20));
        if (failing.count(path)) {
            exchange.Send(500, "{}", {}, "application/json");
            return;
        }
        auto folder = paged.find(path);
        if (folder != paged.end()) {
            AnswerPage(exchange, folder->second);
            return;
        }
        // An unlisted path is a successful empty list and not an error, so a forgotten reply shows
        // up as missing rows.
        auto it = replies.find(path);
        const std::string data = it == replies.end() ? "[]" : it->second;
        exchange.Send(200, "{\"status\": \"success\", \"data\": " + data + "}", {}, "application/json");
    }

    // A folder of tracks with the object ids 1 to `total`, in that order.
    struct PagedFolder {
        // Tests fill this struct by position, as in PagedFolder{2500, 100} or {2500, -1, true}, so
        // the order of the fields must stay as it is.
        int total = 0;
        int failingStart = -1;  // the page that starts there fails
        // After the first page a new track (id 0) comes first: the later
        // pages start one row earlier.
        bool shiftAfterFirstPage = false;
        // The page that starts here is answered only once the page that
        // starts at `heldUntilAsked` has been asked for (or after 20 s).
        int heldStart = -1;
        int heldUntilAsked = -1;
    };

    // Reads one number from the query, or -1 if the name is missing. The "&" put in front lets the
    // first parameter match like the others and keeps a name from matching the end of a longer
    // one. It also makes the position found the name's own position in the unprefixed query: in
    // "limit=100&start=0" the search for "start" gives 10, and 10 + 5 + 1 is the "0".
    static int QueryNumber(const std::string& query, const std::string& name) {
        const size_t at = ("&" + query).find("&" + name + "=");
        return at == std::string::npos ? -1 : std::atoi(query.c_str() + at + name.size() + 1);
    }

    void AnswerPage(test::StandInExchange& exchange, const PagedFolder& folder) {
        const int start = QueryNumber(exchange.Request().query, "start");
        const int limit = QueryNumber(exchange.Request().query, "limit");
        // A page set to fail does so on each try, so repeating the request does not help the
        // client.
        if (start == folder.failingStart) {
            exchange.Send(500, "{}", {}, "application/json");
            return;
        }
        if (start == folder.heldStart) {
            // Compares the end of each recorded request, which works because "start" is the last
            // parameter of the query.
            const std::string wanted = "start=" + std::to_string(folder.heldUntilAsked);
            const bool asked = test::WaitUntil(
                [&] {
                    // Received takes the lock only for the moment of the copy. Holding it through
                    // the wait would keep Answer from recording the very request waited for.
                    for (const std::string& request : Received()) {
                        if (request.size() >= wanted.size() &&
                            request.compare(request.size() - wanted.size(), wanted.size(), wanted) == 0)
                            return true;
                    }
                    return false;
                },
                seconds(20));
            // Stays false if the 20 seconds ran out. The page is answered either way, so the test
            // ends with a clear failure instead of hanging.
            std::lock_guard<std::mutex> lock(stallMutex);
            askedWhileHeld = asked;
        }
        bool shifted = false;
        {
            // The first page served sees 0 and is not shifted, later ones are. The counter moves
            // only for folders that shift, because the left side is checked first.
            std::lock_guard<std::mutex> lock(stallMutex);
            shifted = folder.shiftAfterFirstPage && pagesServed++ > 0;
        }
        const int total = folder.total + (shifted ? 1 : 0);
        std::string data;
        // Ends as the position after the last row sent, not as the number of rows: a page from 100
        // with 2000 rows reports 2100.
        int count = start;
        for (int row = start; row < total && row - start < limit; ++row, ++count) {
            // Without a shift, row 100 is id 101. After the shift the new id 0 holds row 0 and row
            // 100 is id 100, which the first page has already delivered as its last row.
            const int id = shifted ? row : row + 1;
            data += std::string(data.empty() ? "" : ",") + R"({"object_id": )" + std::to_string(id) +
                    R"(, "status": "ready", "title": "T", "filepath": "/m/t.mp3"})";
        }
        exchange.Send(200,
                      R"({"status": "success", "total": )" + std::to_string(total) + R"(, "count": )" +
                          std::to_string(count) + R"(, "data": [)" + data + "]}",
                      {}, "application/json");
    }

    // What the callback's functions were given, call by call.
    struct Call {
        std::string name;
        // Refers to the movie's own collection, which goes on growing after the call. What held at
        // the time of the call is therefore copied into the fields below.
        UiValue collection;
        unsigned size = 0;
        bool complete = false;
        std::string error;
        // The second argument of an update: the index of the first row the movie has not been told
        // of yet.
        int firstNew = -1;  // updates only
    };
    // Answers the callback's list functions (those the movie has) here,
    // noting each call.
    void Watch() {
        // Needs the callback that Play fetches, so it has to be called after Play. It replaces
        // entries that exist and adds none, so a function a test has dropped stays missing.
        for (const std::string name : {"addMediaFromZService", "updateMediaFromZService"}) {
            for (auto& function : callback.Node()->functions) {
                if (function.first != name) continue;
                function.second = [this, name](const UiValue* args, unsigned count, UiValue* result) {
                    Call call;
                    call.name = name;
                    if (count > 0) call.collection = args[0];
                    // Taken now, because reading it from the collection later would give the final
                    // number of rows for each call.
                    call.size = call.collection.GetArraySize();
                    UiValue member;
                    if (call.collection.GetMember("complete", &member)) call.complete = member.GetBool();
                    if (call.collection.GetMember("error", &member)) call.error = member.GetString();
                    if (count > 1) call.firstNew = static_cast<int>(args[1].GetNumber());
                    calls.push_back(call);
                    // Reports the call as taken. A movie that does not take its result is a case
                    // of its own further down.
                    if (result) *result = UiValue::Bool(true);
                    return true;
                };
            }
        }
    }
    // Frames until the handler is free again.
    bool RunFramesUntilFree(milliseconds limit = milliseconds(20000)) {
        // Each round gives the handler one frame and then asks whether it is done. This waits for
        // the end of the whole request, where RunFramesUntilDelivered stops at the first rows.
        return test::WaitUntil(
            [&] {
                manager->Update(0, 16);
                return !manager->GetRequestHandler().IsBusy();
            },
            limit);
    }
    // The object ids of the collection's rows, in order.
    static std::vector<int> RowIds(const UiValue& collection) {
        // The movie holds ids as strings. They are turned into numbers so that a test can compare
        // them with Range.
        std::vector<int> ids;
        for (unsigned i = 0; i < collection.GetArraySize(); ++i) {
            UiValue file, id;
            collection.GetElement(i, &file);
            file.GetMember("id", &id);
            ids.push_back(std::atoi(id.GetString().c_str()));
        }
        return ids;
    }
    // Both ends are included, so Range(1, 2500) has 2500 ids.
    static std::vector<int> Range(int first, int last) {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id) ids.push_back(id);
        return ids;
    }
    // The calls of one list: one add first, updates after, each telling of
    // the rows added since the call before; complete only in the last.
    void ExpectOneGrowingList() {
        // An ASSERT in here only leaves this helper. Tests that use calls.back() afterwards
        // therefore check for an empty list themselves.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].name, "addMediaFromZService");
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, "updateMediaFromZService") << i;
            // The updates have to pass the same movie object as the first call, not a copy with
            // more rows.
            EXPECT_TRUE(calls[i].collection.SameAs(calls[0].collection)) << i;
            // If the first call brought 100 rows, the next must name 100 as its first new row. A
            // larger number would leave rows unannounced, a smaller one would announce some twice.
            EXPECT_EQ(calls[i].firstNew, static_cast<int>(calls[i - 1].size)) << i;
            EXPECT_GE(calls[i].size, calls[i - 1].size) << i;
        }
        // With a single call the loop has nothing to check, and that one call must itself be
        // complete.
        for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_FALSE(calls[i].complete) << i;
        EXPECT_TRUE(calls.back().complete);
    }

    // Counts the first hand-over of a list and leaves out the updates, so one request gives one
    // entry however many frames its rows took. Works only with a recorder attached.
    std::vector<JsonObject> Deliveries() {
        std::vector<JsonObject> out;
        for (const JsonObject& entry : recorder->Entries("invoke")) {
            std::string name;
            entry.GetString("name", name);
            if (name == "addMediaFromZService") out.push_back(entry);
        }
        return out;
    }

    // Frames until the movie was handed a result.
    bool RunFramesUntilDelivered(milliseconds limit = milliseconds(10000)) {
        // Returns at the first hand-over, when more rows may still be on their way. That is enough
        // for replies that fit in one page.
        return test::WaitUntil(
            [&] {
                manager->Update(0, 16);
                return !Deliveries().empty();
            },
            limit);
    }

    // The collection of the one delivery.
    JsonArray Delivered() {
        // The early return keeps the index below in range, as an EXPECT that fails does not stop
        // the function.
        const auto deliveries = Deliveries();
        EXPECT_EQ(deliveries.size(), 1u);
        if (deliveries.empty()) return JsonArray();
        JsonArray args, collection;
        EXPECT_TRUE(deliveries[0].GetArray("args", args));
        EXPECT_TRUE(args.GetArray(0, collection)) << args.AsString();
        return collection;
    }

    // Requests the server received, as "path?query", in order.
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> lock(stallMutex);
        return received;
    }

    test::TempAppData home;
    test::StandInServer server;
    // Keyed by path alone, without method or query, so one entry answers each request for that
    // path.
    std::map<std::string, std::string> replies;
    std::set<std::string> failing;
    std::map<std::string, PagedFolder> paged;  // set before the first request
    int pagesServed = 0;                       // guarded by stallMutex
    bool askedWhileHeld = false;               // guarded by stallMutex
    std::vector<Call> calls;
    // Setting and reading go through the lock because a test changes the path while the server may
    // be answering.
    void SetStallPath(const std::string& path) {
        std::lock_guard<std::mutex> lock(stallMutex);
        stallPath = path;
    }
    std::string StallPath() {
        std::lock_guard<std::mutex> lock(stallMutex);
        return stallPath;
    }
    std::mutex stallMutex;  // guards the two below and pagesServed
    std::string stallPath;
    std::vector<std::string> received;
    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    UiValue callback;
    std::unique_ptr<MetadataManagerSF> manager;
    test::LogCapture log;
};

// Leaves the remaining fields at their defaults, so no filter is set and the parent alone decides
// what is browsed.
FetchMediaEvent Event(const std::string& parentId, const std::string& type) {
    FetchMediaEvent event;
    event.parentId = parentId;
    event.mediaType = type;
    return event;
}
// Takes a plain function pointer, so the lambdas in the table can fill the event but cannot
// capture anything. The parent is "-1", the one the table uses for the top level.
FetchMediaEvent Filtered(const std::string& type, void (*fill)(FetchMediaEvent&)) {
    FetchMediaEvent event = Event("-1", type);
    event.hasFilter = true;
    fill(event);
    return event;
}

// The genre "Rock" is there for the row that filters by "Jazz" and must end up with nothing.
const char* const kTrack = R"({"object_id": 8, "status": "ready", "title": "Track", "filepath": "/m/t.mp3",
                              "genres": ["Rock"]})";
const char* const kMovie = R"({"object_id": 9, "status": "ready", "title": "Movie", "filepath": "/v/m.mkv"})";
const char* const kEpisode = R"({"object_id": 10, "status": "unknown", "title": "Ep", "filepath": "/v/e.mkv"})";

struct RequestCase {
    const char* name;
    FetchMediaEvent event;
    int seriesId;  // > 0: an episode request instead of the event
    // Copied into the fixture's `replies` before the movie starts, and keyed in the same way.
    std::map<std::string, std::string> replies;
    // Compared whole and in order, so an extra request fails the row as much as a missing one.
    std::vector<std::string> received;  // "path?query"
    // Per delivered MediaFile: "type|recordType|id" ("-" for a missing member).
    std::vector<std::string> delivered;
};

class Requests : public MetadataThreadTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, ReachTheServerAndTheMovieThroughTheirLists) {
    const RequestCase& c = GetParam();
    // Has to come before the first request, since the server's handler reads the map without a
    // lock.
    replies = c.replies;
    Play();
    Watch();
    // Episodes are asked for by a series object, not by an event. The id is its only member set,
    // so the call can depend on nothing else.
    if (c.seriesId > 0) {
        UiValue series;
        ASSERT_TRUE(view->CreateObject(&series, "com.zorva.model.MediaFile"));
        series.SetMember("id", UiValue::String(std::to_string(c.seriesId)));
        ASSERT_TRUE(manager->RequestTvEpisodes(callback, series));
    } else {
        ASSERT_TRUE(manager->RequestMedia(callback, c.event));
    }
    // Waits until the handler is free, because the list counts as finished only then.
    ASSERT_TRUE(RunFramesUntilFree());
    EXPECT_EQ(Received(), c.received);
    // The recorder sees the call to the movie even though Watch answers it. Rows that come in
    // several steps must still give one add.
    EXPECT_EQ(Deliveries().size(), 1u);

    // The list as it ends (its first rows may have come a frame earlier).
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().complete);
    // Read through the last call, after the end. The collection is the movie's object, so this
    // shows all the rows.
    const JsonArray collection = JsonArray::FromValue(JsonValue::Parse(calls.back().collection.ToJson()));
    std::vector<std::string> got;
    for (size_t i = 0; i < collection.Size(); ++i) {
        JsonObject file;
        ASSERT_TRUE(collection.GetObject(i, file));
        // The getters leave the text alone when the member is missing, so "-" tells a missing
        // member from an empty one. "Music||8" has an empty record type, "Music|-|t-1" has none.
        std::string type = "-", recordType = "-", id = "-";
        file.GetString("type", type);
        file.GetString("recordType", recordType);
        file.GetString("id", id);
        got.push_back(type + "|" + recordType + "|" + id);
    }
    EXPECT_EQ(got, c.delivered);
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    // The profiling line is expected for each row, even for the one that sends no request at all.
    EXPECT_TRUE(log.Contains("Profiling Result for MetaDataRequestHandlerSF::RequestMetadata:"));
}

// Browsing asks for 100 rows from 0 first, which is why that query appears in most rows. A library
// search goes through several lists one after another and joins their rows in that order. The last
// row's status word is refused before any request, yet the movie still gets a finished, empty
// list.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        RequestCase{"PhotoAlbumsOfTheTopLevel",
                    Event("-1", "Photos"),
                    0,
                    {{"/zorva/Media/pictures/album", R"([{"container_id": 13, "title": "Trip"}])"}},
                    {"/zorva/Media/pictures/album?limit=100&start=0"},
                    {"Photos|Album|13"}},
        RequestCase{"FolderOfTracks",
                    Event("12", "Music"),
                    0,
                    {{"/zorva/Media/browse/12", std::string("[") + kTrack + "]"}},
                    {"/zorva/Media/browse/12?limit=100&start=0"},
                    {"Music||8"}},
        RequestCase{"GenreFilteredFolder",
                    [] {
                        // Built by hand because Filtered is bound to the top level. The genre does
                        // not appear in the expected request: the server returns the "Rock" track,
                        // and it is dropped on this side.
                        FetchMediaEvent e = Event("12", "Music");
                        e.hasFilter = true;
                        e.genre = "Jazz";
                        return e;
                    }(),
                    0,
                    {{"/zorva/Media/browse/12", std::string("[") + kTrack + "]"}},
                    {"/zorva/Media/browse/12?limit=100&start=0"},
                    {}},
        RequestCase{"ReadyMovies",
                    Filtered("Movies", [](FetchMediaEvent& e) { e.dbStatus = "ready"; }),
                    0,
                    {{"/zorva/Media/movie/ready", std::string("[") + kMovie + "]"}},
                    {"/zorva/Media/movie/ready?limit=100&start=0"},
                    {"Movies||9"}},
        RequestCase{"SeriesWithoutTheReadyOnes",
                    Filtered("TV Shows", [](FetchMediaEvent& e) { e.dbStatus = "!ready"; }),
                    0,
                    {{"/zorva/Media/tvseries/!ready", R"([{"container_id": 30, "title": "Show"}])"}},
                    {"/zorva/Media/tvseries/!ready?limit=100&start=0"},
                    {"TV Shows|Season|30"}},
        RequestCase{"MovieSearch",
                    Filtered("Movies", [](FetchMediaEvent& e) { e.search = "heat & dust"; }),
                    0,
                    {{"/zorva/Media/search/movie", std::string("[") + kMovie + "]"}},
                    {"/zorva/Media/search/movie?keyword=heat%20%26%20dust&limit=100&start=0"},
                    {"Movies||9"}},
        RequestCase{"TvLibrarySearch",
                    Filtered("TV Shows", [](FetchMediaEvent& e) { e.doLibrarySearch = true; }),
                    0,
                    {{"/zorva/Media/tvseries", R"([{"container_id": 30, "title": "Show"}])"},
                     {"/zorva/Media/video/unknown", std::string("[") + kEpisode + "]"},
                     {"/zorva/Media/video/imported", "[]"},
                     {"/zorva/Media/video/searching", "[]"}},
                    {"/zorva/Media/tvseries?limit=100&start=0", "/zorva/Media/video/unknown?limit=100&start=0",
                     "/zorva/Media/video/imported?limit=100&start=0", "/zorva/Media/video/searching?limit=100&start=0"},
                    {"TV Shows|Season|30", "TV Shows||10"}},
        // Videos waiting for online details are listed after the unknown ones.
        RequestCase{"MovieLibrarySearchListsTheVideosWaitingForDetails",
                    Filtered("Movies", [](FetchMediaEvent& e) { e.doLibrarySearch = true; }),
                    0,
                    {{"/zorva/Media/movie/ready", std::string("[") + kMovie + "]"},
                     {"/zorva/Media/video/unknown", "[]"},
                     {"/zorva/Media/video/imported", R"([{"object_id": 41, "status": "imported", "title": "Waiting", "filepath": "/v/w.mkv"}])"},
                     {"/zorva/Media/video/searching", R"([{"object_id": 42, "status": "searching", "title": "Looked up", "filepath": "/v/l.mkv"}])"}},
                    {"/zorva/Media/movie/ready?limit=100&start=0", "/zorva/Media/video/unknown?limit=100&start=0",
                     "/zorva/Media/video/imported?limit=100&start=0", "/zorva/Media/video/searching?limit=100&start=0"},
                    {"Movies||9", "Movies||41", "Movies||42"}},
        RequestCase{"MusicOnlineSearch",
                    Filtered("Music",
                             [](FetchMediaEvent& e) {
                                 // An online search asks once, without paging, and passes the text
                                 // as the track title. The row's id is then the source's own track
                                 // id "t-1" and not a library number.
                                 e.doOnlineSearch = true;
                                 e.search = "Blue Moon";
                             }),
                    0,
                    {{"/zorva/Meta/SearchTrack",
                      R"([{"sources": {"musicbrainz_track": "t-1"}, "title": "Blue Moon",
                          "parent": {"sources": {"musicbrainz_release": "r-1"}}}])"}},
                    {"/zorva/Meta/SearchTrack?limit=-1&trackTitle=Blue%20Moon"},
                    {"Music|-|t-1"}},
        RequestCase{"SeriesEpisodes",
                    FetchMediaEvent(),
                    77,
                    {{"/zorva/Meta/GetFullMetaBySeriesSource", R"({"meta_id": 500})"},
                     {"/zorva/Media/meta/500",
                      R"({"id": 500, "data": {"children": [
                           {"meta_no": "1", "children": [{"meta_no": "2", "id": 901, "title": "Two"},
                                                         {"meta_no": "3", "title": "No id"}]},
                           {"children": [{"meta_no": "1", "id": 5, "title": "Season without number"}]}]}})"}},
                    {"/zorva/Meta/GetFullMetaBySeriesSource?sourceId=77", "/zorva/Media/meta/500"},
                    {"TV Shows|-|901"}},
        RequestCase{"StatusFilterThatIsNoStatusWord",
                    Filtered("Movies",
                             [](FetchMediaEvent& e) { e.dbStatus = "ready/../../Controller/StopMediaServer?x="; }),
                    0,
                    {},
                    {},
                    {}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(MetadataThreadTest, EpisodeListLogsEachEpisodeAndSkipsIncompleteSeasonsSilently) {
    replies["/zorva/Meta/GetFullMetaBySeriesSource"] = R"({"meta_id": 500})";
    // The first season has no "meta_no" and is left out together with its episode. From the
    // second, episode 902 remains.
    replies["/zorva/Media/meta/500"] = R"({"data": {"children": [
        {"children": [{"meta_no": "1", "id": 5, "title": "x"}]},
        {"meta_no": "2", "children": [{"meta_no": "4", "id": 902, "title": "Four"}]}]}})";
    Play();
    UiValue series;
    ASSERT_TRUE(view->CreateObject(&series, "com.zorva.model.MediaFile"));
    series.SetMember("id", UiValue::String("77"));
    ASSERT_TRUE(manager->RequestTvEpisodes(callback, series));
    ASSERT_TRUE(RunFramesUntilDelivered());
    EXPECT_EQ(Delivered().Size(), 1u);
    // Season and episode numbers are padded to two digits: "2" and "4" become S02xE04.
    EXPECT_TRUE(log.Contains("Found TV Episode: [902] S02xE04 - 'Four'"));
    // The season left out is an expected gap in the data, so no line of the log may call it an
    // error.
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(MetadataThreadTest, SecondRequestOfTheSameFrameIsRefusedAndTheFirstDelivered) {
    replies["/zorva/Media/browse/12"] = std::string("[") + kTrack + "]";
    Play();
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    // No frame has run since the first request, so the handler is still busy even if the server
    // has already answered.
    EXPECT_FALSE(manager->RequestMedia(callback, Event("13", "Music")));
    EXPECT_TRUE(log.Contains("UI request without previous request being finished. Aborted."));
    ASSERT_TRUE(RunFramesUntilDelivered());
    EXPECT_EQ(Delivered().Size(), 1u);
    // Folder 13 was never asked for: the refused request is dropped, not kept for later.
    EXPECT_EQ(Received(), std::vector<std::string>{"/zorva/Media/browse/12?limit=100&start=0"});
    // Free again once delivered.
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
}

TEST_F(MetadataThreadTest, CallbackThatIsNoObjectIsRefusedAndLeavesTheHandlerFree) {
    Play();
    // A string can have no functions to call, so the request is refused at once instead of failing
    // on delivery.
    EXPECT_FALSE(manager->RequestMedia(UiValue::String("callback"), Event("12", "Music")));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    UiValue series;
    ASSERT_TRUE(view->CreateObject(&series, "com.zorva.model.MediaFile"));
    // An id of 0 names no series. This refusal must also leave the handler free, or the proper
    // request below would be turned away as a second one.
    series.SetMember("id", UiValue::String("0"));
    EXPECT_FALSE(manager->RequestTvEpisodes(callback, series));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilDelivered());
}

TEST_F(MetadataThreadTest, FailedRequestIsDeliveredOnceAsAnEmptyCollectionThatSaysSo) {
    // The path answers status 500 on each try, so the repeats cannot succeed.
    failing.insert("/zorva/Media/browse/12");
    Play();
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilFree());
    // Extra frames after the end, in which a result handed over twice would show up as a second
    // call.
    for (int frame = 0; frame < 5; ++frame) manager->Update(0, 16);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "addMediaFromZService");
    // A failure looks to the movie like a finished list without rows. Only the "error" text tells
    // it from a folder that is really empty.
    EXPECT_EQ(calls[0].size, 0u);
    EXPECT_TRUE(calls[0].complete);
    EXPECT_FALSE(calls[0].error.empty());
    EXPECT_TRUE(log.Contains("Unable to retrive metadata from db"));
    EXPECT_TRUE(log.Contains("MetaDataCache: Task reported failure, error: 5"));
    // A GET is tried three times.
    EXPECT_EQ(server.RequestCount("/zorva/Media/browse/12"), 3);
}

TEST_F(MetadataThreadTest, PagedFolderGrowsOneCollectionInOrderUntilComplete) {
    paged["/zorva/Media/browse/12"] = PagedFolder{2500};
    // Recording is off because each call would copy the whole growing list. Watch keeps only a
    // reference and a few numbers.
    Play({}, false);
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilFree());
    // The first page first; the two after it are on their way together.
    std::vector<std::string> received = Received();
    // 2500 rows make three pages: 100, then 2000, then the remaining 400.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], "/zorva/Media/browse/12?limit=100&start=0");
    // The two later pages are under way at the same time, so either may reach the server first.
    // The first page stays out of the sorting because it must come first.
    std::sort(received.begin() + 1, received.end());
    EXPECT_EQ(received[1], "/zorva/Media/browse/12?limit=2000&start=100");
    EXPECT_EQ(received[2], "/zorva/Media/browse/12?limit=2000&start=2100");
    ExpectOneGrowingList();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().error, "");
    // The rows are in the folder's order even if the third page was answered before the second.
    EXPECT_EQ(RowIds(calls.back().collection), Range(1, 2500));
    EXPECT_EQ(manager->GetRequestHandler().PagesRequested(), 3);
    EXPECT_TRUE(log.Contains("Profiling Result for MetaDataRequestHandlerSF::RequestMetadata:"));
}

TEST_F(MetadataThreadTest, PageThatFailsHalfwayKeepsTheRowsThatCameAndSaysWhy) {
    // The second value makes the page from row 100 fail. The first page of 100 rows still comes.
    paged["/zorva/Media/browse/12"] = PagedFolder{2500, 100};
    Play({}, false);
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilFree());
    ExpectOneGrowingList();
    ASSERT_FALSE(calls.empty());
    // Rows of the page from 2100 would leave a hole after row 100, so the list must end at 100.
    EXPECT_EQ(RowIds(calls.back().collection), Range(1, 100));
    // The reason has to name where the list broke off, and the failing page starts at row 100.
    EXPECT_NE(calls.back().error.find("100"), std::string::npos) << calls.back().error;
    EXPECT_TRUE(log.Contains("Unable to retrive metadata from db"));
    EXPECT_TRUE(log.Contains("MetaDataCache: Task reported failure, error: 5"));
    // The failed page was tried three times; nothing was asked beyond the
    // one page that was on its way beside it, and none of its rows came.
    const std::vector<std::string> received = Received();
    // Four requests are certain: the first page once and the failing page three times. Whether the
    // page from 2100 was also sent depends on timing, so its requests are counted from the record
    // and added.
    EXPECT_EQ(server.RequestCount("/zorva/Media/browse/12"),
              4 + static_cast<int>(std::count(received.begin(), received.end(),
                                              "/zorva/Media/browse/12?limit=2000&start=2100")));
    for (const std::string& request : received) {
        EXPECT_TRUE(request == "/zorva/Media/browse/12?limit=100&start=0" ||
                    request == "/zorva/Media/browse/12?limit=2000&start=100" ||
                    request == "/zorva/Media/browse/12?limit=2000&start=2100")
            << request;
    }
    // Free for the next request.
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
}

TEST_F(MetadataThreadTest, NextPageIsAskedForWhileThePageBeforeIsOnItsWay) {
    // The server holds the second page until the third is asked for: a
    // front-end that waits for each page before it asks the next one makes
    // it wait its whole time.
    PagedFolder folder{4500};
    // The page from 100 waits in the server until a request for the page from 2100 is recorded.
    folder.heldStart = 100;
    folder.heldUntilAsked = 2100;
    paged["/zorva/Media/browse/12"] = folder;
    Play({}, false);
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    // A longer limit than usual, since the server may hold the page for its full 20 seconds. The
    // failure then shows in `askedWhileHeld` and not as a timeout.
    ASSERT_TRUE(RunFramesUntilFree(milliseconds(60000)));
    {
        // The server's handler writes the flag under this lock.
        std::lock_guard<std::mutex> lock(stallMutex);
        EXPECT_TRUE(askedWhileHeld);
    }
    ExpectOneGrowingList();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().error, "");
    // The page from 2100 may be answered while the one from 100 is still held, and the rows must
    // come out in order all the same.
    EXPECT_EQ(RowIds(calls.back().collection), Range(1, 4500));
    // 4500 rows make four pages: 100, 2000, 2000 and 400.
    EXPECT_EQ(manager->GetRequestHandler().PagesRequested(), 4);
}

TEST_F(MetadataThreadTest, RowsThatShiftBetweenPagesArriveOnce) {
    // The -1 leaves the failing page unset, and the third value turns the shift on after the first
    // page.
    paged["/zorva/Media/browse/12"] = PagedFolder{2500, -1, true};
    Play({}, false);
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilFree());
    ASSERT_FALSE(calls.empty());
    // The first page ends with id 100 and the shifted page from row 100 begins with id 100 again.
    // It must be kept once. The new id 0 sits at row 0, which was read before it appeared, so it
    // is not in the list.
    EXPECT_EQ(RowIds(calls.back().collection), Range(1, 2500));
}

TEST_F(MetadataThreadTest, MovieWithoutTheUpdateFunctionStillGetsEveryRowAndTheEnd) {
    paged["/zorva/Media/browse/12"] = PagedFolder{2500};
    // The patch takes the update function out of the movie before it plays. Watch then finds only
    // the add function to answer.
    Play({test::DropObjectFunction("callback", "updateMediaFromZService")}, false);
    Watch();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilFree());
    // Without an update function, the single add is all the movie hears of the list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(RowIds(calls[0].collection), Range(1, 2500));
    UiValue complete;
    // Read from the collection now and not from the call's copy, since rows and the end mark may
    // be set on the object after the call.
    EXPECT_TRUE(calls[0].collection.GetMember("complete", &complete));
    EXPECT_TRUE(complete.GetBool());
    // Three pages must not log the missing function three times.
    EXPECT_LE(log.Count("has no 'updateMediaFromZService'"), 1);
}

TEST_F(MetadataThreadTest, MovieThatRefusesTheResultIsGivenUpAfterTwoSeconds) {
    replies["/zorva/Media/browse/12"] = std::string("[") + kTrack + "]";
    // Here the add function itself is missing, so no attempt to hand over the result can succeed.
    Play({test::DropObjectFunction("callback", "addMediaFromZService")});
    // Taken before the request, so the time measured is at least as long as the handler kept
    // trying.
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            manager->Update(0, 16);
            return !manager->GetRequestHandler().IsBusy();
        },
        seconds(20)));
    // The handler tries again for two seconds before it lets go. Only the lower limit is checked
    // here, the upper one is the 20 seconds of the wait above.
    EXPECT_GE(Clock::now() - start, milliseconds(2000));
    // The final message comes once, however many frames tried and failed.
    EXPECT_EQ(log.Count("giving up"), 1);
    EXPECT_TRUE(log.Contains("Cannot invoke 'addMediaFromZService' with album info!"));
    // Not stuck: the next request is taken.
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
}

TEST_F(MetadataThreadTest, CollectionTheMovieCannotMakeIsGivenUpToo) {
    // The patch changes the kind of the collection class, so the movie fails to create the object
    // the rows would go into. This is one step earlier than a refused call.
    Play({test::ClassKind("com.zorva.model.MediaCollection", "object")});
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            manager->Update(0, 16);
            return !manager->GetRequestHandler().IsBusy();
        },
        seconds(20)));
    EXPECT_TRUE(log.Contains("Internal AS error on creating MediaCollection"));
    EXPECT_EQ(log.Count("giving up"), 1);
    // Without a collection there is nothing to pass, so the add function must not be called at
    // all.
    EXPECT_TRUE(Deliveries().empty());
}

TEST_F(MetadataThreadTest, ShutdownDuringATransferEndsItAtOnceAndNothingArrivesLater) {
    SetStallPath("/zorva/Media/browse/12");
    Play();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    // Makes sure the request is being held in the server. Without this wait Shutdown might come
    // before the transfer starts, and the test would show nothing.
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == 1; }, seconds(60)));
    const Clock::time_point start = Clock::now();
    manager->Shutdown();
    // The server would hold the answer for up to 20 seconds, so ending within two shows that the
    // transfer was broken off and not waited for.
    EXPECT_LT(Clock::now() - start, seconds(2));
    EXPECT_FALSE(manager->GetRequestHandler().IsThreadRunning());
    // Frames may still run after Shutdown. They must neither fail nor bring the result of the
    // request cut off.
    for (int frame = 0; frame < 5; ++frame) manager->Update(0, 16);
    EXPECT_TRUE(Deliveries().empty());
    // Started again, the handler does not hold on to the request cut off.
    ASSERT_TRUE(manager->GetRequestHandler().Init(view.get(), &FieldMappingTable::Instance()));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    // The path is cleared before the held request is released. Otherwise the request at the end of
    // the test, which asks for the same folder, would stall as well.
    SetStallPath("");
    server.ReleaseStalled();
    // The connection works again for the calls that follow.
    manager = std::make_unique<MetadataManagerSF>(view.get());
    // A fresh manager on the same view takes the place of the one shut down, as the movie went on
    // playing all along.
    ASSERT_TRUE(manager->Init());
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    // The path has no reply set, so what arrives is an empty list. It is enough to show that
    // requests get through again.
    ASSERT_TRUE(RunFramesUntilDelivered());
}

}  // namespace
}  // namespace ZORVA
