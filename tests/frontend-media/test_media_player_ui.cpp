// The UI's media player against the real media server (a watch folder with a
// generated video, a tone, an ".m4p" file and a file deleted after import),
// drawn offscreen under a scenario movie whose player object records every
// call: a list played to its end with the movie kept in step, video pixels
// under the movie, the sound in the disk audio file, the play date in the
// server's database and its background work paused while the video plays;
// open failures on the error screen; console commands; vignette and
// background while the player screen is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "frontend/media/MediaPlayerSF.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/ScaleformUI.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "frontend-media/MediaTestSupport.h"

namespace ZORVA {
namespace {

using namespace std::chrono_literals;
using test::Colour;

// The movie: the player object, the model and the invoker; an opaque grey
// bar over the bottom quarter of the stage, the rest transparent.
const char* kMovie = R"({"stage": {"width": 640, "height": 360}, "screen": "player",
  "objects": {
    "model": {"kind": "object", "functions": {"SetMediaPlaying": {"return": true},
                                              "isErrorScreenVisible": {"return": false}}},
    "invoker": {"kind": "displayObject", "functions": {"DisplayErrorScreen": {"return": true}}},
    "mediaPlayer": {"kind": "displayObject", "functions": {
      "changeMedia": {"return": true}, "setButton": {"return": true}, "enableButton": {"return": true},
      "disableButton": {"return": true}, "setVolume": {"return": true}, "updatePlayHead": {"return": true},
      "showSpinner": {"return": true}, "hideSpinner": {"return": true}, "stopVideo": {"return": true},
      "goBackScreen": {"return": true}, "showSubtitle": {"return": true}, "hideSubtitle": {"return": true},
      "showNotice": {"return": true}}}},
  "screens": {"player": [{"id": "bar", "type": "rect", "x": 0, "y": 270, "w": 640, "h": 90, "color": "#808080"}]}})";

// Runs the query through the sqlite3 command-line tool, opened read-only so that it cannot change
// the library the server is using. A failed run gives the same empty string as a query without
// rows, so callers that poll treat both as "not there yet". The line ends are cut off so that a
// single value can be compared or converted as it is.
std::string Sql(const std::string& database, const std::string& query) {
    const test::CommandResult result = test::RunCommand({"sqlite3", "-readonly", database, query});
    std::string out = result.exitCode == 0 ? result.output : std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A number in a recorded call may be held as a double or as a whole number, so both getters are
// tried in turn. The result is -1 when neither accepts the entry, which stays apart from a play
// position of 0.
double NumberAt(const JsonArray& args, size_t index) {
    double value = 0;
    if (args.GetDouble(index, value)) return value;
    int64_t whole = 0;
    return args.GetInt64(index, whole) ? static_cast<double>(whole) : -1;
}

// The media server with its library, started on first use and stopped at
// the end of the program.
class Library {
public:
    // The static pointer is filled by a lambda that runs once, on the first call, so tests that
    // need no server never start one. The object is not deleted; the Stopper handed to googletest
    // ends the server process instead. It is registered after the constructor returns, whether or
    // not Make succeeded, so a server that started before a later step failed is stopped too.
    static Library& Get() {
        static Library* library = [] {
            auto* made = new Library();
            ::testing::AddGlobalTestEnvironment(new Stopper(made));
            return made;
        }();
        return *library;
    }

    // Asks the database anew on each call, so the same method serves while the import is still
    // running and afterwards. The result is -1 while the file is not listed.
    int Id(const std::string& name) const { return ItemId(media.Join(name)); }
    std::string Database() const { return home.DatabasePath(); }
    std::string Path(const std::string& name) const { return media.Join(name); }
    // The last of the server's pause and resume lines: true when paused.
    bool BackgroundPaused() const {
        const std::string log = test::ReadFile(home.LogFilePath());
        const size_t paused = log.rfind("ALL BACKGROUND TASKS ARE PAUSED");
        const size_t resumed = log.rfind("ALL BACKGROUND TASKS ARE RESUMED");
        // The file offsets of the two last lines decide: paused at 100 and resumed at 300 means
        // running, the reverse means paused. A log with neither line counts as running. The
        // missing resume line needs its own test because npos is the largest size_t, and no offset
        // would compare greater than it.
        return paused != std::string::npos && (resumed == std::string::npos || paused > resumed);
    }
    bool Ready() const { return ready; }

private:
    class Stopper : public ::testing::Environment {
    public:
        explicit Stopper(Library* library) : library_(library) {}
        void TearDown() override {
            // Make can return before the server is created, so the pointer may be null here. The
            // home directory object gets to stop the process first; the handle is released after
            // that.
            if (library_->server) library_->home.StopServing(*library_->server);
            library_->server.reset();
        }

    private:
        Library* library_;
    };

    // The outcome of the one attempt is kept. A failed set-up is not tried again, and every test
    // that asserts Ready() then stops at once instead of waiting through the import again.
    Library() {
        ready = Make();
    }

    // Builds the library in a fixed order: the fixture files first, then the server, then the
    // request manager, and last the request that adds the folder. The files are complete before
    // the server hears of the folder, so it cannot import a half-written one. The first failing
    // step ends the work with false.
    bool Make() {
        if (!test::MakeColourVideo(media.Join("clip.mp4"), {"magenta"}, 2.0, "320x180")) return false;
        if (!test::MakeTone(media.Join("tone.mp3"), test::ToneTags{"Tone", "Tester", "Tones", "", "", "", 1}))
            return false;
        if (!test::MakeTone(media.Join("song.m4a"), test::ToneTags{"Song", "Tester", "Songs", "", "", "", 1}))
            return false;
        // The tone is made under the .m4a name and then renamed, so the content stays what the
        // encoder wrote and just the extension differs. A refusal of this file in the tests
        // therefore comes from its name.
        if (std::rename(media.Join("song.m4a").c_str(), media.Join("song.m4p").c_str()) != 0) return false;
        if (!test::MakeTone(media.Join("gone.mp3"), test::ToneTags{"Gone", "Tester", "Gone", "", "", "", 1}))
            return false;
        server = home.StartServing("media-player");
        if (!server || !server->Running()) return false;
        ZServiceApiManager::Instance().Init();
        JsonObject params;
        params.SetString("path", media.Path());
        if (!SendControllerRequest(kAddWatchFolder, &params, nullptr)) return false;
        // Each pass stops at the first file without a positive id, so the wait ends when all four
        // are in the database. gone.mp3 has to be among them: it needs an id before it is deleted,
        // or no test could ask the player for it.
        const bool imported = test::WaitUntil(
            [&] {
                for (const char* name : {"clip.mp4", "tone.mp3", "song.m4p", "gone.mp3"}) {
                    if (Id(name) <= 0) return false;
                }
                return true;
            },
            60s, 100ms);
        if (!imported) return false;
        // The file goes; the library may still list it.
        return std::remove(media.Join("gone.mp3").c_str()) == 0;
    }

    // Looks the file up by its full path, which must match the stored filepath exactly. The path
    // is placed between single quotes in the statement, so it must not contain one itself. Sql
    // returns an empty string for an unknown path, which becomes -1 here.
    int ItemId(const std::string& path) const {
        const std::string id = Sql(home.DatabasePath(), "SELECT id FROM objects WHERE filepath = '" + path + "';");
        return id.empty() ? -1 : std::atoi(id.c_str());
    }

    test::MediaServerHome home{"LOG"};
    test::TempDir media{"zorva-player-library"};
    std::unique_ptr<test::MediaServerProcess> server;
    bool ready = false;
};

// The UI host with the bridge's script interface over its movie.
class TestHost : public ScaleformUI {
public:
    // Hands out the host's own member, so the pointer is valid as long as the host is. The fixture
    // still has to give the interface its movie, model and invoker after the host's Init.
    UIScriptInterface* GetScriptInterface() override { return &script; }
    ActionScriptInterface script;
};

// Wires one player to a movie, an offscreen renderer and a recorder for each test. Time passes for
// the player through Frame(), the one place that calls its Update, so a test that waits for the
// player must keep drawing; the recorder then shows what the player told the movie.
class MediaPlayerUITest : public ::testing::Test {
protected:
    // The order matters: the UI renderer and the recorder are in place before the host loads the
    // movie, the movie's objects can be looked up once it is loaded, and the script interface has
    // its model and invoker before the player starts and may call them. The mediaPlayer object is
    // kept aside in uiPlayer, because each test decides when the player gets it.
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(screen.ok);
        context.config = &config;
        SetUIRendererInstance(&uiRenderer);
        ASSERT_TRUE(test::WriteFile(moviePath, kMovie));
        host.SetRecorder(recorder);
        ASSERT_TRUE(host.Init(nullptr, moviePath));
        host.Start();
        context.ui = &host;
        host.script.SetMovie(host.GetView());
        UiValue model, invoker;
        ASSERT_TRUE(host.GetView()->GetVariable("model", &model));
        ASSERT_TRUE(host.GetView()->GetVariable("invoker", &invoker));
        ASSERT_TRUE(host.GetView()->GetVariable("mediaPlayer", &uiPlayer));
        host.script.SetModel(model);
        host.script.SetExternalInvoker(invoker);
        ASSERT_TRUE(PlaylistManager::Instance().Init());
        ASSERT_TRUE(player.Init());
    }
    // Takes things down against the order of SetUp: the player goes first, while the movie it
    // calls into still exists, and the script interface lets go of the movie before the host
    // closes it. The context and the global renderer pointer are cleared because they point at
    // members that end with the fixture. googletest runs this after a failed SetUp as well.
    void TearDown() override {
        player.Shutdown();
        PlaylistManager::Instance().Shutdown();
        host.script.ReleaseMovie();
        host.Shutdown();
        context.ui = nullptr;
        SetUIRendererInstance(nullptr);
    }

    void Frame() {
        screen.Frame([this](uint64_t now) {
            player.Update(now, 16);
            // Notes the time of a frame in which a new updatePlayHead call appeared, using the
            // same `now` the player was given, so the gaps can be checked without measuring error.
            // The comparison is with the total recorded so far: clearing the recorder in mid-play
            // would make the count fall behind playHeadTimes and new calls would go unnoticed
            // until it caught up.
            const size_t heads = Calls("updatePlayHead").size();
            if (heads > playHeadTimes.size()) playHeadTimes.push_back(now);
        });
    }
    // Draws a frame before each check, so at least one update runs even when the condition already
    // holds. The limit guards against a hang; a met condition ends the wait at once.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return test::WaitUntil(
            [&] {
                Frame();
                return condition();
            },
            limit, 5ms);
    }

    // Shows the player on the movie's mediaPlayer object and starts a list
    // of the one file.
    bool ShowAndPlay(const std::string& file) {
        // The movie object is set before OnShow so that calls made on showing have a target. A
        // file the library does not list gives id -1, which is passed on to PlayList as it is.
        player.SetUIObject(uiPlayer);
        player.OnShow();
        const int id = Library::Get().Id(file);
        return player.PlayList({id}, id);
    }

    // The calls into the movie on `target` ("@mediaPlayer", "@model", "@invoker").
    std::vector<JsonObject> Calls(const std::string& name = "", const std::string& target = "@mediaPlayer") {
        std::vector<JsonObject> out;
        for (const JsonObject& entry : recorder->Entries("invoke")) {
            std::string entryTarget, entryName;
            entry.GetString("target", entryTarget);
            entry.GetString("name", entryName);
            // An empty name lets every call on the target through, which is how CallNames gets the
            // whole sequence in the order it was recorded.
            if (entryTarget == target && (name.empty() || entryName == name)) out.push_back(entry);
        }
        return out;
    }
    // Each player call as "name" or "name(first argument)".
    std::vector<std::string> CallNames() {
        std::vector<std::string> out;
        for (const JsonObject& entry : Calls()) {
            std::string name;
            entry.GetString("name", name);
            JsonArray args;
            entry.GetArray("args", args);
            std::string first;
            // Play head calls keep their bare name: their positions differ from run to run, and
            // tests search for the name alone. Other calls get their first argument when it is a
            // string, as in "enableButton(nextButton)".
            if (name != "updatePlayHead" && args.Size() > 0 && args.GetString(0, first)) name += "(" + first + ")";
            // The media id is a number, so the string getter above adds nothing for it. The cast
            // to int gives one spelling whether the id was recorded as 7 or 7.0: "changeMedia(7)".
            if (name == "changeMedia") name += "(" + std::to_string(static_cast<int>(NumberAt(args, 0))) + ")";
            out.push_back(name);
        }
        return out;
    }
    // The values the model was given, in call order, so the first and last entries tell how
    // playback began and ended. An argument that is not a boolean counts as false.
    std::vector<bool> MediaPlaying() {
        std::vector<bool> out;
        for (const JsonObject& entry : Calls("SetMediaPlaying", "@model")) {
            JsonArray args;
            entry.GetArray("args", args);
            bool value = false;
            args.GetBool(0, value);
            out.push_back(value);
        }
        return out;
    }
    // One entry per call, not per distinct text, so that a test comparing with a one-element list
    // also proves the screen was asked for once.
    std::vector<std::string> ErrorScreens() {
        std::vector<std::string> out;
        for (const JsonObject& entry : Calls("DisplayErrorScreen", "@invoker")) {
            JsonArray args;
            entry.GetArray("args", args);
            std::string text;
            args.GetString(0, text);
            out.push_back(text);
        }
        return out;
    }
    // The samples the disk audio driver received (interleaved stereo).
    std::vector<int16_t> Samples() const {
        // The file is raw 16-bit samples without a header. Halving the size drops an odd last
        // byte, and memcpy copies the bytes without relying on the string's alignment for int16_t.
        const std::string bytes = test::ReadFile(audioFile);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    test::TempAppData appData;
    // Members are built from top to bottom and destroyed in reverse, and several depend on it. The
    // paths need appData, the audio variables must be set before the player is made, and the
    // screen keeps working on config. The player and the host come after the screen, so they are
    // gone before its destructor shuts the renderer down.
    std::string audioFile = appData.Join("sound.raw");
    test::ScopedEnv audioDriver{"SDL_AUDIODRIVER", "disk"};
    test::ScopedEnv audioTarget{"SDL_DISKAUDIOFILE", audioFile};
    std::string moviePath = appData.Join("player.gfx");
    ApplicationConfig config;
    test::OffscreenRenderer screen{config, 640, 360};
    ScaleformRenderer_GL uiRenderer;
    test::MediaContext context;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    TestHost host;
    UiValue uiPlayer;
    MediaPlayerSF player;
    // Frame times at which a new updatePlayHead call was seen; filled by Frame() and read by the
    // test that checks the reporting interval.
    std::vector<uint64_t> playHeadTimes;
    test::LogCapture log;
};

// Finds an exact match at or after `from`, so a test can look for the next call following one it
// has found. A `from` past the end, npos included, gives npos rather than an error.
size_t IndexOf(const std::vector<std::string>& calls, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i] == name) return i;
    }
    return std::string::npos;
}

TEST_F(MediaPlayerUITest, PlaysAListToItsEndWithTheMovieInStep) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    const int video = library.Id("clip.mp4");
    const int tone = library.Id("tone.mp3");
    player.SetUIObject(uiPlayer);
    player.OnShow();
    // Drops the calls made by showing the player, so the sequence examined at the end begins with
    // PlayList.
    recorder->Clear();

    ASSERT_TRUE(player.PlayList({video, tone}, video));
    EXPECT_EQ(player.GetCurrentMediaId(), video);
    // The video: playing, drawn under the movie's transparent part.
    ASSERT_TRUE(RunUntil([&] { return screen.ColourAt(320, 100) == Colour::Magenta; }, test::kPlayerLimit))
        << test::Name(screen.ColourAt(320, 100));
    // Stage and window are both 640x360, so coordinates carry over unchanged. The bar covers y
    // from 270 to 359: the point at y 320 shows its #808080, which is 128 in each channel, while
    // the point at y 100 lies above it and shows the video.
    EXPECT_EQ(screen.ColourAt(320, 320), Colour::Grey);
    ASSERT_NE(player.GetSurface(), nullptr);
    // The same list from the item now playing: nothing to do.
    const size_t changes = Calls("changeMedia").size();
    EXPECT_TRUE(player.PlayList({video, tone}, video));
    EXPECT_EQ(Calls("changeMedia").size(), changes);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(context.backgroundShown, (std::vector<bool>{false}));
    // Waits without drawing frames, since the answer comes from the log file of the server, which
    // runs as a process of its own.
    EXPECT_TRUE(test::WaitUntil([&] { return library.BackgroundPaused(); }, 10s, 20ms));
    // The play date is reported from the server request worker.
    const auto playDateStored = [&](int id) {
        // Polls because the report travels through a worker and the server before it is stored.
        // sqlite3 prints a NULL as nothing, so an unset date and a missing row both keep the wait
        // going.
        return test::WaitUntil(
            [&] {
                return !Sql(library.Database(),
                            "SELECT play_date FROM object_details WHERE object_id = " + std::to_string(id) + ";")
                            .empty();
            },
            10s, 50ms);
    };
    EXPECT_TRUE(playDateStored(video));

    // Then the tone, and after it the end of the list.
    ASSERT_TRUE(RunUntil([&] { return player.GetCurrentMediaId() == tone; }, test::kPlayerLimit));
    ASSERT_TRUE(RunUntil([&] { return IndexOf(CallNames(), "goBackScreen") != std::string::npos; }, test::kPlayerLimit));
    EXPECT_EQ(player.GetSurface(), nullptr);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(player.GetMediaState(), MediaPlayer::MediaNoMediaOpened);
    EXPECT_EQ(PlaylistManager::Instance().GetCurrentPlaylist(), nullptr);
    EXPECT_TRUE(test::WaitUntil([&] { return !library.BackgroundPaused(); }, 10s, 20ms));
    EXPECT_TRUE(playDateStored(tone));

    const std::vector<std::string> calls = CallNames();
    // The first item: spinner, the item, buttons by its place in the list.
    const size_t spinner = IndexOf(calls, "showSpinner");
    const size_t change = IndexOf(calls, "changeMedia(" + std::to_string(video) + ")");
    ASSERT_NE(change, std::string::npos);
    EXPECT_LT(spinner, change);
    // The exact offsets +1 and +2 require the two button calls to follow changeMedia directly,
    // with no other player call in between. The video is first of two, so it has a next item and
    // no previous one; for the tone the pair is the other way round.
    EXPECT_EQ(IndexOf(calls, "enableButton(nextButton)", change), change + 1);
    EXPECT_EQ(IndexOf(calls, "disableButton(previousButton)", change), change + 2);
    const size_t hidden = IndexOf(calls, "hideSpinner", change);
    ASSERT_NE(hidden, std::string::npos);
    const size_t firstHead = IndexOf(calls, "updatePlayHead", change);
    // A missing play head call would be npos and pass this comparison, being larger than any
    // index. The check further down for at least three positions is what proves that the calls
    // were made.
    EXPECT_LT(hidden, firstHead);
    // The second and last item.
    const size_t second = IndexOf(calls, "changeMedia(" + std::to_string(tone) + ")", change);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(IndexOf(calls, "disableButton(nextButton)", second), second + 1);
    EXPECT_EQ(IndexOf(calls, "enableButton(previousButton)", second), second + 2);
    const size_t stop = IndexOf(calls, "stopVideo", second);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_EQ(calls[stop + 1], "goBackScreen");

    // The play head rises and is reported at most every 500 ms.
    std::vector<double> positions;
    for (const JsonObject& entry : Calls("updatePlayHead")) {
        JsonArray args;
        entry.GetArray("args", args);
        positions.push_back(NumberAt(args, 0));
        EXPECT_GE(NumberAt(args, 1), 900) << "the duration of the medium";
    }
    ASSERT_GE(positions.size(), 3u);
    for (size_t i = 1; i < playHeadTimes.size(); ++i) EXPECT_GE(playHeadTimes[i] - playHeadTimes[i - 1], 500u);
    // Not every step can rise: the position falls back when the tone follows the video. With 0,
    // 500, 1000, 0, 500 three of the four steps rise, and 5 / 2 = 2 are required.
    size_t rising = 0;
    for (size_t i = 1; i < positions.size(); ++i) rising += positions[i] > positions[i - 1];
    EXPECT_GE(rising, positions.size() / 2);

    const std::vector<bool> playing = MediaPlaying();
    ASSERT_GE(playing.size(), 3u);
    EXPECT_TRUE(playing.front());
    EXPECT_FALSE(playing.back());

    // The tone reached the sound device.
    const std::vector<int16_t> samples = Samples();
    std::vector<int16_t> left;
    // The samples are interleaved, so every second one belongs to the left channel. Silence at
    // both ends is then trimmed, which leaves the stretch from the first to the last non-zero
    // sample.
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    size_t last = left.size();
    while (last > first && left[last - 1] == 0) --last;
    // At 48000 samples a second, 48000 * 8 / 10 = 38400 samples are 0.8 s. This also keeps the
    // next step in range: cutting 4800 samples (0.1 s) from each end leaves more than 28800.
    ASSERT_GT(last - first, 48000u * 8 / 10) << "less than 0.8 s of sound";
    const size_t from = first + 4800, to = last - 4800;
    // Measures the pitch by counting sign changes. A sine changes sign twice per period, so 0.6 s
    // of 440 Hz gives about 528 crossings, and 528 / 2 / 0.6 is 440 again. The trimmed ends keep
    // the start and stop of the tone out of the count.
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / ((to - from) / 48000.0), 440.0, 10.0);
}

TEST_F(MediaPlayerUITest, OpenFailuresEndOnTheErrorScreenOnce) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    player.SetUIObject(uiPlayer);
    player.OnShow();
    struct Case {
        const char* file;
        bool changed;
        const char* text;
        const char* line;
    };
    // The two failures take different ways. The .m4p file is refused by PlayList itself, which
    // returns false; the deleted file is accepted with true and fails when it is opened. Both must
    // end in the same state, so the checks in the loop are shared.
    const Case cases[] = {
        {"song.m4p", false, "Oops! ZORVA can't play this file type yet.", "Unable to play media, error 2"},
        {"gone.mp3", true, "Oops! ZORVA can't find this file.", "Unable to play media, error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        recorder->Clear();
        log.Clear();
        const int id = library.Id(c.file);
        EXPECT_EQ(player.PlayList({id}, id), c.changed);
        ASSERT_TRUE(RunUntil([&] { return !ErrorScreens().empty(); }, test::kPlayerLimit));
        // Goes on drawing after the first report, so that a failure reported again on later
        // updates would show up in the two counts below.
        for (int i = 0; i < 20; ++i) Frame();
        EXPECT_EQ(ErrorScreens(), std::vector<std::string>{c.text});
        EXPECT_EQ(log.Count(c.line), 1);
        EXPECT_EQ(player.GetMediaState(), MediaPlayer::MediaNoMediaOpened);
        EXPECT_EQ(player.GetSurface(), nullptr);
        EXPECT_TRUE(MediaPlaying().empty());
    }
}

TEST_F(MediaPlayerUITest, WithoutASoundDeviceAListPlaysOnAndTheMovieIsToldOnce) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    // Replaces the fixture's "disk" driver with a name SDL does not know, so no device can be
    // opened. SetUp has already run the player's Init, so the test relies on the device being
    // opened when a list plays.
    test::ScopedEnv noDevice{"SDL_AUDIODRIVER", "none-such"};
    const int tone = library.Id("tone.mp3");
    const int video = library.Id("clip.mp4");
    player.SetUIObject(uiPlayer);
    player.OnShow();
    recorder->Clear();
    const auto notices = [&] {
        std::vector<std::string> out;
        for (const JsonObject& entry : Calls("showNotice")) {
            JsonArray args;
            entry.GetArray("args", args);
            std::string text;
            args.GetString(0, text);
            out.push_back(text);
        }
        return out;
    };

    // The tone advances on its clock, then the video shows, then the list ends.
    ASSERT_TRUE(player.PlayList({tone, video}, tone));
    ASSERT_TRUE(RunUntil([&] { return player.GetCurrentMediaId() == video; }, test::kPlayerLimit));
    // With no device taking samples, a position above 0 shows that the item's time still ran on;
    // reaching the next item alone would not tell playing from skipping.
    bool moved = false;
    for (const JsonObject& entry : Calls("updatePlayHead")) {
        JsonArray args;
        entry.GetArray("args", args);
        moved = moved || NumberAt(args, 0) > 0;
    }
    EXPECT_TRUE(moved) << "the tone's play head never moved";
    ASSERT_TRUE(RunUntil([&] { return screen.ColourAt(320, 100) == Colour::Magenta; }, test::kPlayerLimit))
        << test::Name(screen.ColourAt(320, 100));
    ASSERT_TRUE(RunUntil([&] { return IndexOf(CallNames(), "goBackScreen") != std::string::npos; }, test::kPlayerLimit));
    EXPECT_TRUE(ErrorScreens().empty());
    EXPECT_EQ(notices(), std::vector<std::string>{MediaPlayerSF::kNoSoundText});

    // Said once: the next list plays without a word.
    recorder->Clear();
    // The recorder was cleared just before, which matters twice: the first list's goBackScreen
    // would end the wait at once, and its notice would be counted again.
    ASSERT_TRUE(player.PlayList({tone}, tone));
    ASSERT_TRUE(RunUntil([&] { return IndexOf(CallNames(), "goBackScreen") != std::string::npos; }, test::kPlayerLimit));
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(ErrorScreens().empty());
}

TEST_F(MediaPlayerUITest, DeletingTheSavedListThatPlaysKeepsTheListPlaying) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    const int tone = library.Id("tone.mp3");
    const int video = library.Id("clip.mp4");
    player.SetUIObject(uiPlayer);
    player.OnShow();
    ASSERT_TRUE(player.PlayList({tone, video}, tone));
    ASSERT_TRUE(RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePlaying; }, test::kPlayerLimit));
    // Saved while it plays, then deleted from the saved playlists.
    PlaylistManager& playlists = PlaylistManager::Instance();
    Event_OnMediaPlayerPlaylistEvent save(3, -1, -1, -1, "Mix", {});
    playlists.OnEvent(save);
    const int saved = playlists.GetCurrentId();
    // A negative id would mean that the list was not saved, and the removal below would then test
    // nothing.
    ASSERT_GE(saved, 0);
    Event_OnMediaPlayerPlaylistEvent remove(4, saved, -1, -1, "", {});
    playlists.OnEvent(remove);
    // The list plays on to its next item and its end.
    ASSERT_TRUE(RunUntil([&] { return player.GetCurrentMediaId() == video; }, test::kPlayerLimit));
    ASSERT_TRUE(RunUntil([&] { return IndexOf(CallNames(), "goBackScreen") != std::string::npos; }, test::kPlayerLimit));
    // The end of each item has to find a current list to go on from; this line in the log would
    // show that deleting the saved copy had taken the playing list away too.
    EXPECT_EQ(log.Count("No current playlist in MediaPlayerSF::OnMediaFinished"), 0);
    EXPECT_EQ(playlists.GetCurrentPlaylist(), nullptr);
    // Nothing of it is listed or written any more.
    EXPECT_EQ(playlists.FirstPlaylist(), nullptr);
}

TEST_F(MediaPlayerUITest, HiddenPlayerKeepsAVideoBehindTheUIWithTheVignette) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    ASSERT_TRUE(ShowAndPlay("clip.mp4"));
    ASSERT_TRUE(RunUntil([&] { return player.GetSurface() && screen.ColourAt(320, 100) == Colour::Magenta; }, test::kPlayerLimit));

    // The vignette changes at most once per 500 ms.
    uint64_t clock = 100000;
    // The test sets the time by hand, so the interval can be checked to the millisecond. Switched
    // on at 100000, a change at 100100 is refused and the one at 100500 is taken, exactly 500 ms
    // after the last accepted change; the refused attempt does not start the interval anew.
    FrameClock::SetSource([&] { return clock; });
    player.SetVignette(true, true);
    EXPECT_TRUE(player.HasVignette(true));
    EXPECT_FALSE(player.HasVignette(false));
    clock += 100;
    player.SetVignette(true, false);
    EXPECT_TRUE(player.HasVignette(true));
    clock += 400;
    player.SetVignette(true, false);
    EXPECT_FALSE(player.HasVignette(true));
    // The source refers to the local `clock`, so it has to be removed before the test ends, and
    // before frames are drawn again, since Frame() takes its time from FrameClock.
    FrameClock::SetSource(nullptr);

    // Hidden while the video plays: no background video, the vignette on.
    context.backgroundShown.clear();
    player.OnHide();
    EXPECT_FALSE(player.IsVisible());
    EXPECT_TRUE(context.backgroundShown.empty());
    EXPECT_TRUE(player.HasVignette(true));
    // Shown again: the vignette goes.
    player.OnShow();
    EXPECT_EQ(context.backgroundShown, (std::vector<bool>{false}));
    EXPECT_FALSE(player.HasVignette(true));

    // A held frame of another size (a late frame of an earlier medium) is
    // dropped; one of the surface's size is drawn.
    Event_OnMediaPlayerSimpleButtonClick pauseVideo(MediaPlayerSF::ActionPause);
    // The video is paused so that frames from the file do not replace the hand-made ones below.
    player.OnSimpleButtonClick(pauseVideo);
    ASSERT_TRUE(RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePaused; }, test::kPlayerLimit));
    auto greenFrame = [](int width, int height) {
        auto frame = std::make_shared<MediaPlayer::Frame>();
        frame->width = width;
        frame->height = height;
        // Three bytes per pixel without row padding: 160x90 makes 43200 bytes and 320x180 makes
        // 172800. Just the middle byte of each pixel is set, which shows as green.
        frame->size = static_cast<size_t>(width) * height * 3;
        frame->data.reset(new uint8_t[frame->size]);
        for (size_t i = 0; i < frame->size; i += 3) {
            frame->data[i] = 0;
            frame->data[i + 1] = 255;
            frame->data[i + 2] = 0;
        }
        return frame;
    };
    player.OnFrame(greenFrame(160, 90));
    // Tells the player that it is playing although the library is held paused, so its updates
    // handle the frame handed in while no new ones arrive from the file.
    player.OnMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StatePlaying);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(screen.ColourAt(320, 100), Colour::Magenta);
    player.OnFrame(greenFrame(320, 180));
    Frame();
    EXPECT_EQ(screen.ColourAt(320, 100), Colour::Green);

    // Paused music: hiding the player brings the background back.
    const int tone = library.Id("tone.mp3");
    ASSERT_TRUE(player.PlayList({tone}, tone));
    ASSERT_TRUE(RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePlaying; }, test::kPlayerLimit));
    EXPECT_EQ(player.GetSurface(), nullptr);
    Event_OnMediaPlayerSimpleButtonClick pause(MediaPlayerSF::ActionPause);
    player.OnSimpleButtonClick(pause);
    ASSERT_TRUE(RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePaused; }, test::kPlayerLimit));
    // Cleared after the pause, so the list compared below holds just what OnHide asks for. Paused
    // music has no picture of its own, unlike the video earlier, where hiding made no such call.
    context.backgroundShown.clear();
    player.OnHide();
    EXPECT_EQ(context.backgroundShown, (std::vector<bool>{true}));
}

// A video list that ends while the player is hidden gives the background
// back: no screen change would do it.
TEST_F(MediaPlayerUITest, AListEndingWhileHiddenBringsTheBackgroundBack) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    ASSERT_TRUE(ShowAndPlay("clip.mp4"));
    ASSERT_TRUE(RunUntil([&] { return player.GetSurface() != nullptr; }, test::kPlayerLimit));
    player.OnHide();
    // Forgets what showing and hiding asked for, so the single `true` expected below must come
    // from the end of the list.
    context.backgroundShown.clear();
    ASSERT_TRUE(RunUntil([&] { return PlaylistManager::Instance().GetCurrentPlaylist() == nullptr; }, test::kPlayerLimit));
    EXPECT_EQ(player.GetSurface(), nullptr);
    EXPECT_EQ(context.backgroundShown, (std::vector<bool>{true}));
}

// A SubRip file beside the video: each entry reaches the movie while the
// play position lies in its time, and goes when it ends (positions handed in
// as the player library reports them, with the video held paused).
TEST_F(MediaPlayerUITest, SubtitlesBesideAVideoReachTheMovieAtTheirTimes) {
    Library& library = Library::Get();
    ASSERT_TRUE(library.Ready());
    const std::string srt = library.Path("clip.srt");
    ASSERT_TRUE(test::WriteFile(srt, "1\n00:00:00,100 --> 00:00:00,800\nFirst\nline\n\n"
                                     "2\n00:00:01,000 --> 00:00:01,600\nSecond\n\n"));
    ASSERT_TRUE(ShowAndPlay("clip.mp4"));
    const bool playing = RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePlaying; }, test::kPlayerLimit);
    // The library folder is shared by the tests, so the subtitle file is removed as soon as the
    // video plays, and before the assertion, which would otherwise leave it behind on failure.
    std::remove(srt.c_str());
    ASSERT_TRUE(playing);
    Event_OnMediaPlayerSimpleButtonClick pause(MediaPlayerSF::ActionPause);
    player.OnSimpleButtonClick(pause);
    ASSERT_TRUE(RunUntil([&] { return player.GetPlayingState() == MediaPlayer::StatePaused; }, test::kPlayerLimit));
    // The real playback stays paused while the player is told that it plays; the positions below
    // then come from the test alone.
    player.OnMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StatePlaying);
    // On a busy machine the video may have played into the first entry
    // before the pause took hold: the positions below start from none shown.
    player.OnMessage(MediaPlayer::MessagePosition, 0);
    Frame();
    recorder->Clear();

    auto subtitleCalls = [&] {
        std::vector<std::string> out;
        for (const std::string& call : CallNames()) {
            if (call.find("Subtitle") != std::string::npos) out.push_back(call);
        }
        return out;
    };
    // Walks through the entries. 50 is before the first; 500 shows it and 700 changes nothing; 900
    // is past its end at 800 and hides it. 1200 shows the second and 1500 keeps it. The jump back
    // to 300 replaces it with the first directly, without a hide between, and 2000 hides that.
    // Eight positions give five calls.
    for (int position : {50, 500, 700, 900, 1200, 1500, 300, 2000}) {
        player.OnMessage(MediaPlayer::MessagePosition, position);
        Frame();
    }
    EXPECT_EQ(subtitleCalls(), (std::vector<std::string>{"showSubtitle(First<br>line)", "hideSubtitle",
                                                         "showSubtitle(Second)", "showSubtitle(First<br>line)",
                                                         "hideSubtitle"}));
    // Shown when the player stops: taken away with it.
    player.OnMessage(MediaPlayer::MessagePosition, 1100);
    Frame();
    player.Stop();
    // The earlier calls are still recorded, so just the last two are compared: the entry shown at
    // 1100, and its removal by Stop.
    const std::vector<std::string> calls = subtitleCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "showSubtitle(Second)");
    EXPECT_EQ(calls.back(), "hideSubtitle");
}

// Console commands: the player's own state, no server needed.
struct CommandCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores, as googletest requires.
    const char* name;
    const char* command;
    int volumeBefore;
    // What PlayerEvent returns: whether the command was recognised, not whether it had an effect.
    // PAUSE without media still gives true.
    bool result;
    int volumeAfter;    // the player's and MediaPlayer/Volume; -1: unchanged
    const char* line;   // a log line the command writes, or ""
};

class PlayerCommands : public MediaPlayerUITest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PlayerCommands, ChangeThePlayerAsTheButtonsDo) {
    const CommandCase& c = GetParam();
    // Player and configuration start from the same volume, so a command that updated just one of
    // them would fail one of the two checks below.
    player.GetPlayer()->SetVolume(c.volumeBefore);
    config.Volume = c.volumeBefore;
    EXPECT_EQ(player.PlayerEvent(c.command), c.result);
    const int expected = c.volumeAfter < 0 ? c.volumeBefore : c.volumeAfter;
    EXPECT_EQ(player.GetPlayer()->GetVolume(), expected);
    EXPECT_EQ(config.Volume, expected);
    if (*c.line) {
        EXPECT_EQ(log.Count(c.line), 1) << c.line;
    }
}

// The volume moves in steps of 5 and is held within 0 to 100: 40 becomes 45, 98 + 5 stops at 100
// and 3 - 5 stops at 0. Command names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerCommands,
    ::testing::Values(
        CommandCase{"VolumeUpStopsAt100", "VOLUMEUP", 98, true, 100, ""},
        CommandCase{"VolumeUp", "VOLUMEUP", 40, true, 45, ""},
        CommandCase{"VolumeDownStopsAt0", "VOLUMEDOWN", 3, true, 0, ""},
        CommandCase{"LowerCaseIsRefusedWithTheList", "volumeup", 50, false, -1,
                    "Invalid Mediaplayer command 'volumeup'\n    Available Commands: PAUSE, STOP, NEXT, PREV, SHUFFLE, "
                    "LOOP, MUTE, VOLUMEUP, VOLUMEDOWN"},
        CommandCase{"PauseWithoutMedia", "PAUSE", 50, true, -1, "Media player not currently playing. PAUSE ignored."},
        CommandCase{"NextWithoutPlaylist", "NEXT", 50, true, -1, "Unable to play next item"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(MediaPlayerUITest, ToggleCommandsFlipTheStoredSwitches) {
    // Each command is sent with the switch in a known state: SHUFFLE and MUTE go on and off again,
    // so a command that merely set its switch would fail on the second call.
    EXPECT_TRUE(player.PlayerEvent("SHUFFLE"));
    EXPECT_TRUE(config.Shuffle);
    EXPECT_TRUE(player.PlayerEvent("SHUFFLE"));
    EXPECT_FALSE(config.Shuffle);
    EXPECT_TRUE(player.PlayerEvent("LOOP"));
    EXPECT_TRUE(config.Loop);
    EXPECT_TRUE(player.PlayerEvent("MUTE"));
    EXPECT_TRUE(player.GetPlayer()->IsMuted());
    EXPECT_TRUE(player.PlayerEvent("MUTE"));
    EXPECT_FALSE(player.GetPlayer()->IsMuted());
    Event_OnMediaPlayerSimpleButtonClick unknown(11);
    player.OnSimpleButtonClick(unknown);
    EXPECT_EQ(log.Count("Unhandled media player button event"), 1);
}

TEST_F(MediaPlayerUITest, ConsoleCommandAndItsAliasReachThePlayerWhileItLives) {
    CommandProcessor processor;
    ASSERT_TRUE(processor.Init(config));
    {
        // A second player, tied to this test's own processor. The inner block ends its life before
        // the processor is shut down, and lets the lines after it check that both command names
        // went with it.
        MediaPlayerSF console(&processor);
        ASSERT_TRUE(console.Init());
        console.GetPlayer()->SetVolume(98);
        EXPECT_TRUE(processor.Execute("MediaPlayer(\"VOLUMEUP\")"));
        EXPECT_EQ(console.GetPlayer()->GetVolume(), 100);
        EXPECT_EQ(config.Volume, 100);
        EXPECT_TRUE(processor.Execute("MediaPlayerSF.PlayerEvent(\"VOLUMEDOWN\")"));
        EXPECT_EQ(console.GetPlayer()->GetVolume(), 95);
        // The return value is not looked at; the refusal is read from the log line and from the
        // volume, which stays at 95 after 98 was raised to 100 and lowered by 5.
        processor.Execute("MediaPlayer(\"volumedown\")");
        EXPECT_EQ(log.Count("Invalid Mediaplayer command 'volumedown'"), 1);
        EXPECT_EQ(console.GetPlayer()->GetVolume(), 95);
        console.Shutdown();
    }
    // Gone with the player: the line finds no command.
    EXPECT_FALSE(processor.Execute("MediaPlayer(\"STOP\")"));
    EXPECT_FALSE(processor.Execute("MediaPlayerSF.PlayerEvent(\"STOP\")"));
    processor.Shutdown();
}

}  // namespace
}  // namespace ZORVA
