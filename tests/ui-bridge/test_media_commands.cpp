// The movie's media commands: the player's buttons with the number rules,
// its object and play lists; playlist changes through the real playlist
// manager; the library commands through the real metadata manager against
// a stand-in Media service, and the playlists handed to the movie.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/Playlist.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/common/MediaPlayerUI.h"
#include "support/StandInServer.h"
#include "ui-bridge/UiCommandFixture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The UI's media player as the commands reach it.
class RecordingPlayer : public MediaPlayerUI {
public:
    // The lifecycle and visibility overrides do nothing, so a test can check the three recording
    // methods below without side effects from the rest.
    bool Init() override { return true; }
    void Shutdown() override {}
    void Update(uint64_t, uint64_t) override {}
    void OnShow() override {}
    void OnHide() override {}
    bool IsVisible() override { return false; }
    void ShowMouse(bool) override {}
    void SetVignette(bool, bool) override {}
    bool HasVignette(bool) override { return false; }
    int GetCurrentMediaId() override { return 0; }

    // The object arrives as a UserData pointer and is recognised by its dynamic type. On a
    // mismatch ASSERT_NE records a fatal failure and returns from this method only, leaving
    // uiObject as it was.
    void SetUIObject(UserData* object) override {
        auto* holder = dynamic_cast<SimpleDataHolder<UiValue>*>(object);
        ASSERT_NE(holder, nullptr) << "the player object comes in an owning holder";
        // Only the value is taken out. The holder pointer is neither stored nor deleted here.
        uiObject = holder->Get();
    }
    // Each call adds one entry to both vectors, so lists[i] and starts[i] belong to the same call.
    // Returning true reports a successful start to the caller.
    bool PlayList(const std::vector<int>& ids, int start) override {
        lists.push_back(ids);
        starts.push_back(start);
        return true;
    }
    // The type id is compared first because the static_cast below is unchecked. An event of
    // another type fails the test and is not recorded.
    void OnSimpleButtonClick(Event& event) override {
        ASSERT_EQ(event.GetType(), Event_OnMediaPlayerSimpleButtonClick::TypeId);
        auto& click = static_cast<Event_OnMediaPlayerSimpleButtonClick&>(event);
        // The click is flattened to three ints so that a test can compare it with a plain list,
        // for example {4, 0, 42} for volume 42.
        clicks.push_back({click.button, click.flag ? 1 : 0, click.value});
    }

    UiValue uiObject;
    std::vector<std::vector<int>> lists;
    std::vector<int> starts;
    std::vector<std::vector<int>> clicks;  // button, flag, value
};

// ------------------------------------------------------------------ media player

struct ButtonCase {
    // Becomes the name of the generated test, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    const char* name;
    std::vector<UiValue> args;
    // Parts a command does not use are expected as 0, so a stray flag or value fails the
    // comparison as well.
    std::vector<int> click;  // button, flag, value
};

// UiCommandTest already is a test fixture, so only the parameter interface is mixed in.
// TestWithParam would bring in a second ::testing::Test base.
class PlayerButtons : public UiCommandTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PlayerButtons, ReachThePlayerAsOneButtonEach) {
    const ButtonCase& c = GetParam();
    Play();
    RecordingPlayer player;
    // The context borrows a pointer to a local object. It is set back to null further down, before
    // the player goes out of scope.
    context.mediaPlayer = &player;
    Call(c.name, c.args);
    // Comparing the whole list with a single entry checks the number of clicks too: a command that
    // clicked twice would fail.
    EXPECT_EQ(player.clicks, std::vector<std::vector<int>>{c.click});
    // The player is the only receiver: the movie gets no answer and handler.types stays empty.
    EXPECT_FALSE(Answered(c.name));
    EXPECT_TRUE(handler.types.empty());

    // Without a player the command is not handled.
    context.mediaPlayer = nullptr;
    // The arguments are the same as before, so the missing player is the only reason left for the
    // command to be refused.
    Call(c.name, c.args);
    // The count covers both calls. Exactly 1 therefore also shows that the first call, made with a
    // player, was handled.
    EXPECT_EQ(log.Count(std::string("ASCommandManager with unhandled command: '") + c.name + "'"), 1);
}

// NaN compares false with everything, so a plain range check does not catch it. The table expects
// 0 for it, both as volume and as seek position.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Volume loses its fraction and is held to 0..100: 42.9 gives 42, not 43, while 250.7 and infinity
// give 100 and -7 gives 0. Seek has the same lower end but reaches up to INT_MAX, so 1e300 ends
// there. Mute and unmute share button 3 and differ in the flag alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerButtons,
    ::testing::Values(ButtonCase{"Play", "OnMediaPlayBtnClick", {}, {0, 0, 0}},
                      ButtonCase{"Pause", "OnMediaPauseBtnClick", {}, {1, 0, 0}},
                      ButtonCase{"Stop", "OnMediaStopBtnClick", {}, {2, 0, 0}},
                      ButtonCase{"Mute", "OnMuteButtonClicked", {UiValue::Bool(true)}, {3, 1, 0}},
                      ButtonCase{"Unmute", "OnMuteButtonClicked", {UiValue::Bool(false)}, {3, 0, 0}},
                      ButtonCase{"Volume", "OnVolumeChanged", {UiValue::Number(42.9)}, {4, 0, 42}},
                      ButtonCase{"VolumeAbove", "OnVolumeChanged", {UiValue::Number(250.7)}, {4, 0, 100}},
                      ButtonCase{"VolumeBelow", "OnVolumeChanged", {UiValue::Number(-0.5)}, {4, 0, 0}},
                      ButtonCase{"VolumeNegative", "OnVolumeChanged", {UiValue::Number(-7)}, {4, 0, 0}},
                      ButtonCase{"VolumeNaN", "OnVolumeChanged", {UiValue::Number(kNaN)}, {4, 0, 0}},
                      ButtonCase{"VolumeInfinite", "OnVolumeChanged", {UiValue::Number(kInf)}, {4, 0, 100}},
                      ButtonCase{"Next", "OnMediaPlayNextItem", {}, {5, 0, 0}},
                      ButtonCase{"Previous", "OnMediaPlayPrevItem", {}, {6, 0, 0}},
                      ButtonCase{"Shuffle", "OnMediaShuffle", {UiValue::Bool(true)}, {7, 1, 0}},
                      ButtonCase{"Loop", "OnMediaLoop", {UiValue::Bool(false)}, {8, 0, 0}},
                      ButtonCase{"Seek", "OnSeek", {UiValue::Number(12.7)}, {9, 0, 12}},
                      ButtonCase{"SeekBelowZero", "OnSeek", {UiValue::Number(-3)}, {9, 0, 0}},
                      ButtonCase{"SeekHuge", "OnSeek", {UiValue::Number(1e300)}, {9, 0, INT_MAX}},
                      ButtonCase{"SeekNaN", "OnSeek", {UiValue::Number(kNaN)}, {9, 0, 0}},
                      ButtonCase{"Zoom", "OnZoom", {UiValue::Bool(true)}, {10, 1, 0}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.label); });

TEST_F(UiCommandTest, ThePlayerKeepsItsObjectAndPlaysOnlyReadableLists) {
    Play();
    RecordingPlayer player;
    context.mediaPlayer = &player;
    UiValue mediaPlayer;
    // The object is read from the movie itself, so the command is called with a value the movie
    // really holds.
    ASSERT_TRUE(view->GetVariable("mediaPlayer", &mediaPlayer));
    Call("OnMediaPlayerInit", {mediaPlayer});
    EXPECT_TRUE(player.uiObject.SameAs(mediaPlayer));
    EXPECT_FALSE(log.Contains("unhandled command"));

    // Both lists are unreadable, the first for being empty and the second for holding a boolean.
    // The start id is valid in both calls, so the list alone causes the refusal, and each refusal
    // is logged as an unhandled command.
    Call("PlayMedia", {NewArray({}), UiValue::String("5")});
    Call("PlayMedia", {NewArray({UiValue::Bool(true)}), UiValue::String("5")});
    EXPECT_TRUE(player.lists.empty());
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'PlayMedia'"), 2);

    // Text and numbers may be mixed in one list, and 6.8 is cut to 6. The start is handed on as
    // the media id 6 and not turned into a position, which would be 1 in this list.
    Call("PlayMedia", {NewArray({UiValue::String("5"), UiValue::Number(6.8)}), UiValue::String("6")});
    // This has to be fatal because the next line reads lists[0].
    ASSERT_EQ(player.lists.size(), 1u);
    EXPECT_EQ(player.lists[0], (std::vector<int>{5, 6}));
    EXPECT_EQ(player.starts, std::vector<int>{6});
}

// ------------------------------------------------------------------ playlists

class PlaylistCommandTest : public UiCommandTest {
public:
    // The base fixture is set up first and torn down last, so the playlist manager runs only
    // inside its lifetime. The manager is one shared instance, which is why each test pairs Init
    // with Shutdown.
    void SetUp() override {
        UiCommandTest::SetUp();
        ASSERT_TRUE(PlaylistManager::Instance().Init());
    }
    void TearDown() override {
        PlaylistManager::Instance().Shutdown();
        UiCommandTest::TearDown();
    }
    // A missing playlist gives {-1}, which keeps it apart from a playlist that exists but has no
    // items.
    static std::vector<int> Items(int id) {
        Playlist* playlist = PlaylistManager::Instance().GetPlaylist(id);
        return playlist ? playlist->ItemIds() : std::vector<int>{-1};
    }
};

// The steps build on each other: every expected list is the result of the commands before it, so
// moving one step changes all the later values.
TEST_F(PlaylistCommandTest, ChangesReachThePlaylistManager) {
    Play();
    PlaylistManager& playlists = PlaylistManager::Instance();
    // The last argument is the wanted id. The commands below name the playlist by it, so the test
    // stops if another id comes back.
    const int id = playlists.CreatePlaylist({3, 4}, false, false, false, 7);
    ASSERT_EQ(id, 7);

    // The new items go to the end in the order given, and both the text "8" and the number 9 are
    // accepted as ids.
    Call("OnPlayListAdd", {UiValue::String("7"), NewArray({UiValue::String("8"), UiValue::Number(9)})});
    EXPECT_EQ(Items(7), (std::vector<int>{3, 4, 8, 9}));
    // An empty array cannot be read as a list of ids, so the command counts as unhandled and the
    // playlist keeps its four items.
    Call("OnPlayListAdd", {UiValue::String("7"), NewArray({})});
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnPlayListAdd'"), 1);
    EXPECT_EQ(Items(7), (std::vector<int>{3, 4, 8, 9}));

    // Items are swapped by id, not by position: 3.9 and 9.2 are cut to 3 and 9, and these two
    // change places, turning {3, 4, 8, 9} into {9, 4, 8, 3}.
    Call("OnPlayListSwap", {UiValue::String("7"), UiValue::Number(3.9), UiValue::Number(9.2)});
    EXPECT_EQ(Items(7), (std::vector<int>{9, 4, 8, 3}));
    // The second argument is again an item id. Were it a position, 8 would lie outside this list
    // of four.
    Call("OnPlayListDelete", {UiValue::String("7"), UiValue::String("8")});
    EXPECT_EQ(Items(7), (std::vector<int>{9, 4, 3}));

    // Saving also renames the playlist. The title is checked in memory first and then in the file,
    // since a change in memory alone would be no save.
    const UiValue saved = Call("OnPlayListSave", {UiValue::String("7"), UiValue::String("Road trip")});
    EXPECT_TRUE(saved.GetBool());
    EXPECT_EQ(playlists.GetPlaylist(7)->GetTitle(), "Road trip");
    EXPECT_NE(ReadFile(playlists.GetFolder() + "/main.zvpl").find("Road trip"), std::string::npos);

    // The answer alone is not enough, so the lookup must also come back null.
    EXPECT_TRUE(Call("OnPlayListDeleteWhole", {UiValue::String("7")}).GetBool());
    EXPECT_EQ(playlists.GetPlaylist(7), nullptr);
    // The search text stops in the middle of the command name, so it matches each of the
    // OnPlayList commands used above, from add to delete whole.
    EXPECT_EQ(log.Count("unhandled command: 'OnPlayList"), 1);  // the unreadable ids only
}

// ------------------------------------------------------------------ library

// The metadata manager over the movie, the server played by a stand-in.
class LibraryCommandTest : public PlaylistCommandTest {
public:
    void SetUp() override {
        PlaylistCommandTest::SetUp();
        ASSERT_TRUE(ZServiceApiManager::Instance().Init());
        // The fixture keeps this shared pointer for the whole test because the context receives
        // only a raw pointer to the same object.
        api = ZServiceApiManager::Instance().GetApi();
        // SetBaseUrl is called on the remote implementation, so the interface pointer has to be
        // cast. Any other implementation stops the setup here.
        auto remote = std::dynamic_pointer_cast<ZServiceRemoteApi>(api);
        ASSERT_TRUE(remote);
        ASSERT_TRUE(remote->SetBaseUrl(server.Url("/zorva/")));
        context.api = api.get();
        Play();
        metadata = std::make_unique<MetadataManagerSF>(view.get());
        ASSERT_TRUE(metadata->Init());
        context.metadata = metadata.get();
        // Drops what the start of the movie and Init recorded, so the tests count only the calls
        // they cause themselves.
        recorder->Clear();
    }
    // Runs in the reverse order of SetUp, and each context pointer is cleared before its object
    // goes away. The check for null is needed because TearDown also runs when SetUp stopped before
    // the metadata manager was made.
    void TearDown() override {
        context.metadata = nullptr;
        if (metadata) metadata->Shutdown();
        metadata.reset();
        context.api = nullptr;
        api.reset();
        ZServiceApiManager::Instance().Shutdown();
        PlaylistCommandTest::TearDown();
    }
    // Media/<id> answers a track record.
    void ServeTrack(int id, const std::string& title) {
        // The handler runs later, when a request comes in, so it copies id and title instead of
        // referring to the arguments of this call. The title is placed in the JSON as it is and
        // must not contain quotes or backslashes.
        server.Handle("/zorva/Media/" + std::to_string(id), [id, title](StandInExchange& exchange) {
            exchange.Send(200,
                          "{\"status\": \"success\", \"data\": {\"object_id\": " + std::to_string(id) +
                              ", \"type\": \"track\", \"title\": \"" + title + "\", \"artist\": \"Tester\", "
                              "\"filepath\": \"/m/" + title + ".mp3\"}}",
                          {}, "application/json");
        });
    }
    // The titles written on the movie's playlist objects.
    std::vector<std::string> PlaylistTitles() {
        std::vector<std::string> titles;
        for (const JsonObject& entry : Entries("set", "title")) {
            std::string target, title;
            entry.GetString("target", target);
            JsonObject value;
            // Titles are set on other objects too, such as the media files of a playlist, so
            // entries for other classes are left out.
            if (target != "com.zorva.model.MediaPlaylist") continue;
            entry.GetString("value", title);
            titles.push_back(title);
        }
        return titles;
    }
    // The arguments of each "addPlaylistDetailsFromZService" call.
    std::vector<JsonArray> DetailCalls() {
        // One entry per call, in recorded order. Argument 0 holds the items and argument 1 the
        // temporary flag, or undefined when the playlist does not exist.
        std::vector<JsonArray> calls;
        for (const JsonObject& entry : Entries("invoke", "addPlaylistDetailsFromZService")) {
            JsonArray args;
            entry.GetArray("args", args);
            calls.push_back(args);
        }
        return calls;
    }

    // Declared first and therefore destroyed last, after the API and the metadata manager that
    // send requests to it.
    StandInServer server;
    std::shared_ptr<ZServiceApi> api;
    std::unique_ptr<MetadataManagerSF> metadata;
};

TEST_F(LibraryCommandTest, PlaylistsReachTheMovieWithoutTheTemporaryOne) {
    PlaylistManager& playlists = PlaylistManager::Instance();
    // Id 0 is an ordinary playlist id here, and the second half of the test depends on it.
    ASSERT_EQ(playlists.CreatePlaylist({1}, false, false, false, 0), 0);
    playlists.GetPlaylist(0)->SetTitle("Zero");
    ASSERT_EQ(playlists.CreatePlaylist({2}, false, false, false, 4), 4);
    playlists.GetPlaylist(4)->SetTitle("Four");
    // The fourth argument marks the list as temporary. With -1 the manager picks the id itself, so
    // only its sign is checked.
    const int temporary = playlists.CreatePlaylist({3}, false, false, true, -1);
    ASSERT_GE(temporary, 0);

    Call("GetPlaylists", {objectCallback});
    const auto lists = Entries("invoke", "addPlaylistsFromZService");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Args(lists[0]), "[ [ [ ], [ ] ] ]");  // two playlist objects in the collection
    // The two titles come in ascending id order, and the third playlist has left no trace.
    EXPECT_EQ(PlaylistTitles(), (std::vector<std::string>{"Zero", "Four"}));
    EXPECT_EQ(server.TotalRequests(), 0);  // titles only, no items

    // An id that is no number asks for playlist 0.
    ServeTrack(1, "One");
    // Without this the titles of the first command would still be there, and the check below would
    // see "Zero", "Four" and "Zero".
    recorder->Clear();
    Call("GetPlaylist", {objectCallback, UiValue::String("abc")});
    const auto calls = DetailCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(PlaylistTitles(), std::vector<std::string>{"Zero"});
    // Unlike the overview of all playlists, asking for one playlist loads its items, here the
    // single track 1.
    EXPECT_EQ(server.RequestCount("/zorva/Media/1"), 1);
    // Starts as true, so a read that leaves the variable alone cannot pass for the expected false.
    bool isTemporary = true;
    EXPECT_TRUE(calls[0].GetBool(1, isTemporary));
    EXPECT_FALSE(isTemporary);
}

TEST_F(LibraryCommandTest, AMissingPlaylistStillGetsOneAnswer) {
    // No playlist 42 was created. The movie still has to hear back, with an empty list in place of
    // the items.
    Call("GetPlaylist", {objectCallback, UiValue::String("42")});
    const auto calls = DetailCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].Size(), 2u);
    JsonArray playlist;
    ASSERT_TRUE(calls[0].GetArray(0, playlist)) << JsonValue(calls[0]).AsString();
    EXPECT_EQ(playlist.Size(), 0u);
    EXPECT_TRUE(PlaylistTitles().empty());
    JsonObject second;
    std::string kind;
    // JSON has no undefined value, so the recorder writes one as an object whose "type" is
    // "undefined".
    ASSERT_TRUE(calls[0].GetObject(1, second)) << JsonValue(calls[0]).AsString();
    EXPECT_TRUE(second.GetString("type", kind));
    EXPECT_EQ(kind, "undefined");
    EXPECT_EQ(log.Count("Unable to send playlist info of playlist 42 to UI!"), 1);
}

TEST_F(LibraryCommandTest, APlaylistsItemsArriveResolvedInListOrder) {
    PlaylistManager& playlists = PlaylistManager::Instance();
    // The ids are deliberately not in ascending order: a result sorted by id would give 10, 11, 12
    // and fail below.
    ASSERT_EQ(playlists.CreatePlaylist({12, 10, 11}, false, false, false, 2), 2);
    playlists.GetPlaylist(2)->SetTitle("Mix");
    ServeTrack(10, "Ten");
    ServeTrack(11, "Eleven");
    ServeTrack(12, "Twelve");
    Call("GetPlaylist", {objectCallback, UiValue::String("2")});
    const auto calls = DetailCalls();
    ASSERT_EQ(calls.size(), 1u);
    JsonArray items;
    ASSERT_TRUE(calls[0].GetArray(0, items)) << JsonValue(calls[0]).AsString();
    ASSERT_EQ(items.Size(), 3u);
    const char* titles[] = {"Twelve", "Ten", "Eleven"};
    const char* ids[] = {"12", "10", "11"};
    for (size_t i = 0; i < 3; ++i) {
        JsonObject file;
        ASSERT_TRUE(items.GetObject(i, file));
        std::string title, id, type;
        EXPECT_TRUE(file.GetString("title", title));
        EXPECT_TRUE(file.GetString("id", id));
        EXPECT_TRUE(file.GetString("type", type));
        EXPECT_EQ(title, titles[i]);
        EXPECT_EQ(id, ids[i]);
        // The server's type "track" reaches the movie as "Music".
        EXPECT_EQ(type, "Music");
    }
    const auto creates = Entries("create");
    int mediaFiles = 0;
    for (const JsonObject& entry : creates) {
        std::string className;
        entry.GetString("class", className);
        // The comparison adds 1 for a match and 0 otherwise.
        mediaFiles += className == "com.zorva.model.MediaFile";
    }
    // Exactly one media file object per item, so none is built twice on the way to the movie.
    EXPECT_EQ(mediaFiles, 3);
    EXPECT_EQ(log.Count("Added playlist info [title = 'Mix', id = '2', detail = TRUE]"), 1);
}

TEST_F(LibraryCommandTest, RatingIsPostedThenHandedToTheSocialSide) {
    // The two paths differ only in the case of one letter. Each of the two posts uses its own
    // spelling, so both need a handler and are counted separately.
    for (const char* path : {"/zorva/Media/5/rating", "/zorva/media/5/rating"}) {
        server.Handle(path, [](StandInExchange& exchange) {
            exchange.Send(200, "{\"status\": \"success\", \"data\": {}}", {}, "application/json");
        });
    }
    const UiValue item = NewObject("com.zorva.model.MediaFile",
                                   {{"id", UiValue::String("5")}, {"rating", UiValue::Number(4)}});
    Call("OnItemRated", {item});
    // The manager's rating, then the one the script interface's rating
    // step sends before it tells the social side, both on the request worker.
    ASSERT_TRUE(server.WaitFor([this] { return server.RequestCount("/zorva/media/5/rating", "POST") == 1; },
                               std::chrono::seconds(60)));
    // The wait ended on the later of the two posts, so the earlier one is already recorded. No
    // method is given here, which makes the size check cover every request to this path.
    const auto posts = server.Requests("/zorva/Media/5/rating");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // The rating is sent as a floating point number, so 4 is written as 4.0 in the body and in the
    // log line.
    EXPECT_EQ(posts[0].body, "{\"data\":4.0}");
    EXPECT_EQ(server.RequestCount("/zorva/media/5/rating", "POST"), 1);
    EXPECT_EQ(log.Count("Item 5 successfully rated with 4.0"), 1);
    EXPECT_FALSE(log.Contains("unhandled command"));
}

// The movie says "changed" only when the program made the change: the
// commands answer with what the manager did.
TEST_F(LibraryCommandTest, ArtworkAndDetailsChoicesAnswerWhetherTheyWereMade) {
    server.Handle("/zorva/Media/5", [](StandInExchange& exchange) {
        exchange.Send(200,
                      R"({"status": "success", "data": {"type": "movie", "object_id": 5, "status": "ready",
                          "title": "Heat", "filepath": "/v/heat.mkv", "images": {
                          "poster": [{"original": "p0", "thumbnail": "p0t", "thumbnail_small": "p0s"}],
                          "backdrop": [{"original": "b0", "thumbnail": "b0t"}]}}})",
                      {}, "application/json");
    });
    // Only the id varies. Index 0 exists for both the poster and the backdrop served above, so the
    // choice itself is valid for item 5.
    auto artwork = [&](const char* id) {
        return NewObject("com.zorva.model.MediaFile", {{"id", UiValue::String(id)},
                                                      {"type", UiValue::String("Movies")},
                                                      {"thumbImageIndex", UiValue::Number(0)},
                                                      {"largeImageIndex", UiValue::Number(0)}});
    };
    const UiValue saved = Call("OnMediaChanged", {artwork("5")});
    ASSERT_TRUE(saved.IsBool());
    EXPECT_TRUE(saved.GetBool());
    EXPECT_EQ(server.RequestCount("/zorva/Media/5/poster", "POST"), 1);
    // No artwork to be had for this one (the server does not know it).
    const UiValue refused = Call("OnMediaChanged", {artwork("6")});
    // A refusal is still an answer: the movie gets false here, not undefined as for a command that
    // was not handled.
    ASSERT_TRUE(refused.IsBool());
    EXPECT_FALSE(refused.GetBool());

    // An online choice the server cannot resolve changes nothing, and says so.
    const UiValue choice = NewObject("com.zorva.model.MediaFile", {{"type", UiValue::String("Movies")},
                                                                  {"id", UiValue::String("77")}});
    // "12" passes the check for digits, so the request gets as far as looking up item 77, which
    // the server does not know.
    const UiValue details = Call("OnChooseMediaMeta", {UiValue::String("12"), choice});
    ASSERT_TRUE(details.IsBool());
    EXPECT_FALSE(details.GetBool());
}

TEST_F(LibraryCommandTest, LibraryRequestsAreReadBeforeTheyAreSent) {
    // A request without its media type is not read: no answer at all.
    const UiValue unreadable = NewObject("com.zorva.model.MediaFile", {{"parentId", UiValue::Null()}});
    // The missing media type makes the whole request unreadable, although the null parent is
    // allowed, as the next request shows.
    const UiValue none = Call("GetMedia", {objectCallback, unreadable});
    EXPECT_TRUE(none.IsUndefined());
    EXPECT_FALSE(Answered("GetMedia"));
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'GetMedia'"), 1);

    const UiValue albums = NewObject("com.zorva.model.MediaFile",
                                     {{"parentId", UiValue::Null()}, {"mediaType", UiValue::String("Music")}});
    // Nothing is served for this request in the test, so true means that the request was read and
    // taken on, not that media were found.
    EXPECT_TRUE(Call("GetMedia", {objectCallback, albums}).GetBool());

    // Object ids of metadata choices are decimal digits only.
    const UiValue choice = NewObject("com.zorva.model.MediaFile", {{"type", UiValue::String("Movies")},
                                                                  {"id", UiValue::String("77")}});
    // The whole text must consist of digits: "12/../x" is refused although it begins with a
    // number.
    for (const char* bad : {"abc", "12/../x", ""}) {
        // Starting from an empty log makes both counts below apply to the current id alone.
        log.Clear();
        Call("OnChooseMediaMeta", {UiValue::String(bad), choice});
        EXPECT_EQ(log.Count(std::string("Invalid media id '") + bad + "'"), 1) << bad;
        EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnChooseMediaMeta'"), 1) << bad;
    }
    // The ids were turned down before anything was sent, although the chosen item itself was
    // readable.
    EXPECT_EQ(server.RequestCount("/zorva/Meta/GetFullMetaByMovieSource"), 0);
}

// Uses no fixture, because the manager must cope with having no movie at all.
TEST(PlaylistHandOver, WithoutAMovieNothingIsBuilt) {
    MetadataManagerSF manager(nullptr);
    Playlist playlist(3, false, false);
    UiValue object = UiValue::NewNode(UiArray);
    EXPECT_FALSE(manager.AddPlaylistInfo(object, playlist, false));
    EXPECT_FALSE(manager.addPlaylistsFromZService(object));
    EXPECT_FALSE(manager.addPlaylistDetailsFromZService(object, 3));
    // The false results alone would not rule out a half-filled object, so the title must be absent
    // as well.
    EXPECT_FALSE(object.HasMember("title"));
}

}  // namespace
