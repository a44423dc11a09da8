// Whole music albums: the media checker's Meta/RecognizeAlbum against the
// stand-in online service, and Meta/RecognizeMusicAlbum's track-by-track votes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/MetaService.h"
#include "services/ZServiceNativeApi.h"
#include "support/LogCapture.h"
#include "support/MetaServiceHost.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// This bounds one wait, not a whole test; a test with several waits can take a multiple of it
// before it fails.
constexpr auto kLimit = std::chrono::seconds(20);
// The same text is also the directory, the folder title and the title of the first track, so a
// match on it alone does not tell which of these was sent.
constexpr const char* kAlbum = "Blue Train";
constexpr const char* kArtist = "John Coltrane";

// One input carries two expected results because releases and tracks are normalised by different
// rules.
struct NormalizeCase {
    const char* input;
    const char* release;
    const char* track;
};

// A release title turns CD2 into "(disc 2)" but drops CD1, while a track title keeps both. For
// "Artist Name - Song (Live)" the release keeps both sides of the hyphen and the track only what
// follows it. Replaced characters become spaces that are not merged: the semicolon, space and
// quote in the last case give three spaces, and only the ends are trimmed.
TEST(AlbumNormalizers, ReleaseAndTrackTitles)
{
    const NormalizeCase cases[] = {
        {"Greatest Hits CD2 [Remastered]", "Greatest Hits (disc 2)", "Greatest Hits CD2"},
        {"Best Of CD1", "Best Of", "Best Of CD1"},
        {"Live Disc 3", "Live (disc 3)", "Live Disc 3"},
        {"Artist Name - Song (Live)", "Artist Name   Song", "Song"},
        {"A/B", "A", "A"},
        {"  plain_title; \"quoted\" ", "plain title   quoted", "plain title   quoted"},
    };
    for (const NormalizeCase& c : cases) {
        EXPECT_EQ(c.release, MetaService::NormalizeReleaseTitle(c.input)) << c.input;
        EXPECT_EQ(c.track, MetaService::NormalizeTrackTitle(c.input)) << c.input;
    }
    // For "Various Artists" the artist comes from the part of the title before the hyphen and
    // keeps its case. Otherwise the given artist is trimmed and lowercased, and an empty one stays
    // empty.
    EXPECT_EQ("Artist Name", MetaService::TrackArtist("Various Artists", "Artist Name - Song (Live)"));
    EXPECT_EQ("john coltrane", MetaService::TrackArtist("  John Coltrane ", "Blue Train"));
    EXPECT_EQ("", MetaService::TrackArtist("", "Song"));
}

class MetaAlbums : public ::testing::Test {
protected:
    // At trace level the token check in TearDown also covers the most detailed lines, and the
    // tests that count log lines get to see them.
    void SetUp() override { Logger::Instance().level = LogLevelTrace; }

    void TearDown() override
    {
        // The tokens are copied first because the online service is reached through the host. The
        // host then goes before the log is read, so lines written while it shuts down are checked
        // too.
        std::vector<std::string> tokens = host_->Online().IssuedTokens();
        host_.reset();
        for (const std::string& line : log_.Lines()) {
            for (const std::string& token : tokens)
                EXPECT_EQ(std::string::npos, line.find(token)) << line;
        }
    }

    // The album's tracks in the library, and its folder once the updater made it.
    void MakeAlbum(int tracks = 2, bool numbered = true)
    {
        // There are three titles, so tracks must not exceed 3.
        const char* titles[] = {"Blue Train", "Moment's Notice", "Locomotion"};
        for (int i = 0; i < tracks; ++i) {
            const std::string file = "0" + std::to_string(i + 1) + ".mp3";
            // A track number of 0 stands for a track without one. Ids and file names are appended
            // together, so the same index in trackIds_ and files_ means the same track.
            const int id = host_->ImportTrack(kAlbum, file, titles[i], kArtist, kAlbum, numbered ? i + 1 : 0);
            ASSERT_GT(id, 0);
            trackIds_.push_back(id);
            files_.push_back(file);
        }
        // The library resumes only after the loop, when the whole album has been imported.
        host_->ResumeLibrary();
        // The lookup fills folder_, whose id the next wait and AlbumMeta depend on.
        ASSERT_TRUE(WaitUntil([&] { return host_->Media().GetVirtualObjectWithContainerIdAndTitle(7, kAlbum, folder_); },
                              kLimit));
        // A folder that exists need not hold its tracks yet, so this waits until the number of
        // children equals the number of imported tracks.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::vector<VirtualObject> children;
                return host_->Media().GetDBInterface()->SelectVirtualObjectsByParentId(folder_.id, children) &&
                       children.size() == trackIds_.size();
            },
            kLimit));
    }

    // Call this after MakeAlbum, which sets folder_. The result -1 means nothing is stored and
    // differs from 0, which is a stored answer: the one kept after a "fail" reply.
    int AlbumMeta()
    {
        int metaId = -1;
        return host_->Media().GetAlbumMetaId(folder_.id, metaId) ? metaId : -1;
    }

    // Members are destroyed in reverse order, so the log capture, declared before the host,
    // outlives it even when TearDown has not reset the host.
    LogCapture log_;
    std::unique_ptr<MetaServiceHost> host_ = std::make_unique<MetaServiceHost>();
    std::vector<int> trackIds_;
    std::vector<std::string> files_;
    VirtualObject folder_;
};

TEST_F(MetaAlbums, CheckerRecognisesTheAlbumAndLinksItsTracks)
{
    host_->EnableAlbumPasses(0, 1);
    ASSERT_TRUE(host_->Start());
    ASSERT_TRUE(host_->LogIn());
    MakeAlbum();
    // The folder gets the album's id 3000, not the release's id 3100; the tracks get ids of their
    // own, 3101 and 3102.
    ASSERT_TRUE(WaitUntil([&] { return AlbumMeta() == 3000; }, kLimit)) << AlbumMeta();
    // The links are waited for separately, so the test does not assume they are in place as soon
    // as the album's own id can be read.
    EXPECT_TRUE(WaitUntil([&] { return host_->ActiveMetaId(trackIds_[0]) == 3101; }, kLimit));
    EXPECT_TRUE(WaitUntil([&] { return host_->ActiveMetaId(trackIds_[1]) == 3102; }, kLimit));

    auto calls = host_->Online().Calls("recognizeAlbum");
    ASSERT_GE(calls.size(), 1u);
    const OnlineApiCall& call = calls[0];
    EXPECT_EQ("POST", call.httpMethod);
    EXPECT_EQ(host_->Accounts().CurrentToken(), call.Param("token"));
    // The form fields are parallel lists with one entry per track, in track order. The disc
    // number's field name has no brackets while the others do, and the name is checked just as it
    // is sent.
    EXPECT_EQ(files_, call.FormValues("filename[]"));
    EXPECT_EQ((std::vector<std::string>{"1", "1"}), call.FormValues("id3tagDiscNo"));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), call.FormValues("id3tagTrackNo[]"));
    EXPECT_EQ((std::vector<std::string>{kAlbum, kAlbum}), call.FormValues("directory[]"));
    EXPECT_EQ((std::vector<std::string>{"Blue Train", "Moment's Notice"}), call.FormValues("id3tagTitle[]"));
    // Only the count is checked: the import passes no year, yet each track must still have an
    // entry so that the lists stay aligned.
    EXPECT_EQ(2u, call.FormValues("id3tagYear[]").size());
    EXPECT_EQ(1, log_.Count("[MetaService] Album 'Blue Train' recognized! releaseId: 3100, albumId: 3000"));
}

struct AlbumReplyCase {
    const char* name;
    const char* reply;  // "" : logged out
    int storedMeta;     // -1: nothing stored, asked again
};

class MetaAlbumReplies : public MetaAlbums, public ::testing::WithParamInterface<AlbumReplyCase> {};

// A stored answer must end the asking, while a passing failure must leave the album open for the
// next pass. Both are seen from the number of calls as well as from the stored id.
TEST_P(MetaAlbumReplies, StoreOrAskAgain)
{
    const AlbumReplyCase& c = GetParam();
    host_->EnableAlbumPasses(0, 1);
    ASSERT_TRUE(host_->Start());
    const bool loggedIn = *c.reply != '\0';
    if (loggedIn) {
        ASSERT_TRUE(host_->LogIn());
        // The handler is in place before the album exists, so the first request for it already
        // gets this case's reply.
        host_->Online().SetHandler("recognizeAlbum",
                                   [&c](const OnlineApiCall&) { return OnlineApiReply{200, c.reply}; });
    }
    MakeAlbum();
    if (c.storedMeta >= 0) {
        ASSERT_TRUE(WaitUntil([&] { return AlbumMeta() == c.storedMeta; }, kLimit));
        // The count is taken after the answer is stored and compared after a further wait; a
        // checker that ignored the stored answer would raise it.
        const int calls = host_->Online().CallCount("recognizeAlbum");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two more passes
        EXPECT_EQ(calls, host_->Online().CallCount("recognizeAlbum"));  // final
        return;
    }
    // A passing failure: the album is asked again at the next pass.
    if (loggedIn) {
        // One call would only show that the album was asked for; the second shows that the failed
        // answer did not settle it.
        ASSERT_TRUE(WaitUntil([&] { return host_->Online().CallCount("recognizeAlbum") >= 2; }, kLimit));
    } else {
        // Logged out: one quiet line per pass, no error per album.
        ASSERT_TRUE(WaitUntil([&] { return log_.Count("[MediaChecker] Not logged in: 1 album(s) wait") >= 2; }, kLimit));
        EXPECT_EQ(0, log_.Count("internal error while recognizing music album"));
        EXPECT_EQ(0, host_->Online().TotalCalls());
    }
    // Even after the repeated passes neither the album nor its first track may carry an id; for a
    // track, 0 means no active link.
    EXPECT_EQ(-1, AlbumMeta());
    EXPECT_EQ(0, host_->ActiveMetaId(trackIds_[0]));
}

// Only an explicit "fail" is final and stored as 0. A "success" that lacks parent_id or has the id
// 0 is incomplete, so it counts as a passing failure and stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, MetaAlbumReplies,
    ::testing::Values(AlbumReplyCase{"NoParentId", R"({"status":"success","data":{"id":3100}})", -1},
                      AlbumReplyCase{"ZeroId", R"({"status":"success","data":{"id":0,"parent_id":3000}})", -1},
                      AlbumReplyCase{"Fail", R"({"status":"fail"})", 0},
                      AlbumReplyCase{"LoggedOut", "", -1}),
    [](const ::testing::TestParamInfo<AlbumReplyCase>& info) { return info.param.name; });

// The album passes are not enabled here, so the recognition under test comes from the direct call
// to the service.
TEST_F(MetaAlbums, UnknownTrackIdsLinkNothing)
{
    ASSERT_TRUE(host_->Start());
    ASSERT_TRUE(host_->LogIn());
    host_->Online().SetHandler("recognizeAlbum", [](const OnlineApiCall&) {
        return OnlineApiReply{200, R"({"status":"success","data":{"id":3100,"parent_id":3000,)"
                                   R"("tracks":{"1":{"id":3101},"2":{"id":999999}}}})"};
    });
    MakeAlbum();
    JsonObject data;
    // The case differs from the album's real title, so the call succeeds only if the lookup
    // ignores case.
    data.SetString("album", "blue TRAIN");
    data.SetInt("searchLimit", 3);
    ServiceResponse response;
    ASSERT_EQ(0, host_->Api().CallService(ServiceRequest("Meta", "RecognizeAlbum", data, "POST"), response));
    JsonObject reply;
    int metaId = 0;
    ASSERT_TRUE(response.body.GetObject("data", reply));
    EXPECT_TRUE(reply.GetInt("meta_id", metaId));
    EXPECT_EQ(3000, metaId);
    // One unknown track id does not spoil the rest: the call returns 0, the album keeps 3000 and
    // track 1 is linked, while track 2 stays unlinked and leaves one log line.
    EXPECT_EQ(3101, host_->ActiveMetaId(trackIds_[0]));
    EXPECT_EQ(0, host_->ActiveMetaId(trackIds_[1]));
    EXPECT_EQ(1, log_.Count("track 2 (object " + std::to_string(trackIds_[1]) + ") not linked"));

    // An unknown album and a request without any album are told apart: the first returns -1 with
    // the title in its message, the second -201.
    data.SetString("album", "No Such Album");
    ServiceResponse missing;
    EXPECT_EQ(-1, host_->Api().CallService(ServiceRequest("Meta", "RecognizeAlbum", data, "POST"), missing));
    EXPECT_EQ("Error: album doesn't exist! album: No Such Album", missing.GetError());
    ServiceResponse noAlbum;
    EXPECT_EQ(-201, host_->Api().CallService(ServiceRequest("Meta", "RecognizeAlbum", JsonObject(), "POST"), noAlbum));
}

// RecognizeMusicAlbum: each search answered by track number (search 1) or
// title (search 2) with hits for the releases of the script.
class MetaMusicAlbum : public MetaAlbums {
protected:
    // The map goes from a search key to the release that the hit names, so {"1", "rel-b"} makes a
    // search for track number 1 find trk-1 on rel-b. The handler keeps its own copy, because it is
    // called long after the argument is gone.
    void StartWith(const std::map<std::string, std::string>& releaseOf, int tracks = 3, bool numbered = true)
    {
        ASSERT_TRUE(host_->Start());
        ASSERT_TRUE(host_->LogIn());
        host_->Online().SetHandler("searchTrack", [releaseOf](const OnlineApiCall& call) {
            // The track number takes precedence, so the title is the key only for searches sent
            // without a number.
            const std::string key = call.HasParam("trackNo") ? call.Param("trackNo") : call.Param("trackTitle");
            auto found = releaseOf.find(key);
            // A key missing from the map is a successful search without hits, not a failed call.
            if (found == releaseOf.end())
                return OnlineApiReply{200, R"({"status":"success","data":[]})"};
            return OnlineApiReply{200, R"({"status":"success","data":[{"title":"t","sources":{"musicbrainz_track":"trk-)" +
                                           key + R"("},"parent":{"title":"p","sources":{"musicbrainz_release":")" +
                                           found->second + R"("}}}]})"};
        });
        // Track ids are built as "trk-" plus the search key, so each key that the tests let match
        // needs a source here, including the title used by the unnumbered track.
        for (const char* track : {"trk-1", "trk-2", "trk-3", "trk-Blue Train"})
            host_->Online().AddSource(track, 3000);
        MakeAlbum(tracks, numbered);
    }

    int Recognize(unsigned limit, ServiceResponse& response)
    {
        JsonObject data;
        data.SetString("album", kAlbum);
        // A limit of 0 leaves the parameter out altogether, so those tests run with the service's
        // own default.
        if (limit > 0)
            data.SetUInt("searchLimit", limit);
        return host_->Api().CallService(ServiceRequest("Meta", "RecognizeMusicAlbum", data, "POST"), response);
    }

    static std::string Decision(ServiceResponse& response, const char* key)
    {
        JsonObject data;
        std::string value;
        response.body.GetObject("data", data);
        data.GetString(key, value);
        return value;
    }
};

// Tracks 1 and 3 vote for rel-b and track 2 for rel-a, so rel-b wins by two to one. The reported
// track is trk-1, the first one that voted for the winner, not simply the last hit.
TEST_F(MetaMusicAlbum, MostVotesWinAndTracksAreLinked)
{
    StartWith({{"1", "rel-b"}, {"2", "rel-a"}, {"3", "rel-b"}});
    ServiceResponse response;
    ASSERT_EQ(0, Recognize(0, response));
    EXPECT_EQ("rel-b", Decision(response, "releaseId"));
    EXPECT_EQ("trk-1", Decision(response, "trackId"));
    JsonObject data;
    int metaId = 0;
    ASSERT_TRUE(response.body.GetObject("data", data));
    EXPECT_TRUE(data.GetInt("meta_id", metaId));
    EXPECT_EQ(3000, metaId);
    EXPECT_EQ(3101, host_->ActiveMetaId(trackIds_[0]));
    EXPECT_EQ(3102, host_->ActiveMetaId(trackIds_[1]));
    auto full = host_->Online().Calls("getFullMetaByTrackSource");
    // The full metadata is fetched once, for the winning pair only, and not for each track that
    // was searched.
    ASSERT_EQ(1u, full.size());
    EXPECT_EQ("rel-b", full[0].Param("releaseId"));
    EXPECT_EQ("trk-1", full[0].Param("trackId"));

    // Search 1 only, once per track; a second run is answered from the cache.
    auto searches = host_->Online().Calls("searchTrack");
    ASSERT_EQ(3u, searches.size());
    // The release title keeps its case while the artist arrives in lower case, in line with what
    // the normaliser tests expect.
    EXPECT_EQ("Blue Train", searches[0].Param("releaseTitle"));
    EXPECT_EQ("john coltrane", searches[0].Param("artist"));
    EXPECT_EQ(0, host_->Online().CallCount("getReleaseImages"));  // searched with downloads off
    ServiceResponse again;
    ASSERT_EQ(0, Recognize(0, again));
    // The total is still 3 after two runs, so the second run sent no search of its own.
    EXPECT_EQ(3, host_->Online().CallCount("searchTrack"));
}

// Each release has one vote. Although rel-b was found first, rel-a wins by the order of the ids,
// and the reported track follows the winner: trk-2 instead of trk-1.
TEST_F(MetaMusicAlbum, TieGoesToTheFirstReleaseId)
{
    StartWith({{"1", "rel-b"}, {"2", "rel-a"}}, 2);
    ServiceResponse response;
    ASSERT_EQ(0, Recognize(0, response));
    EXPECT_EQ("rel-a", Decision(response, "releaseId"));
    EXPECT_EQ("trk-2", Decision(response, "trackId"));
}

// Tracks 1 and 2 both match, which reaches the limit of 2. Track 3 is never searched, so its vote
// for rel-b is not cast.
TEST_F(MetaMusicAlbum, SearchLimitStopsAfterMatchedTracks)
{
    StartWith({{"1", "rel-a"}, {"2", "rel-a"}, {"3", "rel-b"}});
    ServiceResponse response;
    ASSERT_EQ(0, Recognize(2, response));
    EXPECT_EQ(2, host_->Online().CallCount("searchTrack"));
    EXPECT_EQ("rel-a", Decision(response, "releaseId"));
}

// The track is imported with number 0, so no trackNo is sent. The single search shows that the
// number search is skipped, not tried and then repeated by title.
TEST_F(MetaMusicAlbum, TrackWithoutNumberStartsWithTheTitleSearch)
{
    StartWith({{"Blue Train", "rel-a"}}, 1, false);
    ServiceResponse response;
    ASSERT_EQ(0, Recognize(0, response));
    auto searches = host_->Online().Calls("searchTrack");
    ASSERT_EQ(1u, searches.size());
    EXPECT_FALSE(searches[0].HasParam("trackNo"));
    EXPECT_EQ("Blue Train", searches[0].Param("trackTitle"));
    EXPECT_EQ("rel-a", Decision(response, "releaseId"));
}

TEST_F(MetaMusicAlbum, NothingFoundIsAnError)
{
    StartWith({}, 1);
    // This may follow StartWith because no album passes are enabled, so nothing is recognised
    // before the call below.
    host_->Online().SetReply("searchRelease", R"({"status":"success","data":[]})");
    ServiceResponse response;
    // The call itself returns 0 and the failure appears only in the response's error text, so a
    // caller has to look at both.
    ASSERT_EQ(0, Recognize(0, response));
    EXPECT_EQ("not search result!", response.GetError());
    // The single track goes through all three track searches before the one release search is
    // tried as the last step.
    EXPECT_EQ(3, host_->Online().CallCount("searchTrack"));  // searches 1, 2 and 3
    EXPECT_EQ(1, host_->Online().CallCount("searchRelease"));
}

}  // namespace
