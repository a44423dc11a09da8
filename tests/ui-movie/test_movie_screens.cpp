// The shipped movie through the kit, with a stand-in program on the other
// side: every command of the program's table reached by keys alone with its
// argument kinds, the start and sign-in by keys, each screen announced with
// its id, the states a person meets (signed out, no folders, scanning, the
// server not answering yet, an error screen), leaving with a question, and
// frames of the main screens kept in build/<tree>/frames/.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

// Paths to the screens most tests start from, by the titles of their entries.
#define SETTINGS "[Settings] "
#define MUSIC_TRACK "[Music] [Blue Hours] [1.  Track 1] "
#define LIBRARY SETTINGS "[Library and metadata] [Edit the library's details] "

UiValue S(const std::string& text) { return UiValue::String(text); }
UiValue N(double number) { return UiValue::Number(number); }

// The program's command table: name -> argument kinds.
std::vector<std::pair<std::string, std::vector<std::string>>> CommandTable() {
    JsonValue content;
    EXPECT_TRUE(content.LoadFromFile(SourceDir() + "/tests/fixtures/ui/commands.json"));
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    JsonArray groups;
    JsonObject::FromValue(content).GetArray("groups", groups);
    for (size_t g = 0; g < groups.Size(); ++g) {
        JsonObject group;
        JsonArray commands;
        groups.GetObject(g, group);
        group.GetArray("commands", commands);
        for (size_t c = 0; c < commands.Size(); ++c) {
            JsonObject command;
            JsonArray args;
            std::string name;
            commands.GetObject(c, command);
            command.GetString("name", name);
            command.GetArray("args", args);
            std::vector<std::string> kinds;
            for (size_t a = 0; a < args.Size(); ++a) {
                std::string kind;
                args.GetString(a, kind);
                kinds.push_back(kind);
            }
            table.push_back({name, kinds});
        }
    }
    return table;
}

class MovieScreens : public ::testing::Test {
protected:
    void SetUp() override {
        movie.library = SmallLibrary;
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const MovieCall& call : movie.calls) std::cout << "call: " << call.name << "\n";
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    // Started, signed in (or not), the first profile chosen: the main menu.
    void StartAtMainMenu(bool signedIn = true) {
        movie.signedIn = signedIn;
        ASSERT_TRUE(movie.Start());
        if (signedIn) {
            ASSERT_TRUE(movie.WaitForScreen(10006));
            ASSERT_TRUE(movie.Choose("Anna")) << movie.focusProblem;
        } else {
            ASSERT_TRUE(movie.WaitForScreen(10001));
            ASSERT_TRUE(movie.Choose("Continue without signing in")) << movie.focusProblem;
        }
        ASSERT_EQ(movie.Screen(), 20000);
    }
    // Keys (U D L R E B K H), ":text" typed, "W" the social alert's time,
    // "[Title]" the entry titled so, focused by arrows and chosen with Enter.
    void Walk(const std::string& path) {
        size_t at = 0;
        while (at < path.size()) {
            if (path[at] == ' ') {
                ++at;
                continue;
            }
            if (path[at] == '[') {
                const size_t close = path.find(']', at);
                ASSERT_NE(close, std::string::npos) << path;
                const std::string title = path.substr(at + 1, close - at - 1);
                ASSERT_TRUE(movie.Choose(title)) << movie.focusProblem << " (screen " << movie.Screen() << ")";
                at = close + 1;
                continue;
            }
            size_t next = path.find(' ', at);
            if (next == std::string::npos) next = path.size();
            const std::string token = path.substr(at, next - at);
            at = next;
            if (token[0] == ':') {
                movie.Type(token.substr(1));
            } else if (token == "W") {
                // The alert bubble's time on the screen.
                movie.WaitForTime([&] { return movie.Called("OnSocialAlertComplete"); });
            } else {
                movie.Keys(token);
            }
        }
    }
    // The colour at a stage point of the frame as drawn now.
    QColor Pixel(int x, int y) { return movie.Frame().pixelColor(x, y); }

    MovieDriver movie;
};

TEST_F(MovieScreens, StartSignInAndProfileByKeysAloneEachScreenAnnounced) {
    movie.signedIn = false;
    ASSERT_TRUE(movie.Start());
    // The start screen first: the movie hands over its invoker and model.
    ASSERT_FALSE(movie.calls.empty());
    EXPECT_EQ(movie.calls[0].name, "SetExternalInvoker");
    EXPECT_EQ(movie.calls[0].Kinds(), std::vector<std::string>{"DISPLAYOBJECT"});
    EXPECT_EQ(movie.calls[1].name, "SetZorvaModel");
    EXPECT_EQ(movie.calls[1].Kinds(), std::vector<std::string>{"OBJECT"});
    // The program reads the version it expects (0.99 build 14).
    EXPECT_EQ(movie.Variable("model.versionMajor").GetNumber(), 0);
    EXPECT_EQ(movie.Variable("model.versionMinor").GetNumber(), 99);
    EXPECT_EQ(movie.Variable("model.buildNumber").GetNumber(), 14);
    movie.Frame("intro");

    ASSERT_TRUE(movie.WaitForScreen(10001));
    EXPECT_TRUE(movie.Called("OnMediaPlayerInit"));
    movie.Frame("first-boot");
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 10002);
    movie.Type("dora");
    movie.Keys("D");
    movie.Type("wrong");
    movie.Keys("D E");
    // A refused sign-in keeps the screen and says so.
    EXPECT_EQ(movie.Screen(), 10002);
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 1u);
    EXPECT_EQ(movie.Calls("OnRequestSignIn")[0].args[1].GetString(), "wrong");
    // Backspace in a field deletes, it does not leave the screen.
    movie.Keys("U");
    for (int i = 0; i < 5; ++i) movie.Keys("K");
    EXPECT_EQ(movie.Screen(), 10002);
    movie.Type("Corr3ct-Horse");
    movie.Frame("sign-in");
    movie.Keys("D E");
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 2u);
    EXPECT_EQ(movie.Calls("OnRequestSignIn")[1].args[0].GetString(), "dora");
    EXPECT_EQ(movie.Calls("OnRequestSignIn")[1].args[1].GetString(), "Corr3ct-Horse");
    ASSERT_EQ(movie.Screen(), 10003);
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 10006);
    movie.Frame("profiles");
    movie.Keys("R E");
    const auto chosen = movie.Calls("OnChooseProfile");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].args[0].GetString(), "2");
    EXPECT_EQ(chosen[0].args[1].GetString(), "Ben");
    ASSERT_EQ(movie.Screen(), 20000);
    movie.Frame("main-menu");
    EXPECT_EQ(movie.Screens(), (std::vector<int>{0, 10001, 10002, 10003, 10006, 20000}));
}

TEST_F(MovieScreens, MusicAlbumPlaysATrackThePlayerShowsItAndBackReturns) {
    StartAtMainMenu();
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 60000);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle") == "2 albums"; }));
    movie.Frame("music");
    movie.Keys("D R E");
    ASSERT_EQ(movie.Screen(), 60001);
    const auto requests = movie.Calls("GetMedia");
    ASSERT_EQ(requests.size(), 2u);
    UiValue parent;
    ASSERT_TRUE(requests[1].args[1].GetMember("parentId", &parent));
    EXPECT_EQ(parent.GetString(), "102");  // the second album
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
    movie.Frame("album");
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60003);
    const auto played = movie.Calls("PlayMedia");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].Kinds(), (std::vector<std::string>{"ARRAY", "STRING"}));
    EXPECT_EQ(played[0].args[1].GetString(), "1102");
    UiValue first;
    ASSERT_TRUE(played[0].args[0].GetElement(0, &first));
    EXPECT_EQ(first.GetString(), "1101");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.title") == "Track 2"; }));
    EXPECT_EQ(movie.Text("shown.subtitle"), "Aurora Lane");
    // The play head moves with what the program reports.
    ASSERT_TRUE(movie.Invoke(movie.Variable("player"), "updatePlayHead", {N(30500), N(61000)}));
    movie.Settle();
    EXPECT_EQ(movie.Variable("player.position").GetNumber(), 30500);
    movie.Frame("audio-player");
    movie.Keys("B");
    EXPECT_EQ(movie.Screen(), 60001);
    movie.Keys("H");
    EXPECT_EQ(movie.Screen(), 20000);
}

TEST_F(MovieScreens, ALeftScreenLetsItsListGoThePlayingListStays) {
    // Whether the movie still holds the item of that id.
    auto known = [&](const std::string& id) {
        const UiValue arg = UiValue::String(id);
        UiValue item;
        return movie.view->Invoke("itemById", &item, &arg, 1) && item.IsObject();
    };
    StartAtMainMenu();
    movie.Keys("E");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle") == "2 albums"; }));
    EXPECT_TRUE(known("102"));
    movie.Keys("D R E");
    ASSERT_EQ(movie.Screen(), 60001);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
    EXPECT_FALSE(known("102")) << "the album list was left";
    EXPECT_TRUE(known("1101"));
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60003);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.title") == "Track 2"; }));
    movie.Keys("H");
    ASSERT_EQ(movie.Screen(), 20000);
    EXPECT_FALSE(known("101"));
    // The tracks playing are still shown by the player when it moves on.
    EXPECT_TRUE(known("1101"));
    EXPECT_TRUE(known("1102"));
}

TEST_F(MovieScreens, MoviesSynopsisRatesTheMovie) {
    StartAtMainMenu();
    movie.Keys("R E");
    ASSERT_EQ(movie.Screen(), 40000);
    movie.Settle();
    movie.Frame("movies");
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 40001);
    EXPECT_EQ(movie.Text("shown.title"), "Harbour Lights");
    movie.Frame("synopsis");
    // Down to the stars, three to the right of one: four stars.
    movie.Keys("D R R R E");
    const auto rated = movie.Calls("OnItemRated");
    ASSERT_EQ(rated.size(), 1u);
    UiValue rating, id;
    ASSERT_TRUE(rated[0].args[0].GetMember("rating", &rating));
    ASSERT_TRUE(rated[0].args[0].GetMember("id", &id));
    EXPECT_EQ(rating.GetNumber(), 4);
    EXPECT_EQ(id.GetString(), "5001");
}

TEST_F(MovieScreens, MediaFoldersAddThroughThePickerAndRemoveAfterAsking) {
    StartAtMainMenu();
    Walk(SETTINGS "[Media folders]");
    ASSERT_EQ(movie.Screen(), 90021);
    movie.Settle();
    movie.Frame("media-folders");
    EXPECT_EQ(movie.Variable("shown.folders").IsArray(), true);
    movie.Keys("E");
    ASSERT_TRUE(movie.Called("OnAddWatchFolder"));
    EXPECT_EQ(movie.Calls("OnAddWatchFolder")[0].Kinds(), std::vector<std::string>{"DISPLAYOBJECT"});
    // The list is asked again and shows the new folder.
    EXPECT_EQ(movie.Calls("OnGetAllWatchFolders").size(), 2u);
    UiValue second;
    ASSERT_TRUE(movie.Variable("shown.folders").GetElement(1, &second));
    UiValue path;
    ASSERT_TRUE(second.GetMember("path", &path));
    EXPECT_EQ(path.GetString(), "/srv/media/new");
    // Enter on a folder asks first; Cancel keeps it, Remove removes it.
    movie.Keys("D E");
    movie.Frame("remove-folder-question");
    movie.Keys("E");
    EXPECT_FALSE(movie.Called("OnDeleteWatchFolder"));
    movie.Keys("E L E");
    ASSERT_EQ(movie.Calls("OnDeleteWatchFolder").size(), 1u);
    EXPECT_EQ(movie.Calls("OnDeleteWatchFolder")[0].args[0].GetString(), "/srv/media/music");
}

TEST_F(MovieScreens, SearchFindsATitleTypedOnTheOnScreenKeyboard) {
    StartAtMainMenu();
    Walk("[Search]");
    ASSERT_EQ(movie.Screen(), 110000);
    // Enter on the field opens the keyboard; its keys are walked with the arrows.
    movie.Keys("E");
    EXPECT_TRUE(movie.Variable("keyboardOpen").GetBool());
    movie.Frame("keyboard");
    // "h" is on the third row, sixth key; from "q" (row two, first key).
    movie.Keys("D R R R R R E");
    movie.Type("arbour");
    // Down to "n", left to "z", down to the last row, right to Done.
    movie.Keys("D L L L L L D R R R E");
    EXPECT_FALSE(movie.Variable("keyboardOpen").GetBool());
    // Movies, TV and music are searched, one request after the other.
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Calls("GetMedia").size() == 3u; }));
    const auto searches = movie.Calls("GetMedia");
    UiValue filter, text;
    ASSERT_TRUE(searches[0].args[1].GetMember("filter", &filter));
    ASSERT_TRUE(filter.GetMember("search", &text));
    EXPECT_EQ(text.GetString(), "harbour");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle").find("2 found") == 0; }))
        << movie.Text("shown.subtitle");
    movie.Frame("search");
    // The results have the focus: Enter opens the movie.
    movie.Keys("E");
    EXPECT_EQ(movie.Screen(), 40001);
}

TEST_F(MovieScreens, LeavingAsksFirst) {
    StartAtMainMenu();
    movie.Keys("B");
    EXPECT_TRUE(movie.Variable("leaving").GetBool());
    movie.Frame("leave-question");
    movie.Keys("E");  // Stay has the focus
    EXPECT_FALSE(movie.Called("OnCloseApp"));
    EXPECT_EQ(movie.Screen(), 20000);
    movie.Keys("B L E");
    EXPECT_TRUE(movie.Called("OnCloseApp"));
}

TEST_F(MovieScreens, SignedOutTheLibraryStillWorks) {
    StartAtMainMenu(false);
    EXPECT_FALSE(movie.Called("OnRequestProfiles"));
    EXPECT_NE(movie.Text("shown.subtitle").find("Not signed in"), std::string::npos);
    movie.Keys("E");
    EXPECT_EQ(movie.Screen(), 60000);
    EXPECT_TRUE(movie.Called("GetMedia"));
    // Where Social would be, Sign in.
    Walk("H [Sign in]");
    EXPECT_EQ(movie.Screen(), 10002);
}

TEST_F(MovieScreens, NoFoldersYetLeadsToMediaFoldersAndCountsMoveWhileScanning) {
    movie.folders.clear();
    StartAtMainMenu();
    movie.Frame("no-folders");
    // The first-run banner has the focus: Enter goes to the media folders.
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 90021);
    movie.Keys("E");
    EXPECT_EQ(movie.folders.size(), 1u);
    movie.Keys("H");
    EXPECT_TRUE(movie.Variable("hasFolders").GetBool());
    // Scanning: the counts the program sets show on the main menu.
    UiValue model = movie.Variable("model");
    model.SetMember("mediaFilePending", N(40));
    model.SetMember("mediaFileRecognised", N(3));
    movie.Settle();
    EXPECT_TRUE(movie.Variable("shown.scanning").GetBool());
    movie.Frame("scanning");
    model.SetMember("mediaFilePending", N(0));
    model.SetMember("mediaFileRecognised", N(43));
    movie.Settle();
    EXPECT_FALSE(movie.Variable("shown.scanning").GetBool());
    EXPECT_EQ(movie.Variable("mediaRecognised").GetNumber(), 43);
}

TEST_F(MovieScreens, ServerNotAnsweringSaysSoAndTheErrorScreenRetries) {
    // The program never reports ready: no answer on the start screen.
    movie.answers.erase("OnEnterScreen");
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForTime([&] { return movie.Variable("shown.waited").GetNumber() >= 10; }));
    EXPECT_EQ(movie.Screen(), 0);
    movie.Frame("server-not-answering");
    // The program's error screen with its buttons; Retry reports its id.
    ASSERT_TRUE(movie.ShowErrorScreen("The media server could not be started.", {{"Retry", 0}, {"Exit", 1}}, true));
    UiValue visible;
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_TRUE(visible.GetBool());
    movie.Frame("error-screen");
    movie.Keys("E");
    ASSERT_EQ(movie.Calls("OnErrorScreenButtonPressed").size(), 1u);
    EXPECT_EQ(movie.Calls("OnErrorScreenButtonPressed")[0].args[0].GetNumber(), 0);
    EXPECT_TRUE(movie.Called("OnErrorDismissed"));
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_FALSE(visible.GetBool());
    // The server comes up: the program reports ready and the start goes on.
    UiValue screen;
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "getCurrentScreen", {}, &screen));
    ASSERT_TRUE(movie.Invoke(screen, "onZorvaReady"));
    movie.Settle();
    EXPECT_EQ(movie.Screen(), 10001);
}

TEST_F(MovieScreens, FocusIsAlwaysOnScreenAndTheStageIsDimmedBehindMenus) {
    StartAtMainMenu();
    // Walking right along the main menu keeps the focused tile on the stage.
    for (int i = 0; i < 8; ++i) movie.Keys("R");
    UiValue x, width;
    ASSERT_TRUE(movie.view->GetVariable("shown.focusedX", &x));
    ASSERT_TRUE(movie.view->GetVariable("shown.focusedWidth", &width));
    EXPECT_GE(x.GetNumber(), 0);
    EXPECT_LE(x.GetNumber() + width.GetNumber(), 1280);
    movie.Frame("main-menu-last-entry");
    // Menus are drawn over a see-through stage: the background video shows dimmed.
    const QColor corner = Pixel(2, 700);
    EXPECT_GT(corner.alpha(), 150);
    EXPECT_LT(corner.alpha(), 255);
}

// An album and a series are folders of the library: the editor removes and
// edits their items, never the folder's own id as if it were an item's.
TEST_F(MovieScreens, LibraryEditorActsOnTheItemsOfAnAlbumOrSeries) {
    StartAtMainMenu();
    // Settings > Library and metadata > Edit the library's details > Music.
    Walk(SETTINGS "[Library and metadata] [Edit the library's details] [Music]");
    ASSERT_EQ(movie.Screen(), 90231);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.items.1.title") == "Night Owls"; }));
    // Remove the second album: its three tracks go, by their own ids.
    Walk("D L R R E");
    movie.Frame("library-remove-album-question");
    Walk("L E");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Calls("OnMediaItemDeleted").size() == 3; }));
    movie.Settle();
    std::vector<std::string> removed;
    for (const MovieCall& call : movie.Calls("OnMediaItemDeleted")) removed.push_back(call.args[0].GetString());
    EXPECT_EQ(removed, (std::vector<std::string>{"1101", "1102", "1103"}));
    EXPECT_EQ(movie.Text("shown.note"), "Removed Night Owls (3 tracks).");
    movie.Frame("library-album-removed");

    // Edit details of an album opens its tracks; a track is edited as itself.
    Walk("B D D E");
    ASSERT_EQ(movie.Screen(), 90231);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.items.0.title") == "Blue Hours"; }));
    Walk("E");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.items.0.title") == "Track 1"; }));
    EXPECT_EQ(movie.Screen(), 90231);
    EXPECT_EQ(movie.Text("shown.title"), "Blue Hours");
    movie.Frame("library-album-tracks");
    Walk("E");
    ASSERT_EQ(movie.Screen(), 90234);
    EXPECT_EQ(movie.Text("shown.item.id"), "1101");

    // A series likewise: its episodes; the online episode goes to the episode
    // (Back returns to the Music row, TV is above it).
    Walk("B B B U E");
    ASSERT_EQ(movie.Screen(), 90231);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.items.0.title") == "Coastline"; }));
    Walk("E");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.items.0.title") == "Episode 1"; }));
    Walk("E");
    ASSERT_EQ(movie.Screen(), 90235);
    Walk("K K K K K K K K K :Coast R E D E");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Screen() == 90236; }));
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.episodes.0.title") == "Pilot"; }));
    Walk("E");
    ASSERT_EQ(movie.Calls("OnChooseMediaMeta").size(), 1u);
    EXPECT_EQ(movie.Calls("OnChooseMediaMeta")[0].args[0].GetString(), "801");
    EXPECT_EQ(movie.Calls("OnMediaItemDeleted").size(), 3u);
}

// The program's word on the playing (no sound output) shows on the player
// screens, audio and video, and goes when the player stops.
TEST_F(MovieScreens, PlayerScreensShowTheProgramsNotice) {
    StartAtMainMenu();
    const std::string text = "No sound output was found: playing without sound.";
    for (const char* path : {"[Movies] [Harbour Lights] [▶  Play] E", "H " MUSIC_TRACK}) {
        Walk(path);
        ASSERT_TRUE(movie.Screen() == 70000 || movie.Screen() == 60003) << movie.Screen();
        ASSERT_TRUE(movie.Invoke(movie.Variable("player"), "showNotice", {S(text)}));
        movie.Settle();
        EXPECT_EQ(movie.Text("player.notice"), text);
        movie.Frame(movie.Screen() == 70000 ? "video-player-notice" : "audio-player-notice");
        ASSERT_TRUE(movie.Invoke(movie.Variable("player"), "stopVideo"));
        EXPECT_EQ(movie.Text("player.notice"), "");
    }
}


// ---- boxes raised while a screen loads ------------------------------------------

struct LoadBoxCase {
    const char* label;
    const char* during;    // the movie's call the program answers with the box
    const char* closeKey;  // Enter on its button, or Back
};

class MovieLoadBox : public MovieScreens, public ::testing::WithParamInterface<LoadBoxCase> {};

// Signed in, the profile not linked to Facebook: opening Social raises the
// program's box while the screen loads. The box has the keys (Enter presses
// its button, Back never walks the screens beneath) and gives them back to
// the screen once it is closed.
TEST_P(MovieLoadBox, TakesTheKeysAndGivesThemBackToTheScreenBeneath) {
    const LoadBoxCase& c = GetParam();
    const std::string during = c.during;
    MovieDriver::Answer original = movie.answers[during];
    bool raised = false;
    movie.answers[during] = [&, original](const std::vector<UiValue>& args) {
        if (original) original(args);
        if (raised) return;
        if (during == "OnEnterScreen" && (args.empty() || args[0].GetNumber() != 80000)) return;
        raised = true;
        movie.ShowErrorScreenNow("Your profile is not connected to Facebook", {{"Cancel", 2}});
    };
    StartAtMainMenu();
    Walk("[Social]");
    ASSERT_TRUE(raised);
    ASSERT_EQ(movie.Screen(), 80000);
    UiValue visible;
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_TRUE(visible.GetBool());
    EXPECT_FALSE(movie.Variable("shown.activeFocus").GetBool());
    movie.Frame(std::string("load-box-") + c.label);

    // Arrows stay in the box; its key closes it with its button's id.
    movie.Keys("D L");
    movie.Keys(c.closeKey);
    ASSERT_EQ(movie.Calls("OnErrorScreenButtonPressed").size(), 1u);
    EXPECT_EQ(movie.Calls("OnErrorScreenButtonPressed")[0].args[0].GetNumber(), 2);
    EXPECT_TRUE(movie.Called("OnErrorDismissed"));
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_FALSE(visible.GetBool());
    EXPECT_EQ(movie.Screen(), 80000);
    EXPECT_TRUE(movie.Variable("shown.activeFocus").GetBool());

    // On by keys alone: back to the main menu, its Social tile still chosen,
    // and along to Music.
    movie.Keys("B");
    ASSERT_EQ(movie.Screen(), 20000);
    EXPECT_TRUE(movie.Variable("shown.activeFocus").GetBool());
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "Social");
    movie.Keys("H E");
    EXPECT_EQ(movie.Screen(), 60000);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovieLoadBox,
                         ::testing::Values(LoadBoxCase{"AsTheScreenIsEntered", "OnEnterScreen", "E"},
                                           LoadBoxCase{"ByTheScreensFirstCall", "OnGetSocialFeed", "B"}),
                         [](const ::testing::TestParamInfo<LoadBoxCase>& info) { return std::string(info.param.label); });

TEST_F(MovieScreens, BackInABoxWithoutACloseButtonStaysInTheBox) {
    StartAtMainMenu();
    Walk("[Movies]");
    ASSERT_EQ(movie.Screen(), 40000);
    ASSERT_TRUE(movie.ShowErrorScreen("Choose one.", {{"Exit", 1}, {"Details", 2}}));
    movie.Keys("B H");
    EXPECT_EQ(movie.Screen(), 40000);
    EXPECT_FALSE(movie.Called("OnErrorScreenButtonPressed"));
    EXPECT_FALSE(movie.Called("OnCloseApp"));
    movie.Keys("R E");
    ASSERT_EQ(movie.Calls("OnErrorScreenButtonPressed").size(), 1u);
    EXPECT_EQ(movie.Calls("OnErrorScreenButtonPressed")[0].args[0].GetNumber(), 2);
    EXPECT_TRUE(movie.Variable("shown.activeFocus").GetBool());
}

// ---- what the screens say ---------------------------------------------------------

TEST_F(MovieScreens, SignInSaysWhetherThePasswordOrTheServiceFailed) {
    movie.signedIn = false;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10001));
    Walk("E :dora D :wrong D E");
    ASSERT_EQ(movie.Screen(), 10002);
    EXPECT_EQ(movie.Text("shown.problem"), "Cannot sign in. Check your user name and password.");
    UiValue visible;
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_FALSE(visible.GetBool());

    // The service does not answer: the program's box, and no word about the password.
    movie.serviceDown = true;
    Walk("U K K K K K :Corr3ct-Horse D E");
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 2u);
    EXPECT_EQ(movie.Calls("OnRequestSignIn")[1].args[1].GetString(), "Corr3ct-Horse");
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_TRUE(visible.GetBool());
    EXPECT_EQ(movie.Text("shown.problem"), "The online service did not answer: try again later.");
    movie.Frame("sign-in-service-down");
    // Closed by keys; the sign-in button has the keys again.
    movie.serviceDown = false;
    movie.Keys("E");
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_FALSE(visible.GetBool());
    movie.Keys("E");
    EXPECT_EQ(movie.Screen(), 10003);
}

// The program answers a sign-in frames after the call: meanwhile the screen
// says it is signing in, the movie goes on and another press asks nothing
// more; then the answer is said.
TEST_F(MovieScreens, SignInShowsItsWaitUntilTheAnswerComes) {
    movie.signedIn = false;
    movie.holdSignIn = true;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10001));
    auto answer = [&] {
        ASSERT_TRUE(movie.heldSignIn);
        std::function<void()> held = std::move(movie.heldSignIn);
        movie.heldSignIn = nullptr;
        held();
        movie.Settle();
    };

    Walk("E :dora D :wrong D E");
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 1u);
    EXPECT_TRUE(movie.Variable("shown.waiting").GetBool());
    EXPECT_EQ(movie.Text("shown.problem"), "Signing in...");
    movie.Frame("sign-in-waiting");
    movie.Seconds(1);
    movie.Keys("E");
    EXPECT_EQ(movie.Calls("OnRequestSignIn").size(), 1u);
    EXPECT_EQ(movie.Screen(), 10002);
    answer();
    EXPECT_FALSE(movie.Variable("shown.waiting").GetBool());
    EXPECT_EQ(movie.Text("shown.problem"), "Cannot sign in. Check your user name and password.");

    // No answer from the service: the program's box, and the screen says why.
    movie.serviceDown = true;
    Walk("U K K K K K :Corr3ct-Horse D E");
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 2u);
    EXPECT_EQ(movie.Text("shown.problem"), "Signing in...");
    answer();
    EXPECT_FALSE(movie.Variable("shown.waiting").GetBool());
    EXPECT_EQ(movie.Text("shown.problem"), "The online service did not answer: try again later.");
    UiValue visible;
    ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "isErrorScreenVisible", {}, &visible));
    EXPECT_TRUE(visible.GetBool());
    movie.Keys("E");

    // Signed in: the welcome comes with the answer, not before.
    movie.serviceDown = false;
    movie.Keys("E");
    ASSERT_EQ(movie.Calls("OnRequestSignIn").size(), 3u);
    EXPECT_EQ(movie.Screen(), 10002);
    answer();
    EXPECT_EQ(movie.Screen(), 10003);
}

TEST_F(MovieScreens, ContinuingWithoutSigningInIsRememberedUntilSigningIn) {
    StartAtMainMenu(false);
    EXPECT_TRUE(movie.Called("OnContinueWithoutSignIn"));
    EXPECT_TRUE(movie.signInSkipped);

    // The next start goes straight to the library.
    MovieDriver next;
    next.library = SmallLibrary;
    next.signInSkipped = movie.signInSkipped;
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(next.WaitForScreen(20000));
    const std::vector<int> screens = next.Screens();
    EXPECT_EQ(std::find(screens.begin(), screens.end(), 10001), screens.end());
    // Signing in from the main menu ends it.
    ASSERT_TRUE(next.Choose("Sign in")) << next.focusProblem;
    ASSERT_EQ(next.Screen(), 10002);
    next.Type("dora");
    next.Keys("D");
    next.Type("Corr3ct-Horse");
    next.Keys("D E");
    EXPECT_EQ(next.Screen(), 10003);
    EXPECT_FALSE(next.signInSkipped);
}

struct SocialCase {
    const char* label;
    bool signedIn;
    bool linked;
};

class MovieSocialActions : public MovieScreens, public ::testing::WithParamInterface<SocialCase> {};

TEST_P(MovieSocialActions, OfferedOnlyWhereTheyCanWork) {
    const SocialCase& c = GetParam();
    movie.facebookConnected = c.linked;
    StartAtMainMenu(c.signedIn);
    Walk(MUSIC_TRACK "D");
    ASSERT_EQ(movie.Screen(), 60003);
    const bool offered = c.signedIn && c.linked;
    movie.Frame(std::string("player-social-") + c.label);
    // Rate, then whatever follows it in the row (Share opens the reply screen).
    Walk("R E R E R E");
    EXPECT_EQ(movie.Called("OnFacebookCheckinClicked"), offered);
    EXPECT_EQ(movie.Called("OnFacebookLikeClicked"), offered);
    EXPECT_EQ(movie.Called("OnFacebookShareClicked"), offered);
    EXPECT_EQ(movie.Variable("socialReady").GetBool(), offered);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovieSocialActions,
                         ::testing::Values(SocialCase{"SignedOut", false, false},
                                           SocialCase{"ProfileNotLinked", true, false},
                                           SocialCase{"ProfileLinked", true, true}),
                         [](const ::testing::TestParamInfo<SocialCase>& info) { return std::string(info.param.label); });

TEST_F(MovieScreens, SocialActionsFollowAProfileLinkedMeanwhile) {
    StartAtMainMenu();
    EXPECT_FALSE(movie.Variable("socialReady").GetBool());
    // Linked in the browser; the profile screen hears it from the program.
    movie.facebookConnected = true;
    Walk(SETTINGS "E D E E");
    ASSERT_EQ(movie.Screen(), 90111);
    EXPECT_TRUE(movie.Variable("socialReady").GetBool());
    Walk("H " MUSIC_TRACK "D R E");
    EXPECT_TRUE(movie.Called("OnFacebookCheckinClicked"));
}

// A refusal from the program is not shown in the colour of success.
TEST_F(MovieScreens, SocialAnswersShowARefusalAsOne) {
    movie.facebookConnected = true;
    StartAtMainMenu();
    Walk(MUSIC_TRACK "D R E");
    EXPECT_EQ(movie.Text("shown.message"), "You Checked In");
    EXPECT_TRUE(movie.Variable("shown.messageGood").GetBool());
    movie.answers["OnFacebookCheckinClicked"] = [&](const std::vector<UiValue>& args) {
        if (!args.empty()) movie.Invoke(args[0], "onShowMessage", {S("Check in limit reached")});
    };
    movie.Keys("E");
    EXPECT_EQ(movie.Text("shown.message"), "Check in limit reached");
    EXPECT_FALSE(movie.Variable("shown.messageGood").GetBool());
    movie.Frame("player-check-in-refused");
}

struct ChangeCase {
    const char* label;
    bool accepted;
    const char* path;
    const char* said;
    // The command the program answers; "" when it answers (true or false).
    const char* unanswered = "";
};

class MovieChanges : public MovieScreens, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MovieChanges, SayWhatTheProgramAnswered) {
    const ChangeCase& c = GetParam();
    movie.changesAccepted = c.accepted;
    // No answer is no yes.
    if (*c.unanswered) movie.answers.erase(c.unanswered);
    StartAtMainMenu();
    Walk(c.path);
    EXPECT_EQ(movie.Text("shown.note"), c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieChanges,
    ::testing::Values(ChangeCase{"ArtworkSaved", true, "[Movies] [Harbour Lights] [Artwork] D D E", "Artwork changed."},
                      ChangeCase{"ArtworkRefused", false, "[Movies] [Harbour Lights] [Artwork] D D E", "The artwork could not be changed."},
                      ChangeCase{"DetailsSaved", true, LIBRARY "[Movies] E R E D E", "Details changed."},
                      ChangeCase{"DetailsRefused", false, LIBRARY "[Movies] E R E D E", "The details could not be changed."},
                      ChangeCase{"ArtworkUnanswered", true, "[Movies] [Harbour Lights] [Artwork] D D E", "The artwork could not be changed.",
                                 "OnMediaChanged"},
                      ChangeCase{"DetailsUnanswered", true, LIBRARY "[Movies] E R E D E", "The details could not be changed.",
                                 "OnChooseMediaMeta"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

TEST_F(MovieScreens, ProfileOffersNoRenameAndSaysWhereToDisconnect) {
    movie.facebookConnected = true;
    StartAtMainMenu();
    Walk(SETTINGS "E D E E");
    ASSERT_EQ(movie.Screen(), 90111);
    EXPECT_TRUE(movie.Variable("shown.connected").GetBool());
    movie.Keys("E");
    EXPECT_FALSE(movie.Called("OnDisconnectFromFacebook"));
    EXPECT_TRUE(movie.Variable("shown.connected").GetBool());
    EXPECT_NE(movie.Text("shown.note").find("remove ZORVA in your Facebook settings"), std::string::npos)
        << movie.Text("shown.note");
    movie.Frame("edit-profile");
    // Every key of the screen: no rename anywhere.
    Walk("U R E L D D D D D");
    EXPECT_FALSE(movie.Called("OnChangeProfileName"));
}

TEST_F(MovieScreens, LibraryStateIsShownOnScreen) {
    StartAtMainMenu();
    Walk(SETTINGS "D D D E D D D D D E");
    ASSERT_EQ(movie.Screen(), 90003);
    EXPECT_TRUE(movie.Called("PrintToScreen"));
    EXPECT_EQ(movie.Text("lastNotice"), "Library: 12 ready, 0 scanning, 1 unrecognised");
    movie.Frame("library-state");
}

TEST_F(MovieScreens, PhotosSaysPlainlyThatPicturesAreNotImported) {
    movie.library = [](const UiValue& request) {
        UiValue type;
        request.GetMember("mediaType", &type);
        if (type.IsString() && type.GetString() == "Photos") return std::vector<StandInItem>();
        return SmallLibrary(request);
    };
    StartAtMainMenu();
    Walk("[Photos]");
    ASSERT_EQ(movie.Screen(), 50000);
    ASSERT_TRUE(movie.WaitFor([&] { return !movie.Variable("shown.busy").GetBool(); }));
    EXPECT_EQ(movie.Text("shown.emptyText"), "ZORVA does not import pictures: your library holds music, films and TV shows.");
    movie.Frame("photos-empty");
}

TEST_F(MovieScreens, SignedOutTheWaitingItemsAreNoScan) {
    StartAtMainMenu(false);
    UiValue model = movie.Variable("model");
    model.SetMember("mediaFilePending", N(14));
    model.SetMember("mediaFileRecognised", N(3));
    movie.Settle();
    EXPECT_FALSE(movie.Variable("shown.scanning").GetBool());
    EXPECT_TRUE(movie.Variable("shown.waitingForDetails").GetBool());
    movie.Frame("waiting-for-details");
    // No polling for a scan that is not running.
    EXPECT_FALSE(movie.Variable("shown.polling").GetBool());
    // Signed in, the same items are being scanned.
    model.SetMember("isSignedIn", UiValue::Bool(true));
    movie.Settle();
    EXPECT_TRUE(movie.Variable("shown.scanning").GetBool());
    EXPECT_FALSE(movie.Variable("shown.waitingForDetails").GetBool());
    EXPECT_TRUE(movie.Variable("shown.polling").GetBool());
}

// ---- every command, reached by keys ----------------------------------------------

enum class Setup { None, SignedOut, ErrorScreen, SocialAlert, FacebookConnected };

struct CommandPath {
    const char* name;
    Setup setup;
    const char* path;
    // False: the movie no longer offers it (the program only logs it); the
    // path leads to where it was and the command stays uncalled.
    bool offered = true;
};


const CommandPath kCommandPaths[] = {
    {"IsZORVAMain", Setup::None, ""},
    {"IsLoggedIn", Setup::None, ""},
    {"OnEnterScreen", Setup::None, ""},
    {"OnErrorDismissed", Setup::ErrorScreen, "E"},
    {"OnFullScreen", Setup::None, SETTINGS "[System] [Full screen]"},
    {"OnRestoreScreen", Setup::None, SETTINGS "[System] [Full screen] E"},
    {"OnCloseApp", Setup::None, "B L E"},
    {"SetExternalInvoker", Setup::None, ""},
    {"SetZorvaModel", Setup::None, ""},
    {"OnErrorScreenButtonPressed", Setup::ErrorScreen, "R E"},
    {"OnSystemSettingsChanged", Setup::None, SETTINGS "[System] [Start ZORVA when I log in]"},
    {"GetSystemSettings", Setup::None, SETTINGS "[System]"},
    {"SendOnlineRequest", Setup::None, SETTINGS "[System] [Online channels]"},
    {"MouseShow", Setup::None, "[Movies] [Harbour Lights] [▶  Play] E"},
    {"PrintToScreen", Setup::None, SETTINGS "[System] [Show the library's state on screen]"},
    {"CheckFileExists", Setup::None, "[Photos] E E E"},
    {"OnRequestSignIn", Setup::SignedOut, "[Sign in] :dora D :Corr3ct-Horse [Sign in]"},
    {"CheckAdminPassword", Setup::None, SETTINGS "[Account and profiles] [Deauthorise this computer] :Corr3ct-Horse D E"},
    {"OnChooseProfile", Setup::None, ""},
    {"OnRequestProfiles", Setup::None, ""},
    {"OnCreateProfile", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Create a profile] :Kids D E"},
    {"OnChangeProfileName", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna] R E", false},
    {"OnCreateAccount", Setup::SignedOut, "[Create an account]"},
    {"OnContinueWithoutSignIn", Setup::SignedOut, "[Continue without signing in]"},
    {"IsSignInSkipped", Setup::SignedOut, ""},
    {"OnMediaPlayerInit", Setup::None, ""},
    {"PlayMedia", Setup::None, MUSIC_TRACK},
    {"OnMediaPlayBtnClick", Setup::None, MUSIC_TRACK "E E"},
    {"OnMediaPauseBtnClick", Setup::None, MUSIC_TRACK "E"},
    {"OnMediaStopBtnClick", Setup::None, MUSIC_TRACK "R E"},
    {"OnMuteButtonClicked", Setup::None, MUSIC_TRACK "R R R R R E"},
    {"OnVolumeChanged", Setup::None, MUSIC_TRACK "R R R R R R E"},
    {"OnMediaPlayNextItem", Setup::None, MUSIC_TRACK "R R E"},
    {"OnMediaPlayPrevItem", Setup::None, MUSIC_TRACK "L E"},
    {"OnMediaShuffle", Setup::None, MUSIC_TRACK "R R R E"},
    {"OnMediaLoop", Setup::None, MUSIC_TRACK "R R R R E"},
    {"OnSeek", Setup::None, MUSIC_TRACK "U R"},
    {"OnZoom", Setup::None, "[Movies] [Harbour Lights] [▶  Play] E R R R R R R R R E"},
    {"GetMedia", Setup::None, "[Music]"},
    {"GetPlaylists", Setup::None, "[Playlists]"},
    {"GetPlaylist", Setup::None, "[Playlists] [Sunday 3]"},
    {"OnPlayListAdd", Setup::None, "[Music] [Blue Hours] [Add to a playlist] D E"},
    {"OnPlayListDelete", Setup::None, "[Playlists] [Sunday 3] R R E"},
    {"OnPlayListSwap", Setup::None, "[Playlists] [Sunday 3] D D L R E"},
    {"OnPlayListSave", Setup::None, MUSIC_TRACK "H [Playlists] E :Mix D E"},
    {"OnPlayListDeleteWhole", Setup::None, "[Playlists] [Sunday 3] R R R E L E"},
    {"OnGetArtwork", Setup::None, "[Movies] [Harbour Lights] [Artwork]"},
    {"OnMediaChanged", Setup::None, "[Movies] [Harbour Lights] [Artwork] D D E"},
    {"OnMediaItemDeleted", Setup::None, LIBRARY "[Movies] U R R E L E"},
    {"OnItemRated", Setup::None, "[Movies] [Harbour Lights] D R E"},
    {"CheckMediaFileLocation", Setup::None, LIBRARY "[Movies] U R E"},
    {"OnChooseMediaMeta", Setup::None, LIBRARY "[Movies] E R E D E"},
    {"OnGetTVEpisodes", Setup::None, LIBRARY "[TV] E E K K K K K K K K K :Coast R E D E"},
    {"OnConnectToFacebook", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna] [Connect to Facebook]"},
    {"OnDisconnectFromFacebook", Setup::FacebookConnected, SETTINGS "[Account and profiles] [Manage profiles] [Anna] [Disconnect from Facebook]", false},
    {"OnEditAccountDetails", Setup::None, SETTINGS "[Account and profiles] [Account details (opens the browser)]"},
    {"OnEditBillingDetails", Setup::None, SETTINGS "[Account and profiles] [Billing and help (opens the browser)]"},
    {"OnEditProfileScreenInit", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna]"},
    {"OnGetProfileSetting", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna]"},
    {"OnSetProfileSetting", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna] [Check in automatically]"},
    {"OnDeleteProfile", Setup::None, SETTINGS "[Account and profiles] [Manage profiles] [Anna] [Delete this profile] L E"},
    {"OnRequestFacebookStatus", Setup::None, "[Social]"},
    {"OnGetSocialFeed", Setup::None, "[Social]"},
    {"OnUpdateFacebookStatus", Setup::None, "[Social] E :Hello D E"},
    {"OnPostComment", Setup::None, "[Social] R E :Nice D E"},
    {"OnFacebookCheckinClicked", Setup::FacebookConnected, MUSIC_TRACK "D R E"},
    {"OnFacebookLikeClicked", Setup::FacebookConnected, MUSIC_TRACK "D R R E"},
    {"OnFacebookShareClicked", Setup::FacebookConnected, MUSIC_TRACK "D R R R E"},
    {"OnRatingStarClicked", Setup::None, MUSIC_TRACK "D E"},
    {"OnGetRecentPostedMedia", Setup::None, "[Social]"},
    {"OnSocialAlertComplete", Setup::SocialAlert, "W"},
    {"OnSetAllPostRead", Setup::None, "[Social]"},
    {"OnAutoCheckInTest", Setup::None, MUSIC_TRACK},
    {"OnGetAllWatchFolders", Setup::None, SETTINGS "[Media folders]"},
    {"OnAddWatchFolder", Setup::None, SETTINGS "[Media folders] E"},
    {"OnDeleteWatchFolder", Setup::None, SETTINGS "[Media folders] D E L E"},
    {"HasWatchFolders", Setup::None, ""},
    {"OnGetMediaStatus", Setup::None, ""},
};

TEST(MovieCommandTable, EveryCommandOfTheProgramHasAPath) {
    std::set<std::string> paths;
    for (const CommandPath& path : kCommandPaths) EXPECT_TRUE(paths.insert(path.name).second) << path.name;
    const auto table = CommandTable();
    EXPECT_EQ(table.size(), 78u);
    for (const auto& command : table) EXPECT_EQ(paths.count(command.first), 1u) << command.first;
    EXPECT_EQ(paths.size(), table.size());
}

class MovieCommands : public MovieScreens, public ::testing::WithParamInterface<CommandPath> {};

TEST_P(MovieCommands, ReachedByKeysWithItsArgumentKinds) {
    const CommandPath& step = GetParam();
    std::vector<std::string> kinds;
    bool known = false;
    for (const auto& command : CommandTable()) {
        if (command.first == step.name) {
            kinds = command.second;
            known = true;
        }
    }
    ASSERT_TRUE(known) << step.name << " is not in the program's table";
    if (step.setup == Setup::FacebookConnected) movie.facebookConnected = true;
    if (step.setup == Setup::SignedOut) {
        movie.signedIn = false;
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitForScreen(10001));
    } else {
        StartAtMainMenu();
    }
    if (step.setup == Setup::ErrorScreen) {
        ASSERT_TRUE(movie.ShowErrorScreen("Something went wrong.", {{"Close", 0}, {"Details", 2}}));
    }
    if (step.setup == Setup::SocialAlert) {
        UiValue alert = movie.Make("com.zorva.model.SocialFeedItem");
        alert.SetMember("id", S("55_66"));
        alert.SetMember("name", S("Frida"));
        alert.SetMember("comment", S("Seen it!"));
        ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "showSocialAlert", {alert}));
    }
    Walk(step.path);
    const auto calls = movie.Calls(step.name);
    if (!step.offered) {
        EXPECT_TRUE(calls.empty()) << step.name << " is offered again";
        return;
    }
    ASSERT_FALSE(calls.empty()) << step.name << " not called after \"" << step.path << "\" (screen "
                                << movie.Screen() << ")";
    for (const MovieCall& call : calls) EXPECT_EQ(call.Kinds(), kinds) << step.name;
}

INSTANTIATE_TEST_SUITE_P(All, MovieCommands, ::testing::ValuesIn(kCommandPaths),
                         [](const ::testing::TestParamInfo<CommandPath>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
}  // namespace ZORVA
