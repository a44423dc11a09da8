// The Meta service's commands against the stand-in online service: searches
// and their shaping, votes, full metadata, the queue query and release pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Logger.h"
#include "database/DBInterface.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/MetaService.h"
#include "services/OnlineApiHelper.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "services/api/MetaServiceApi.h"
#include "support/LogCapture.h"
#include "support/MetaServiceHost.h"
#include "support/RawHttp.h"

using namespace ZORVA;
using namespace ZORVA::test;
namespace fs = std::filesystem;

namespace {

class MetaCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Trace is set before the host starts, so the token search in TearDown also covers the
        // most detailed lines, those of start and login included.
        Logger::Instance().level = LogLevelTrace;
        // A fatal failure here skips the test body, but TearDown still runs, so it may use only
        // what exists without a successful start.
        ASSERT_TRUE(host_->Start());
        ASSERT_TRUE(host_->LogIn());
    }

    void TearDown() override
    {
        std::vector<std::string> tokens = host_->Online().IssuedTokens();
        host_.reset();
        for (const std::string& line : log_.Lines()) {
            for (const std::string& token : tokens)
                EXPECT_EQ(std::string::npos, line.find(token)) << line;
        }
    }

    // Runs one Meta command in process, without HTTP, and returns the call's own result code; an
    // error text in the reply is separate and has to be read from the response. Any method other
    // than "POST" goes out as a GET.
    int Call(const std::string& command, const JsonObject& data, ServiceResponse& response,
             const std::string& method = "GET")
    {
        ServiceRequest request = method == "POST" ? ServiceRequest("Meta", command, data, "POST")
                                                  : ServiceRequest("Meta", command, std::string(), "GET");
        // The GET request is built from an empty string, so its parameters have to be merged in
        // afterwards; a POST already got them in its constructor.
        if (method != "POST")
            request.data.Merge(data);
        return host_->Api().CallService(request, response);
    }

    static JsonObject Title(const std::string& title)
    {
        JsonObject data;
        data.SetString("title", title);
        return data;
    }

    // Collects the titles in reply order, so comparing the result checks order and number of
    // entries at once. The item and title are new in each pass, so an entry cannot show its
    // predecessor's title.
    std::vector<std::string> Titles(ServiceResponse& response)
    {
        std::vector<std::string> titles;
        JsonArray data;
        response.body.GetArray("data", data);
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject item;
            std::string title;
            data.GetObject(i, item);
            item.GetString("title", title);
            titles.push_back(title);
        }
        return titles;
    }

    // Declared before the host, so the capture is constructed first and destroyed last, and the
    // host never logs without it.
    LogCapture log_;
    std::unique_ptr<MetaServiceHost> host_ = std::make_unique<MetaServiceHost>();
};

TEST_F(MetaCommands, SearchResultsAreShapedAndCached)
{
    // A film and its remake share a title; a true duplicate and an entry
    // without images are dropped; titles come back in order.
    host_->Online().SetReply("searchMovie", R"({"status":"success","data":[
        {"title":"Solaris","releaseDate":"2002-11-27","sources":{"tmdb":"2103"},"type":"movie","images":{}},
        {"title":"Alien","releaseDate":"1979","sources":{"tmdb":"348"},"images":{"poster":[]},"extra":"x"},
        {"title":"Solaris","releaseDate":"1972-03-20","sources":{"tmdb":"593"},"images":"{\"poster\":[]}"},
        {"title":"Solaris","releaseDate":"2002-11-27","sources":{"tmdb":"2103"},"images":{}},
        {"title":"Blade Runner","sources":{"tmdb":"78"}},
        {"noTitle":true}, 5]})");
    // Seven entries go in and three come out. The fourth repeats the title, date and source id of
    // the first, "Blade Runner" has no images, and the last two have no title or are no object.
    // The two films named "Solaris" differ in date and source id, so both stay.
    ServiceResponse first;
    ASSERT_EQ(0, Call("SearchMovie", Title("solaris"), first));
    EXPECT_EQ((std::vector<std::string>{"Alien", "Solaris", "Solaris"}), Titles(first));
    JsonArray data;
    ASSERT_TRUE(first.body.GetArray("data", data));
    JsonObject alien;
    ASSERT_TRUE(data.GetObject(0, alien));
    // Starting at -1 shows that the 0 checked below was really written and is not just a value
    // left over.
    int year = -1;
    EXPECT_TRUE(alien.GetInt("year", year));
    EXPECT_EQ(0, year);  // "1979" alone is no date
    EXPECT_FALSE(alien.HasKey("extra"));
    JsonObject remake;
    // Entries with equal titles keep the service's order: the 2002 film came before the 1972 one,
    // so it is at index 1, right after "Alien".
    ASSERT_TRUE(data.GetObject(1, remake));
    EXPECT_TRUE(remake.GetInt("year", year));
    EXPECT_EQ(2002, year);
    // The thumbnail member is present even though this film came with an empty images object.
    EXPECT_TRUE(remake.HasKey("album_art_thumb"));
    double elapsed = -1;
    EXPECT_TRUE(first.body.GetDouble("_elapsed", elapsed));
    EXPECT_GE(elapsed, 0.0);

    ServiceResponse second;
    ASSERT_EQ(0, Call("SearchMovie", Title("solaris"), second));
    EXPECT_EQ(Titles(first), Titles(second));
    EXPECT_EQ(1, host_->Online().CallCount("searchMovie"));
    EXPECT_EQ("solaris", host_->Online().Calls("searchMovie")[0].Param("title"));
}

TEST_F(MetaCommands, PosterOfASearchResultIsFetchedAsAThumbnail)
{
    const std::string poster = host_->Online().Server().Url("/img/alien.jpg");
    host_->Online().SetReply("searchSeries", R"({"status":"success","data":[{"title":"Alien","images":{"poster":[{"original":")" +
                                                 poster + R"("}]}}]})");
    ServiceResponse response;
    ASSERT_EQ(0, Call("SearchSeries", Title("alien"), response));
    JsonArray data;
    JsonObject item;
    ASSERT_TRUE(response.body.GetArray("data", data));
    ASSERT_TRUE(data.GetObject(0, item));
    std::string art;
    std::string thumb;
    item.GetString("album_art", art);
    item.GetString("album_art_thumb", thumb);
    // The art member keeps the online address, while the thumbnail member names a local file. The
    // reply can name that file before the download has finished, which is why the test waits for
    // it instead of checking once.
    EXPECT_EQ(poster, art);
    ASSERT_FALSE(thumb.empty());
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(thumb); }, std::chrono::seconds(20))) << thumb;

    // A remote client gets the thumbnail's address instead.
    JsonObject remote = Title("alien");
    // The title is the same as before, so the different thumbnail value comes from this parameter
    // alone.
    remote.SetInt("remote", 1);
    ServiceResponse remoteResponse;
    ASSERT_EQ(0, Call("SearchSeries", remote, remoteResponse));
    remoteResponse.body.GetArray("data", data);
    data.GetObject(0, item);
    item.GetString("album_art_thumb", thumb);
    // With start position 0, rfind can match only at the beginning, so 0 means the text starts
    // with "http". The variable still held the local path, so a value that was not replaced would
    // fail here.
    EXPECT_EQ(0u, thumb.rfind("http", 0)) << thumb;
}

// One release id and whether it may lead to downloads. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct ReleaseCase {
    const char* name;
    std::string releaseId;
    bool fetched;
};

class MetaReleaseImages : public MetaCommands, public ::testing::WithParamInterface<ReleaseCase> {};

// The release id becomes part of two file names, so an id with a path in it could lead to another
// folder. An accepted id gives a poster path, two files and one online call; a refused one leaves
// the parent without images and asks nothing.
TEST_P(MetaReleaseImages, OnlySafeIdsMakeFilesInsideOrigin)
{
    const ReleaseCase& c = GetParam();
    host_->ResumeLibrary();  // the release worker runs while the library is not paused
    JsonObject parent;
    parent.SetString("title", "Blue Train");
    JsonObject sources;
    sources.SetString("musicbrainz_release", c.releaseId);
    parent.SetObject("sources", sources);
    JsonObject track;
    track.SetString("title", "Blue Train");
    track.SetObject("parent", parent);
    // Going through text gives an independent object, so the new title does not reach the first
    // track, while the parent and its release id stay equal.
    JsonObject other = JsonObject::FromValue(JsonValue::Parse(track.AsString()));
    other.SetString("title", "Moment's Notice");  // the same release: one job
    JsonArray results;
    results.Append(track);
    results.Append(other);

    const JsonArray shaped = host_->Meta().ProcessTrackResults(results, true);
    // A refused id costs a result only its pictures: both tracks are returned in every case.
    ASSERT_EQ(2u, shaped.Size());
    JsonObject item;
    JsonObject shapedParent;
    ASSERT_TRUE(shaped.GetObject(0, item));
    ASSERT_TRUE(item.GetObject("parent", shapedParent));
    const std::string origin = host_->AppData().Join("ZORVA/ZMediaServer/cache/origin");
    if (c.fetched) {
        JsonObject images;
        ASSERT_TRUE(shapedParent.GetObject("images", images));
        std::string posterPath;
        images.GetString("poster", posterPath);
        // The path is in the result at once, but the files follow later from the worker. For
        // "rel_42-x" they are rel_42-x_poster.jpg and rel_42-x_thumb.jpg, both directly in
        // "origin".
        EXPECT_EQ(origin + "/" + c.releaseId + "_poster.jpg", posterPath);
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(posterPath) && fs::exists(origin + "/" + c.releaseId + "_thumb.jpg"); },
                              std::chrono::seconds(20)));
        // Both tracks name the same release, so one request has to serve the two of them.
        EXPECT_EQ(1, host_->Online().CallCount("getReleaseImages"));
    } else {
        EXPECT_FALSE(shapedParent.HasKey("images"));  // as the service gave it
        // There is no event to wait for when nothing should happen, so the worker gets a short
        // time in which a wrong call would show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(0, host_->Online().CallCount("getReleaseImages"));
    }
    // Nothing was written outside "origin".
    std::error_code error;
    // The whole data folder is walked in both branches, and files are picked by their endings, so
    // a picture in any other folder below it is found too. With an error code, a root that cannot
    // be opened gives an empty walk instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(host_->AppData().Path(), error)) {
        const std::string path = entry.path().string();
        if (path.find("_poster.jpg") != std::string::npos || path.find("_thumb.jpg") != std::string::npos)
            EXPECT_EQ(origin, entry.path().parent_path().string()) << path;
    }
}

// "../x" would climb out of the folder and "a/b" would enter a subfolder. An empty id would leave
// only "_poster.jpg", and 300 characters exceed the 255 that common file systems allow for a name.
INSTANTIATE_TEST_SUITE_P(
    Ids, MetaReleaseImages,
    ::testing::Values(ReleaseCase{"Valid", "b1f2c3d4-0000-4000-8000-123456789abc", true},
                      ReleaseCase{"Short", "rel_42-x", true},
                      ReleaseCase{"ParentFolder", "../x", false},
                      ReleaseCase{"Slash", "a/b", false},
                      ReleaseCase{"Empty", "", false},
                      ReleaseCase{"Long", std::string(300, 'a'), false}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

// With "download" at 0 the parent's release id is valid but no pictures are requested, and the
// parent gets no images member that would name files nobody fetches.
TEST_F(MetaCommands, TrackSearchWithoutDownloadsLeavesImagesAlone)
{
    host_->Online().SetReply("searchTrack", R"({"status":"success","data":[
        {"title":"Blue Train","casts":"{\"singer\":{\"name\":\"John Coltrane\"}}","parent":{"title":"Blue Train",
         "sources":{"musicbrainz_release":"rel1"}}},
        {"title":"Lonely","parent":{"title":"","sources":{}}},
        {"title":"Loose"}]})");
    JsonObject data;
    data.SetString("trackTitle", "Blue Train");
    data.SetInt("download", 0);
    ServiceResponse response;
    ASSERT_EQ(0, Call("SearchTrack", data, response));
    // "Lonely" is dropped because its parent has an empty title, whereas "Loose", which has no
    // parent at all, stays.
    EXPECT_EQ((std::vector<std::string>{"Blue Train", "Loose"}), Titles(response));
    JsonArray items;
    JsonObject first;
    JsonObject casts;
    JsonObject parent;
    response.body.GetArray("data", items);
    items.GetObject(0, first);
    // The service sent the casts as a string holding JSON; reading them as an object shows that
    // the string was parsed on the way.
    EXPECT_TRUE(first.GetObject("casts", casts));
    ASSERT_TRUE(first.GetObject("parent", parent));
    EXPECT_FALSE(parent.HasKey("images"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, host_->Online().CallCount("getReleaseImages"));
}

// The data is JSON text in which OBJ_WITH and OBJ_NONE stand for object ids known only at run
// time. An empty log text means that no message is checked.
struct VoteCase {
    const char* name;
    const char* data;
    int result;
    const char* log;
};

class MetaVotes : public MetaCommands, public ::testing::WithParamInterface<VoteCase> {};

// A vote can name the media id itself or an object whose stored media id is used instead. Whatever
// is refused must not reach the online service.
TEST_P(MetaVotes, NeedAMediaIdAndAMetaId)
{
    const int withMedia = host_->AddVideo("voted.mkv", "Voted");
    ASSERT_TRUE(host_->Media().GetDBInterface()->UpdateObjectDetailMediaId(withMedia, 321));
    const int withoutMedia = host_->AddVideo("unvoted.mkv", "Unvoted");
    std::string text = GetParam().data;
    // The placeholders have no quotes, so the text is valid JSON only after this loop; parsing has
    // to come later. The first pair spells out its type because the list's element type cannot be
    // deduced from braces alone.
    for (const auto& [name, id] : {std::pair<std::string, int>{"OBJ_WITH", withMedia}, {"OBJ_NONE", withoutMedia}}) {
        const size_t at = text.find(name);
        if (at != std::string::npos)
            text.replace(at, name.size(), std::to_string(id));
    }
    ServiceResponse response;
    EXPECT_EQ(GetParam().result, Call("VoteMediaMeta", JsonObject::FromValue(JsonValue::Parse(text)), response, "POST"));
    if (*GetParam().log)
        EXPECT_EQ(1, log_.Count(GetParam().log));
    const int votes = host_->Online().CallCount("voteMediaMeta");
    // A result of 0 goes with exactly one online vote and any other result with none, so a refusal
    // cannot have sent something first.
    EXPECT_EQ(GetParam().result == 0 ? 1 : 0, votes);
    if (votes == 1) {
        const OnlineApiCall call = host_->Online().Calls("voteMediaMeta")[0];
        EXPECT_EQ("7", call.Param("metaId"));
        // 321 is the media id stored for the object above, and 55 is the one given directly in the
        // request.
        EXPECT_TRUE(call.Param("mediaId") == "321" || call.Param("mediaId") == "55");
    }
}

// An object that exists but has no media id fails just like a request without one. With both ids
// absent, the message about the media id is the one expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaVotes,
    ::testing::Values(VoteCase{"MediaId", R"({"mediaId":55,"metaId":7})", 0, ""},
                      VoteCase{"ObjectWithMediaId", R"({"objectId":OBJ_WITH,"metaId":7})", 0, ""},
                      VoteCase{"ObjectWithoutMediaId", R"({"objectId":OBJ_NONE,"metaId":7})", -201, "Invalid mediaId!"},
                      VoteCase{"NoMetaId", R"({"mediaId":55})", -201, "Missing required parameter 'metaId'"},
                      VoteCase{"Nothing", R"({})", -201, "Invalid mediaId!"}),
    [](const ::testing::TestParamInfo<VoteCase>& info) { return info.param.name; });

TEST_F(MetaCommands, QueueQueryForwardsOnlyPlainNames)
{
    host_->Online().SetReply("queryMediaQueue", R"({"status":"pending"})");
    JsonObject data;
    data.SetInt("queueId", 12);
    // This value must not get through: the field arrives online, but with the server's own token
    // in it, as the last check shows.
    data.SetString("token", "forged");
    // Put into a query string unescaped, this name would read as two fields, "a" and "b"; the next
    // one would be split at its equals sign. Both are left out, while letters, digits and the
    // underscore pass.
    data.SetString("a&b", "x");
    data.SetString("c=d", "y");
    data.SetString("plain_Name1", "z");
    ServiceResponse response;
    ASSERT_EQ(0, Call("QueryMediaQueue", data, response, "POST"));
    auto calls = host_->Online().Calls("queryMediaQueue");
    ASSERT_EQ(1u, calls.size());
    std::vector<std::string> keys;
    for (const auto& field : calls[0].queryFields)
        keys.push_back(field.first);
    // The order of the fields is not part of the rule, so the names are sorted before the
    // comparison.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"plain_Name1", "queueId", "token"}), keys);
    EXPECT_EQ(host_->Accounts().CurrentToken(), calls[0].Param("token"));
}

// Each source command fetches a tree by its source key and stores it. The number is therefore
// checked twice: as the id in the reply and as a row in the database, since a reply alone would
// not prove that anything was saved.
TEST_F(MetaCommands, FullMetadataIsStoredAndNamed)
{
    host_->Online().AddSource("tmdb-949", 2000);
    host_->Online().AddSource("tvdb-280619", 1000);
    host_->Online().AddSource("mb-track-1", 3000);
    struct Case {
        const char* command;
        const char* member;
        const char* source;
        int metaId;
    };
    for (const Case& c : {Case{"GetFullMetaByMovieSource", "sourceId", "tmdb-949", 2000},
                          Case{"GetFullMetaBySeriesSource", "sourceId", "tvdb-280619", 1000},
                          Case{"GetFullMetaByTrackSource", "trackId", "mb-track-1", 3000}}) {
        JsonObject data;
        data.SetString(c.member, c.source);
        // The track command is given the release along with the track; the other two need only
        // their source id.
        if (std::string(c.member) == "trackId")
            data.SetString("releaseId", "rel");
        ServiceResponse response;
        ASSERT_EQ(0, Call(c.command, data, response)) << c.command;
        EXPECT_EQ("success", response.GetStatus());
        JsonObject reply;
        int metaId = 0;
        ASSERT_TRUE(response.body.GetObject("data", reply));
        EXPECT_TRUE(reply.GetInt("meta_id", metaId));
        EXPECT_EQ(c.metaId, metaId);
        MetaDataInfo row;
        EXPECT_TRUE(host_->Media().GetDBInterface()->SelectMetaDataById(c.metaId, row)) << c.command;
    }

    // A tree that cannot be stored is an error in the reply, not an empty success.
    host_->Online().AddTree(4000, R"({"id":4000,"title":"No type"})");
    host_->Online().AddSource("broken", 4000);
    JsonObject data;
    data.SetString("sourceId", "broken");
    ServiceResponse response;
    // The call itself still returns 0; only the error text of the response tells the caller that
    // nothing was stored.
    EXPECT_EQ(0, Call("GetFullMetaByMovieSource", data, response));
    EXPECT_EQ("Error save metadata through MediaService!", response.GetError());
}

// A metaId that is not an int (too large, not a number) is refused with its own
// message instead of asking for tree 0; a missing one still sends 0.
TEST_F(MetaCommands, GetMetaTreeSendsTheIdAskedForOrRefusesIt)
{
    host_->Online().SetReply("getMetaTree", R"({"status":"success","data":{"id":7}})");
    struct Case {
        const char* metaId;  // null: absent
        const char* sent;    // null: nothing sent
        const char* logged;
    } cases[] = {
        {"7", "7", nullptr},
        {nullptr, "0", "Missing request parameter 'metaId'"},
        {"99999999999", nullptr, "Invalid request parameter 'metaId'"},
        {"abc", nullptr, "Invalid request parameter 'metaId'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metaId ? c.metaId : "absent");
        // Calls add up over the loop, so each case compares with the count before it; the log is
        // cleared for the same reason.
        const size_t before = host_->Online().Calls("getMetaTree").size();
        log_.Clear();
        JsonObject data;
        if (c.metaId != nullptr)
            data.SetString("metaId", c.metaId);
        ServiceResponse response;
        // Even a refused id returns 0 here, so the refusal has to be read from the response's
        // error.
        EXPECT_EQ(0, Call("GetMetaTree", data, response));
        const auto calls = host_->Online().Calls("getMetaTree");
        if (c.sent != nullptr) {
            ASSERT_EQ(before + 1, calls.size());
            EXPECT_EQ(c.sent, calls.back().Param("metaId"));
        } else {
            EXPECT_EQ(before, calls.size());
            EXPECT_EQ("Invalid request parameter 'metaId'!", response.GetError());
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(1, log_.Count(c.logged));
        }
        // The two messages exclude each other: an id that is refused must not be logged as
        // missing, nor one that is sent as invalid.
        EXPECT_EQ(0, log_.Count(c.sent == nullptr ? "Missing request parameter" : "Invalid request parameter"));
    }
}

// Stopping the host while a request waits for an online service that never
// answers: the call is abandoned, its caller gets an error reply and the stop
// does not wait for the call's time limit (set far beyond the test's waits).
TEST_F(MetaCommands, AStopDuringAHungOnlineCallAnswersTheCaller)
{
    ConfigManager& config = ConfigManager::Instance();
    ASSERT_TRUE(config.Init());
    // The limit has to be in place before the request goes out, or the call could end by its own
    // timeout and the stop would prove nothing.
    config.SetInt(OnlineApiHelper::kTimeoutKey, 3600);
    host_->Online().SetFailure("getMetaTree", StandInOnlineApi::Failure::kStall);
    const int port = host_->Port();
    // The request blocks until it is answered, so it runs on its own thread. It goes over HTTP
    // because the reply to a real client is what the stop must still deliver.
    auto reply = std::async(std::launch::async, [port] {
        return SendRawHttp(port, MakeGetRequest(port, "/zorva/Meta/GetMetaTree?metaId=5"), 600000);
    });
    ASSERT_TRUE(WaitUntil([&] { return host_->Online().CallCount("getMetaTree") == 1; }, std::chrono::seconds(60)));

    // Stopping on another thread turns a hang into a failed check after the wait, instead of
    // blocking the whole test run.
    auto stop = std::async(std::launch::async, [this] { host_->Host().Stop(); });
    const bool stopped = stop.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    const bool answered = reply.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    // Both outcomes are recorded before this release, so it cannot be what made them true. It
    // comes before the assertions because a future from std::async waits for its thread when
    // destroyed, and an early return could then hang.
    host_->Online().ReleaseStalled();
    config.Release();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(answered);
    const RawHttpReply answer = reply.get();
    // The abandoned call is still a complete HTTP answer with status 200; the failure is told in
    // the body.
    EXPECT_EQ(200, answer.status) << answer.bytes;
    EXPECT_NE(std::string::npos, answer.body.find("Internal error!")) << answer.body;
}

TEST_F(MetaCommands, LoggedOutCommandsSendNothing)
{
    host_->Accounts().Logout();
    for (const char* command : {"SearchMovie", "SearchSeries", "SearchTrack", "SearchRelease", "GetMetaTree",
                                "QueryMediaQueue", "RecognizeMedia", "GetReleaseImages", "GetFullMetaByMovieSource",
                                "GetFullMetaBySeriesSource", "GetFullMetaByTrackSource"}) {
        ServiceResponse response;
        // In process the caller sees -11 and the login message, while the same command over HTTP
        // gives only the general error text.
        EXPECT_EQ(-11, Call(command, Title("x"), response)) << command;
        EXPECT_EQ("Not login!", response.GetError());
        RawHttpReply reply = SendRawHttp(host_->Port(), MakeGetRequest(host_->Port(), std::string("/zorva/Meta/") + command));
        EXPECT_NE(std::string::npos, reply.body.find("Internal error!")) << command;
    }
    // The login in SetUp asks for a token, so those calls are subtracted; whatever remains would
    // have come from the commands.
    EXPECT_EQ(0, host_->Online().TotalCalls() - host_->Online().CallCount("getToken"));
}

TEST_F(MetaCommands, TypedClientPostsTheObjectWithoutAToken)
{
    MetaServiceApi* client = host_->Api().GetMetaServiceApi();
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(host_->Accounts().CurrentToken(), client->GetToken());
    const int id = host_->AddVideo("Heat.1995.mkv", "Heat");
    MediaObject object;
    ASSERT_TRUE(host_->Media().GetObject(id, object));
    EXPECT_EQ(0, client->RecognizeMedia(object));
    auto calls = host_->Online().Calls("recognizeMedia");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("movie", calls[0].Param("contentType"));
    EXPECT_EQ("Heat.1995.mkv", calls[0].Param("filename"));
    EXPECT_EQ(host_->Accounts().CurrentToken(), calls[0].Param("token"));  // the server's own

    // The same client object is used on purpose: after the logout it must give an empty token and
    // be refused, so it cannot be holding on to the token it returned before.
    host_->Accounts().Logout();
    EXPECT_EQ(-11, client->RecognizeMedia(object));
    EXPECT_EQ("", client->GetToken());
}

}  // namespace
