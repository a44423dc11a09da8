// The metadata manager's single-item reads, ratings, artwork and metadata
// choices against a stand-in server (what is sent, what is refused before
// any request, what the movie's objects receive), and a library browse end
// to end against the real media server with an imported album.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "services/api/ServerEndpoint.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/ShippedMovie.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using std::chrono::seconds;

// Ids and type names go into the movie's objects as strings. Ratings and image indices go in as
// numbers through N, so a case decides the type by the helper it picks.
UiValue S(const std::string& text) { return UiValue::String(text); }
UiValue N(double number) { return UiValue::Number(number); }

// A movie, a manager and a stand-in server playing the Media and Meta services.
class MetadataManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        std::filesystem::create_directories(std::filesystem::path(ServerEndpoint::ConfigPath()).parent_path());
        ASSERT_TRUE(test::WriteFile(ServerEndpoint::ConfigPath(),
                                    "{\"ZService\": {\"ServerPort\": " + std::to_string(server.Port()) + "}}"));
        ASSERT_TRUE(ZServiceApiManager::Instance().Init());
        // One handler takes every path under "/zorva/". It runs while the test body waits for an
        // answer, so what both sides touch is kept behind the mutex.
        server.Handle("/zorva/", [this](test::StandInExchange& exchange) { Answer(exchange); });
        loader.SetRecorder(recorder);
        view = test::PlayShippedMovie(loader, home.Path());
        ASSERT_TRUE(view);
        manager = std::make_unique<MetadataManagerSF>(view.get());
        ASSERT_TRUE(manager->Init());
    }
    // The manager is ended first, while the API manager it sends through is still up.
    void TearDown() override {
        manager->Shutdown();
        ZServiceApiManager::Instance().Shutdown();
    }

    // "METHOD path" -> the "data" of a successful answer; "error" answers
    // status "error"; anything not listed answers {}.
    void Answer(test::StandInExchange& exchange) {
        // The reply is looked up by method and path alone, while the record kept for the test also
        // holds the query and the body. A rating is noted as "POST /zorva/Media/5/rating
        // {"data":4.5}" but looked up as "POST /zorva/Media/5/rating".
        const test::StandInRequest& request = exchange.Request();
        const std::string key = request.method + " " + request.path;
        std::string data = "{}";
        {
            // The lock covers only the record and the lookup. The reply text is copied out, so the
            // sending below happens without it.
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(key + (request.query.empty() ? "" : "?" + request.query) +
                               (request.body.empty() ? "" : " " + request.body));
            auto it = replies.find(key);
            if (it != replies.end()) data = it->second;
        }
        // The refusal comes with HTTP status 200 and is told only by the "status" in the body, so
        // a caller that looked at the HTTP code alone would take it for a success.
        if (data == "error") {
            exchange.Send(200, R"({"status": "error", "error": "no"})", {}, "application/json");
            return;
        }
        // The reply text is pasted in unquoted, so it has to be valid JSON by itself.
        exchange.Send(200, "{\"status\": \"success\", \"data\": " + data + "}", {}, "application/json");
    }
    // The key is "METHOD path" without a query, as Answer builds it. A second call with the same
    // key replaces the first reply.
    void Reply(const std::string& key, const std::string& data) {
        std::lock_guard<std::mutex> lock(mutex);
        replies[key] = data;
    }
    // Returns a copy, so a test can compare it at leisure while the server may still be adding to
    // the original.
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    // Makes an instance of a class the movie knows, so the manager gets the kind of object the
    // movie itself would pass. The map holds each member name once, and the members are set in the
    // order of their names.
    UiValue Object(const std::string& className, const std::map<std::string, UiValue>& members) {
        UiValue object;
        EXPECT_TRUE(view->CreateObject(&object, className));
        for (const auto& member : members) object.SetMember(member.first, member.second);
        return object;
    }
    // Goes through the value's JSON text, which lets the tests read a movie object with the same
    // getters as a server reply.
    JsonObject Json(const UiValue& value) { return JsonObject::FromValue(JsonValue::Parse(value.ToJson())); }

    // Members are destroyed in reverse order, so the manager goes before the view it points to,
    // and the view before its loader.
    test::TempAppData home;
    test::StandInServer server;
    // Guards `replies` and `received`, which the server's handler and the test body share.
    std::mutex mutex;
    std::map<std::string, std::string> replies;
    std::vector<std::string> received;
    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    std::unique_ptr<MetadataManagerSF> manager;
    test::LogCapture log;
};

// Two posters and one backdrop, so the valid indices are 0 and 1 for the poster and 0 for the
// backdrop. The backdrop has no "thumbnail_small". Several tests serve this record under different
// ids, whatever its own "object_id" says.
const char* const kMovieImages = R"({"type": "movie", "object_id": 5, "status": "ready", "title": "Heat",
    "filepath": "/v/heat.mkv", "images": {
      "poster": [{"original": "p0", "thumbnail": "p0t", "thumbnail_small": "p0s"},
                 {"original": "p1", "thumbnail": "p1t", "thumbnail_small": "p1s"}],
      "backdrop": [{"original": "b0", "thumbnail": "b0t"}]}})";

TEST_F(MetadataManagerTest, InitNeedsAMovie) {
    // The constructor accepts a null view. The lack of a movie only shows when Init returns false.
    MetadataManagerSF without(nullptr);
    EXPECT_FALSE(without.Init());
    EXPECT_TRUE(log.Contains("No valid UI movie object is available - cannot initialize Metadata manager"));
}

TEST_F(MetadataManagerTest, OneItemByIdBecomesAMediaFileOfItsType) {
    UiValue file;
    // Id 0 is turned down before anything is sent, which the empty request list below confirms.
    EXPECT_FALSE(manager->GetMediaFileFromID(0, file));
    EXPECT_TRUE(log.Contains("GetMediaFileFromID: Invalid ID"));
    EXPECT_TRUE(Received().empty());

    Reply("GET /zorva/Media/5", kMovieImages);
    ASSERT_TRUE(manager->GetMediaFileFromID(5, file));
    const JsonObject json = Json(file);
    std::string text;
    EXPECT_TRUE(json.GetString("type", text));
    EXPECT_EQ(text, "Movies");
    // The thumbnail is taken from the first poster, and from its "thumbnail_small" rather than
    // "thumbnail" or "original".
    EXPECT_TRUE(json.GetString("thumbImage", text));
    EXPECT_EQ(text, "p0s");
    JsonObject metadata;
    EXPECT_TRUE(json.GetObject("metaData", metadata));
    // The whole file comes from a single request, with no second one for images or metadata.
    EXPECT_EQ(Received(), std::vector<std::string>{"GET /zorva/Media/5"});

    // The request itself succeeds here. The item is refused afterwards because "photo" is not a
    // type this call turns into a media file.
    Reply("GET /zorva/Media/6", R"({"type": "photo"})");
    EXPECT_FALSE(manager->GetMediaFileFromID(6, file));
    EXPECT_TRUE(log.Contains("GetMediaFileFromID: Invalid media type: photo"));
}

TEST_F(MetadataManagerTest, RatingIsPostedAsADoubleAndANonFiniteOneIsRefused) {
    // No reply is set for the rating, so the server answers an empty object. A "success" status is
    // enough, the manager needs nothing from the data.
    EXPECT_TRUE(manager->RateMediaItem(Object("com.zorva.model.MediaFile", {{"id", S("5")}, {"rating", N(4.5)}})));
    EXPECT_TRUE(log.Contains("Item 5 successfully rated with 4.5"));
    // JSON has no number for NaN or infinity, so such a rating could not be written into the
    // request body.
    EXPECT_FALSE(manager->RateMediaItem(
        Object("com.zorva.model.MediaFile", {{"id", S("5")}, {"rating", N(std::nan(""))}})));
    EXPECT_FALSE(manager->RateMediaItem(Object(
        "com.zorva.model.MediaFile", {{"id", S("5")}, {"rating", N(std::numeric_limits<double>::infinity())}})));
    // A missing id and a missing rating are told apart by their log lines. Each object here lacks
    // just one of the two.
    EXPECT_FALSE(manager->RateMediaItem(Object("com.zorva.model.MediaFile", {{"rating", N(1)}})));
    EXPECT_TRUE(log.Contains("Cannot get ID for media file"));
    EXPECT_FALSE(manager->RateMediaItem(Object("com.zorva.model.MediaFile", {{"id", S("5")}})));
    EXPECT_TRUE(log.Contains("Cannot get item rating from MediaObject"));
    // Five calls were made and one request went out. The four refused ones stopped before the
    // network, and 4.5 was neither rounded nor sent as a string.
    EXPECT_EQ(Received(), std::vector<std::string>{"POST /zorva/Media/5/rating {\"data\":4.5}"});
}

// Each operation given an id that is not decimal digits: refused, no request.
struct RefusedIdCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between rows.
    const char* name;
    // Gets the running fixture and one bad id, builds the object its operation expects and returns
    // the manager's answer, which has to be false.
    std::function<bool(MetadataManagerTest&, const std::string& id)> run;
};

// The fixture's members are public so that the table's lambdas, which are not part of the class,
// can use `manager` and `Object`.
class RefusedIds : public MetadataManagerTest, public ::testing::WithParamInterface<RefusedIdCase> {};

TEST_P(RefusedIds, NeverReachTheServer) {
    // Each id breaks the rule in another way: a further path part, a path that climbs out with a
    // query, a sign, a space before, a space after, nothing at all. The last one is all digits,
    // but 99999999999 is above 2147483647, the largest 32-bit signed integer, and it is refused
    // with the same message.
    for (const char* id : {"5/x", "../Controller/StopMediaServer?x=", "-5", " 5", "5 ", "", "99999999999"}) {
        // Without this the message logged for one id would also satisfy the check for the next.
        log.Clear();
        EXPECT_FALSE(GetParam().run(*this, id)) << id;
        EXPECT_TRUE(log.Contains("not a decimal number, no request sent")) << id;
    }
    // Checked once after all ids, since the list would keep any request that one of them had
    // caused.
    EXPECT_TRUE(Received().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedIds,
    ::testing::Values(
        RefusedIdCase{"Rating",
                      [](MetadataManagerTest& t, const std::string& id) {
                          return t.manager->RateMediaItem(
                              t.Object("com.zorva.model.MediaFile", {{"id", S(id)}, {"rating", N(3)}}));
                      }},
        RefusedIdCase{"ArtworkAlternatives",
                      [](MetadataManagerTest& t, const std::string& id) {
                          // The result object has to exist in the movie beforehand, as the manager
                          // fills it rather than making it.
                          UiValue out = t.Object("Object", {});
                          return t.manager->GetArtworkAlternatives(
                              t.Object("com.zorva.model.MediaFile", {{"id", S(id)}, {"recordType", S("")}}), out);
                      }},
        RefusedIdCase{"ArtworkChoice",
                      [](MetadataManagerTest& t, const std::string& id) {
                          // Type and both indices are present, so the id is the only thing left to
                          // refuse.
                          UiValue item = t.Object("com.zorva.model.MediaFile",
                                                  {{"id", S(id)},
                                                   {"type", S("Movies")},
                                                   {"thumbImageIndex", N(0)},
                                                   {"largeImageIndex", N(0)}});
                          return t.manager->SetArtworkChoice(item);
                      }},
        RefusedIdCase{"TvShowChoice",
                      [](MetadataManagerTest& t, const std::string& id) {
                          // The type matters here. For "TV Shows" the chosen id has to be decimal,
                          // while a music choice takes ids such as "t-1", as the track test below
                          // shows. The 12 is the library item that gets the metadata and is valid.
                          UiValue item =
                              t.Object("com.zorva.model.MediaFile", {{"id", S(id)}, {"type", S("TV Shows")}});
                          return t.manager->OnChooseMediaMetaData(12, item);
                      }}),
    [](const ::testing::TestParamInfo<RefusedIdCase>& info) { return std::string(info.param.name); });

TEST_F(MetadataManagerTest, OnlineChoiceWithoutMetaIdChangesNothing) {
    // The search answers successfully but without "meta_id", so there is nothing to assign.
    Reply("GET /zorva/Meta/GetFullMetaByMovieSource", R"({"other": 1})");
    UiValue item = Object("com.zorva.model.MediaFile", {{"type", S("Movies")}, {"id", S("603")}});
    EXPECT_FALSE(manager->OnChooseMediaMetaData(12, item));
    EXPECT_TRUE(log.Contains("Unable to retrieve new metaID from online search"));
    // Only the lookup went out. Neither the assignment nor the vote was posted, so library item 12
    // keeps what it had.
    EXPECT_EQ(Received(), std::vector<std::string>{"GET /zorva/Meta/GetFullMetaByMovieSource?sourceId=603"});
}

TEST_F(MetadataManagerTest, OnlineMovieChoiceIsSetVotedAndShownEvenWhenTheVoteIsRejected) {
    Reply("GET /zorva/Meta/GetFullMetaByMovieSource", R"({"meta_id": 44})");
    // The vote is the third of four steps. Its failure is logged, but the assignment before it
    // stands and the reload after it still runs.
    Reply("POST /zorva/Meta/VoteMediaMeta", "error");
    Reply("GET /zorva/Media/12", kMovieImages);
    UiValue metadata = Object("com.zorva.model.MediaFileMetadata", {});
    // Two ids are in play: 603 is the online source's id of the chosen film, and the 12 passed to
    // the call is the library item. After the choice the object shows the library item.
    UiValue item = Object("com.zorva.model.MediaFile",
                          {{"type", S("Movies")}, {"id", S("603")}, {"metaData", metadata}});
    EXPECT_TRUE(manager->OnChooseMediaMetaData(12, item));
    // The order is part of the contract: look up the metadata id, assign it, vote, then read the
    // item again. The 44 from the first answer turns up in the path of the second request and in
    // the body of the third.
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /zorva/Meta/GetFullMetaByMovieSource?sourceId=603",
                                                    "POST /zorva/Media/12/meta/44 {}",
                                                    "POST /zorva/Meta/VoteMediaMeta {\"objectId\":12,\"metaId\":44}",
                                                    "GET /zorva/Media/12"}));
    EXPECT_TRUE(log.Contains("Service request for Meta/VoteMediaMeta failed."));
    std::string title;
    // The object had no title when it was passed in, so "Heat" can only come from the last
    // request.
    EXPECT_TRUE(Json(item).GetString("title", title));
    EXPECT_EQ(title, "Heat");
}

TEST_F(MetadataManagerTest, OnlineTrackChoiceFindsTheTrackInTheReleaseTree) {
    // For a track the lookup yields the metadata id of the whole release, 70, and not that of the
    // track.
    Reply("GET /zorva/Meta/GetFullMetaByTrackSource", R"({"meta_id": 70})");
    // Answer wraps this in a "data" of its own, so the tree sits one level deeper than the text
    // suggests. The tracks are grandchildren of the release, below one level of children.
    Reply("GET /zorva/Media/meta/70", R"({"data": {"children": [{"children": [
        {"title": "Other", "id": 71}, {"title": "Song", "id": 72}]}]}})");
    // The track's id and its release's id ("parentId") form the lookup, and the title picks the
    // track within the tree.
    UiValue item = Object("com.zorva.model.MediaFile",
                          {{"type", S("Music")}, {"id", S("t-1")}, {"parentId", S("r-1")}, {"title", S("Song")}});
    EXPECT_TRUE(manager->OnChooseMediaMetaData(12, item));
    const auto got = Received();
    // The requests after the assignment are not pinned here. The size check keeps the three index
    // reads below within the list.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "GET /zorva/Meta/GetFullMetaByTrackSource?releaseId=r-1&trackId=t-1");
    EXPECT_EQ(got[1], "GET /zorva/Media/meta/70");
    // 72 is assigned, the id of the child titled "Song". Using 70 would attach the release, and 71
    // the track listed before it.
    EXPECT_EQ(got[2], "POST /zorva/Media/12/meta/72 {}");
    EXPECT_TRUE(log.Contains("Found non-matching track 'Other' [id=71]"));
    EXPECT_TRUE(log.Contains("Found new id 72 for track 'Song'"));
}

TEST_F(MetadataManagerTest, ArtworkAlternativesAndChoice) {
    Reply("GET /zorva/Media/5", kMovieImages);
    UiValue out = Object("Object", {});
    ASSERT_TRUE(manager->GetArtworkAlternatives(
        Object("com.zorva.model.MediaFile", {{"id", S("5")}, {"recordType", S("")}}), out));
    // The manager wrote its lists into the movie object, so they are read back from there.
    JsonObject json = Json(out);
    JsonArray posters, backdrops;
    ASSERT_TRUE(json.GetArray("thumbImageAlternatives", posters));
    ASSERT_TRUE(json.GetArray("largeImageAlternatives", backdrops));
    // Both sides pass through the same JSON writer, so the line breaks in the expected text do not
    // matter. The id of each entry is its position in the server's list, the number
    // SetArtworkChoice later takes as an index.
    EXPECT_EQ(posters.AsString(), JsonValue::Parse(R"([{"class": "com.zorva.model.ImageHolder", "id": 0,
        "url": "p0s"}, {"class": "com.zorva.model.ImageHolder", "id": 1, "url": "p1s"}])").AsString());
    EXPECT_EQ(backdrops.Size(), 1u);

    // A poster index equal to the count is out of range: nothing sent.
    UiValue item = Object("com.zorva.model.MediaFile", {{"id", S("5")},
                                                         {"type", S("Movies")},
                                                         {"thumbImageIndex", N(2)},
                                                         {"largeImageIndex", N(0)}});
    // The images are read again to learn the counts, so this refusal still costs a GET. What stays
    // unsent is the choice: neither poster nor backdrop is posted, although the backdrop index 0
    // is valid.
    EXPECT_FALSE(manager->SetArtworkChoice(item));
    EXPECT_TRUE(log.Contains("Image index out of range [2/2]/[0/1]"));
    // The fraction is cut off, not rounded: 1.9 becomes 1, the last valid poster. Rounding would
    // give 2 and be refused as above.
    item.SetMember("thumbImageIndex", N(1.9));
    EXPECT_TRUE(manager->SetArtworkChoice(item));
    std::string url;
    // The object is updated along with the server. The small picture takes the chosen poster's
    // "thumbnail_small", the large one the backdrop's "original".
    EXPECT_TRUE(Json(item).GetString("thumbImage", url));
    EXPECT_EQ(url, "p1s");
    EXPECT_TRUE(Json(item).GetString("largeImage", url));
    EXPECT_EQ(url, "b0");
    // One GET each for the list of alternatives, the refused choice and the accepted choice. The
    // two POSTs belong to the accepted one.
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /zorva/Media/5", "GET /zorva/Media/5", "GET /zorva/Media/5",
                                                    "POST /zorva/Media/5/poster {\"data\":1}",
                                                    "POST /zorva/Media/5/backdrop {\"data\":0}"}));
}

// The choice goes to the object the item is: an episode (of the type "TV
// Shows" like its series) by its own id; a series through its first episode.
TEST_F(MetadataManagerTest, ArtworkChoiceReachesTheEpisodeItself) {
    const char* episode = R"({"type": "tvepisode", "object_id": 12, "status": "ready", "title": "Pilot",
        "filepath": "/v/pilot.mkv", "images": {"poster": [{"original": "p0", "thumbnail": "p0t", "thumbnail_small": "p0s"}],
                                                "backdrop": [{"original": "b0", "thumbnail": "b0t"}]}})";
    Reply("GET /zorva/Media/12", episode);
    // The series' listing holds the same episode record, so both halves of the test end at object
    // 12 by different ways.
    Reply("GET /zorva/Media/browse/700", std::string("[") + episode + "]");
    UiValue item = Object("com.zorva.model.MediaFile", {{"id", S("12")},
                                                         {"type", S("TV Shows")},
                                                         {"recordType", S("")},
                                                         {"thumbImageIndex", N(0)},
                                                         {"largeImageIndex", N(0)}});
    EXPECT_TRUE(manager->SetArtworkChoice(item));
    // The item's own id 12 is read and written, and no folder is browsed.
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /zorva/Media/12", "POST /zorva/Media/12/poster {\"data\":0}",
                                                    "POST /zorva/Media/12/backdrop {\"data\":0}"}));
    {
        // Empties the record so that the second half is compared on its own. The lock is needed
        // because the server's handler writes to the same list.
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    // Both objects are of the type "TV Shows". The record type "Season", in place of an empty one,
    // is what marks this as the series.
    UiValue series = Object("com.zorva.model.MediaFile", {{"id", S("700")},
                                                           {"type", S("TV Shows")},
                                                           {"recordType", S("Season")},
                                                           {"thumbImageIndex", N(0)},
                                                           {"largeImageIndex", N(0)}});
    EXPECT_TRUE(manager->SetArtworkChoice(series));
    // 700 is used only for browsing. The images and the id 12 come from the first row of that
    // answer, so no separate GET for the episode follows.
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /zorva/Media/browse/700",
                                                    "POST /zorva/Media/12/poster {\"data\":0}",
                                                    "POST /zorva/Media/12/backdrop {\"data\":0}"}));
}

TEST_F(MetadataManagerTest, ImageAddressOfAMovieIsItsAlbumArtAndOfOthersTheOriginal) {
    // Both items get the same pair of addresses, so the type answered below is the only thing that
    // can make the results differ.
    Reply("GET /zorva/Media/5/album_art", R"({"album_art": {"album_art": "movie.jpg", "original": "orig.jpg"}})");
    Reply("GET /zorva/Media/6/album_art", R"({"album_art": {"album_art": "movie.jpg", "original": "orig.jpg"}})");
    Reply("GET /zorva/Media/5/type", R"({"type": "movie"})");
    Reply("GET /zorva/Media/6/type", R"({"type": "track"})");
    std::string url;
    EXPECT_TRUE(manager->FindImageUrlForMediaItem(5, url));
    EXPECT_EQ(url, "movie.jpg");
    EXPECT_TRUE(manager->FindImageUrlForMediaItem(6, url));
    EXPECT_EQ(url, "orig.jpg");
    // Answer ignores the query when it picks a reply, so the "remote=1" has to be checked in the
    // record.
    EXPECT_EQ(Received()[0], "GET /zorva/Media/5/album_art?remote=1");

    Reply("GET /zorva/Media/5/title", R"({"title": "Heat"})");
    std::string title;
    EXPECT_TRUE(manager->FindTitleForMediaItem(5, title));
    EXPECT_EQ(title, "Heat");
    // No title is set for item 6, so the server answers success with an empty object. A missing
    // title counts as a failure even though the request worked.
    EXPECT_FALSE(manager->FindTitleForMediaItem(6, title));
    EXPECT_TRUE(log.Contains("Failed to get title for media item 6"));
}

// ------------------------------------------------------------------ end to end

TEST(MetadataEndToEnd, MusicBrowseOfTheRealServerReachesTheMovie) {
    test::MediaServerHome home;
    ASSERT_TRUE(home.Ready());
    test::TempDir media("zorva-album");
    // The three files share artist and album, so the server can group them into one album. They
    // differ in title and track number.
    for (int track = 1; track <= 3; ++track) {
        test::ToneTags tags{"Song " + std::to_string(track), "The Band", "Night Album"};
        tags.track = track;
        ASSERT_TRUE(test::MakeTone(media.Join("song" + std::to_string(track) + ".mp3"), tags));
    }
    auto server = home.StartServing("metadata");
    ASSERT_TRUE(server);
    // Comes after the server has started, so the API manager is set up with a server already
    // there.
    ASSERT_TRUE(ZServiceApiManager::Instance().Init());
    // A failing ASSERT leaves the test by a return, and the destructor shuts the API manager down
    // on that way too. Declared after the server and its home, it also runs before they are
    // destroyed.
    struct ApiDown {
        ~ApiDown() { ZServiceApiManager::Instance().Shutdown(); }
    } apiDown;

    JsonObject folder;
    folder.SetString("path", media.Path());
    // The server is only told of the folder. The import then takes its own time, hence the polling
    // below.
    ASSERT_TRUE(SendControllerRequest(kAddWatchFolder, &folder, nullptr));
    // Imported: the album lists its three tracks.
    int albumId = 0;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            JsonObject limit;
            limit.SetInt("limit", -1);
            JsonValue albums, tracks;
            JsonObject album;
            // Any step that fails just means "not yet" and is tried again 200 ms later. `albumId`
            // keeps the value of the last round and is compared with the movie's id further down.
            if (!SendServiceRequest("Media", "GET", "music/album", &limit, &albums) ||
                !JsonArray::FromValue(albums).GetObject(0, album) || !album.GetInt("container_id", albumId)) {
                return false;
            }
            // The album alone is not enough, as it may be listed before all of its tracks are in.
            // Browsing too early would give the movie fewer than three rows.
            return SendServiceRequest("Media", "GET", "browse/" + std::to_string(albumId), &limit, &tracks) &&
                   JsonArray::FromValue(tracks).Size() == 3;
        },
        seconds(60), std::chrono::milliseconds(200)));

    auto recorder = std::make_shared<CallRecorder>();
    test::CallbackMovie movie;
    // The recorder is attached before the movie plays and is the only way this test sees what the
    // movie was handed.
    movie.loader.SetRecorder(recorder);
    ASSERT_TRUE(movie.Play());
    MetadataManagerSF manager(movie.view.get());
    ASSERT_TRUE(manager.Init());

    // As the "GetMedia" command reads the movie's request.
    auto browse = [&](const UiValue& parentId) {
        UiValue request;
        EXPECT_TRUE(movie.view->CreateObject(&request, "Object"));
        request.SetMember("parentId", parentId);
        request.SetMember("mediaType", UiValue::String("Music"));
        FetchMediaEvent event;
        // The request goes through the same conversion as one from the movie, so the member names
        // "parentId" and "mediaType" are tested with it.
        EXPECT_TRUE(ScaleformUtils::GetFetchMediaEventFromGFxValue(request, event));
        // Drops the calls of the browse before. Otherwise the search below would find the old
        // collection at once.
        recorder->Clear();
        EXPECT_TRUE(manager.RequestMedia(movie.callback, event));
        JsonArray collection;
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                // Results reach the movie only from within Update, so without these frames the
                // wait would run out after ten seconds.
                manager.Update(0, 16);
                for (const JsonObject& entry : recorder->Entries("invoke")) {
                    JsonArray args;
                    // The collection is the first argument of the call. Calls whose first argument
                    // is no array are passed over.
                    if (entry.GetArray("args", args) && args.GetArray(0, collection)) return true;
                }
                return false;
            },
            seconds(10)));
        return collection;
    };

    // A null parent stands for the top level, which for music is the list of albums.
    const JsonArray albums = browse(UiValue::Null());
    ASSERT_EQ(albums.Size(), 1u) << albums.AsString();
    JsonObject album;
    ASSERT_TRUE(albums.GetObject(0, album));
    std::string text, id;
    EXPECT_TRUE(album.GetString("recordType", text));
    EXPECT_EQ(text, "Album");
    EXPECT_TRUE(album.GetString("title", text));
    EXPECT_EQ(text, "Night Album");
    ASSERT_TRUE(album.GetString("id", id));
    // The movie gets the server's number as a decimal string, and that string goes back as the
    // parent of the next browse.
    EXPECT_EQ(id, std::to_string(albumId));

    const JsonArray tracks = browse(UiValue::String(id));
    ASSERT_EQ(tracks.Size(), 3u) << tracks.AsString();
    std::vector<std::string> titles;
    for (size_t i = 0; i < tracks.Size(); ++i) {
        JsonObject track;
        ASSERT_TRUE(tracks.GetObject(i, track));
        EXPECT_TRUE(track.GetString("recordType", text));
        // An empty record type marks a single track, where the folder above said "Album".
        EXPECT_EQ(text, "");
        EXPECT_TRUE(track.GetString("title", text));
        titles.push_back(text);
    }
    // The order of the tracks is not what is tested here, so it is taken out of the comparison.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Song 1", "Song 2", "Song 3"}));
    // The manager stops before the server does, so no request of its own can be cut off by the
    // server's end.
    manager.Shutdown();
    home.StopServing(*server);
}

}  // namespace
}  // namespace ZORVA
