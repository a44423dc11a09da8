// Library requests of the movie on the metadata thread, against a stand-in
// server: which requests reach the server for each kind of request, which
// lists convert the replies, and the hand-over to the movie on a later frame
// (one request at a time, failures delivered as an empty collection, a movie
// that refuses the result given up, shutdown during a transfer).
#include <gtest/gtest.h>

#include <chrono>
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
    void SetUp() override {
        std::filesystem::create_directories(std::filesystem::path(ServerEndpoint::ConfigPath()).parent_path());
        ASSERT_TRUE(test::WriteFile(ServerEndpoint::ConfigPath(),
                                    "{\"ZService\": {\"ServerPort\": " + std::to_string(server.Port()) + "}}"));
        ASSERT_TRUE(ZServiceApiManager::Instance().Init());
        server.Handle("/zorva/", [this](test::StandInExchange& exchange) { Answer(exchange); });
    }
    void TearDown() override {
        if (manager) manager->Shutdown();
        manager.reset();
        ZServiceApiManager::Instance().Shutdown();
    }

    void Play(const std::vector<test::Patch>& patches = {}) {
        loader.SetRecorder(recorder);
        view = test::PlayShippedMovie(loader, home.Path(), patches);
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->GetVariable("callback", &callback));
        manager = std::make_unique<MetadataManagerSF>(view.get());
        ASSERT_TRUE(manager->Init());
        recorder->Clear();
    }

    // Replies by path: the "data" of a successful answer; paths without one
    // answer an empty list, and `failing` ones status 500.
    void Answer(test::StandInExchange& exchange) {
        const std::string& path = exchange.Request().path;
        {
            std::lock_guard<std::mutex> lock(stallMutex);
            received.push_back(path + (exchange.Request().query.empty() ? "" : "?" + exchange.Request().query));
        }
        if (path == StallPath()) exchange.Stall(seconds(20));
        if (failing.count(path)) {
            exchange.Send(500, "{}", {}, "application/json");
            return;
        }
        auto it = replies.find(path);
        const std::string data = it == replies.end() ? "[]" : it->second;
        exchange.Send(200, "{\"status\": \"success\", \"data\": " + data + "}", {}, "application/json");
    }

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
        return test::WaitUntil(
            [&] {
                manager->Update(0, 16);
                return !Deliveries().empty();
            },
            limit);
    }

    // The collection of the one delivery.
    JsonArray Delivered() {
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
    std::map<std::string, std::string> replies;
    std::set<std::string> failing;
    void SetStallPath(const std::string& path) {
        std::lock_guard<std::mutex> lock(stallMutex);
        stallPath = path;
    }
    std::string StallPath() {
        std::lock_guard<std::mutex> lock(stallMutex);
        return stallPath;
    }
    std::mutex stallMutex;  // guards the two below
    std::string stallPath;
    std::vector<std::string> received;
    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    UiValue callback;
    std::unique_ptr<MetadataManagerSF> manager;
    test::LogCapture log;
};

FetchMediaEvent Event(const std::string& parentId, const std::string& type) {
    FetchMediaEvent event;
    event.parentId = parentId;
    event.mediaType = type;
    return event;
}
FetchMediaEvent Filtered(const std::string& type, void (*fill)(FetchMediaEvent&)) {
    FetchMediaEvent event = Event("-1", type);
    event.hasFilter = true;
    fill(event);
    return event;
}

const char* const kTrack = R"({"object_id": 8, "status": "ready", "title": "Track", "filepath": "/m/t.mp3",
                              "genres": ["Rock"]})";
const char* const kMovie = R"({"object_id": 9, "status": "ready", "title": "Movie", "filepath": "/v/m.mkv"})";
const char* const kEpisode = R"({"object_id": 10, "status": "unknown", "title": "Ep", "filepath": "/v/e.mkv"})";

struct RequestCase {
    const char* name;
    FetchMediaEvent event;
    int seriesId;  // > 0: an episode request instead of the event
    std::map<std::string, std::string> replies;
    std::vector<std::string> received;  // "path?query"
    // Per delivered MediaFile: "type|recordType|id" ("-" for a missing member).
    std::vector<std::string> delivered;
};

class Requests : public MetadataThreadTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, ReachTheServerAndTheMovieThroughTheirLists) {
    const RequestCase& c = GetParam();
    replies = c.replies;
    Play();
    if (c.seriesId > 0) {
        UiValue series;
        ASSERT_TRUE(view->CreateObject(&series, "com.zorva.model.MediaFile"));
        series.SetMember("id", UiValue::String(std::to_string(c.seriesId)));
        ASSERT_TRUE(manager->RequestTvEpisodes(callback, series));
    } else {
        ASSERT_TRUE(manager->RequestMedia(callback, c.event));
    }
    ASSERT_TRUE(RunFramesUntilDelivered());
    EXPECT_EQ(Received(), c.received);

    const JsonArray collection = Delivered();
    std::vector<std::string> got;
    for (size_t i = 0; i < collection.Size(); ++i) {
        JsonObject file;
        ASSERT_TRUE(collection.GetObject(i, file));
        std::string type = "-", recordType = "-", id = "-";
        file.GetString("type", type);
        file.GetString("recordType", recordType);
        file.GetString("id", id);
        got.push_back(type + "|" + recordType + "|" + id);
    }
    EXPECT_EQ(got, c.delivered);
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    EXPECT_TRUE(log.Contains("Profiling Result for MetaDataRequestHandlerSF::RequestMetadata:"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        RequestCase{"PhotoAlbumsOfTheTopLevel",
                    Event("-1", "Photos"),
                    0,
                    {{"/zorva/Media/pictures/album", R"([{"container_id": 13, "title": "Trip"}])"}},
                    {"/zorva/Media/pictures/album?limit=-1"},
                    {"Photos|Album|13"}},
        RequestCase{"FolderOfTracks",
                    Event("12", "Music"),
                    0,
                    {{"/zorva/Media/browse/12", std::string("[") + kTrack + "]"}},
                    {"/zorva/Media/browse/12?limit=-1"},
                    {"Music||8"}},
        RequestCase{"GenreFilteredFolder",
                    [] {
                        FetchMediaEvent e = Event("12", "Music");
                        e.hasFilter = true;
                        e.genre = "Jazz";
                        return e;
                    }(),
                    0,
                    {{"/zorva/Media/browse/12", std::string("[") + kTrack + "]"}},
                    {"/zorva/Media/browse/12?limit=-1"},
                    {}},
        RequestCase{"ReadyMovies",
                    Filtered("Movies", [](FetchMediaEvent& e) { e.dbStatus = "ready"; }),
                    0,
                    {{"/zorva/Media/movie/ready", std::string("[") + kMovie + "]"}},
                    {"/zorva/Media/movie/ready?limit=-1"},
                    {"Movies||9"}},
        RequestCase{"SeriesWithoutTheReadyOnes",
                    Filtered("TV Shows", [](FetchMediaEvent& e) { e.dbStatus = "!ready"; }),
                    0,
                    {{"/zorva/Media/tvseries/!ready", R"([{"container_id": 30, "title": "Show"}])"}},
                    {"/zorva/Media/tvseries/!ready?limit=-1"},
                    {"TV Shows|Season|30"}},
        RequestCase{"MovieSearch",
                    Filtered("Movies", [](FetchMediaEvent& e) { e.search = "heat & dust"; }),
                    0,
                    {{"/zorva/Media/search/movie", std::string("[") + kMovie + "]"}},
                    {"/zorva/Media/search/movie?keyword=heat%20%26%20dust&limit=-1"},
                    {"Movies||9"}},
        RequestCase{"TvLibrarySearch",
                    Filtered("TV Shows", [](FetchMediaEvent& e) { e.doLibrarySearch = true; }),
                    0,
                    {{"/zorva/Media/tvseries", R"([{"container_id": 30, "title": "Show"}])"},
                     {"/zorva/Media/video/unknown", std::string("[") + kEpisode + "]"}},
                    {"/zorva/Media/tvseries?limit=-1", "/zorva/Media/video/unknown?limit=-1"},
                    {"TV Shows|Season|30", "TV Shows||10"}},
        RequestCase{"MusicOnlineSearch",
                    Filtered("Music",
                             [](FetchMediaEvent& e) {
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
    EXPECT_TRUE(log.Contains("Found TV Episode: [902] S02xE04 - 'Four'"));
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(MetadataThreadTest, SecondRequestOfTheSameFrameIsRefusedAndTheFirstDelivered) {
    replies["/zorva/Media/browse/12"] = std::string("[") + kTrack + "]";
    Play();
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    EXPECT_FALSE(manager->RequestMedia(callback, Event("13", "Music")));
    EXPECT_TRUE(log.Contains("UI request without previous request being finished. Aborted."));
    ASSERT_TRUE(RunFramesUntilDelivered());
    EXPECT_EQ(Delivered().Size(), 1u);
    EXPECT_EQ(Received(), std::vector<std::string>{"/zorva/Media/browse/12?limit=-1"});
    // Free again once delivered.
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
}

TEST_F(MetadataThreadTest, CallbackThatIsNoObjectIsRefusedAndLeavesTheHandlerFree) {
    Play();
    EXPECT_FALSE(manager->RequestMedia(UiValue::String("callback"), Event("12", "Music")));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    UiValue series;
    ASSERT_TRUE(view->CreateObject(&series, "com.zorva.model.MediaFile"));
    series.SetMember("id", UiValue::String("0"));
    EXPECT_FALSE(manager->RequestTvEpisodes(callback, series));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilDelivered());
}

TEST_F(MetadataThreadTest, FailedRequestIsDeliveredOnceAsAnEmptyCollection) {
    failing.insert("/zorva/Media/browse/12");
    Play();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilDelivered());
    for (int frame = 0; frame < 5; ++frame) manager->Update(0, 16);
    EXPECT_EQ(Delivered().Size(), 0u);
    EXPECT_TRUE(log.Contains("Unable to retrive metadata from db"));
    EXPECT_TRUE(log.Contains("MetaDataCache: Task reported failure, error: 5"));
    // A GET is tried three times.
    EXPECT_EQ(server.RequestCount("/zorva/Media/browse/12"), 3);
}

TEST_F(MetadataThreadTest, MovieThatRefusesTheResultIsGivenUpAfterTwoSeconds) {
    replies["/zorva/Media/browse/12"] = std::string("[") + kTrack + "]";
    Play({test::DropObjectFunction("callback", "addMediaFromZService")});
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            manager->Update(0, 16);
            return !manager->GetRequestHandler().IsBusy();
        },
        seconds(20)));
    EXPECT_GE(Clock::now() - start, milliseconds(2000));
    EXPECT_EQ(log.Count("giving up"), 1);
    EXPECT_TRUE(log.Contains("Cannot invoke 'addMediaFromZService' with album info!"));
    // Not stuck: the next request is taken.
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
}

TEST_F(MetadataThreadTest, CollectionTheMovieCannotMakeIsGivenUpToo) {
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
    EXPECT_TRUE(Deliveries().empty());
}

TEST_F(MetadataThreadTest, ShutdownDuringATransferEndsItAtOnceAndNothingArrivesLater) {
    SetStallPath("/zorva/Media/browse/12");
    Play();
    ASSERT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == 1; }, seconds(10)));
    const Clock::time_point start = Clock::now();
    manager->Shutdown();
    EXPECT_LT(Clock::now() - start, seconds(2));
    EXPECT_FALSE(manager->GetRequestHandler().IsThreadRunning());
    for (int frame = 0; frame < 5; ++frame) manager->Update(0, 16);
    EXPECT_TRUE(Deliveries().empty());
    // Started again, the handler does not hold on to the request cut off.
    ASSERT_TRUE(manager->GetRequestHandler().Init(view.get(), &FieldMappingTable::Instance()));
    EXPECT_FALSE(manager->GetRequestHandler().IsBusy());
    SetStallPath("");
    server.ReleaseStalled();
    // The connection works again for the calls that follow.
    manager = std::make_unique<MetadataManagerSF>(view.get());
    ASSERT_TRUE(manager->Init());
    EXPECT_TRUE(manager->RequestMedia(callback, Event("12", "Music")));
    ASSERT_TRUE(RunFramesUntilDelivered());
}

}  // namespace
}  // namespace ZORVA
