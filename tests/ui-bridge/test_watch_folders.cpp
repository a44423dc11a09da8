// Watch folders and library counts from the settings pages: the folder
// picked in the main window's picker added to, listed by and removed from
// the real media server, the places that cannot be watched, a server that
// has gone, and the media status counts of the server (and of stand-in
// replies that lack members).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "FileSystem.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/WatchFolders.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/UIHostParts.h"
#include "frontend/window/HeadlessWindow.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/StandInServer.h"
#include "support/ShippedMovie.h"
#include "ui-bridge/UiCommandFixture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The main window's folder picker answers what the test chose (or is
// cancelled); the window itself is the real headless one.
class PickerTest : public UiCommandTest {
public:
    // Puts a shell script in place of the dialog program, so the window's own code for starting a
    // picker and reading its output is really run.
    void SetUp() override {
        UiCommandTest::SetUp();
        const std::string picker = pickerDir.Join("picker");
        // The script prints the answer file, or exits with 1 when there is none. Choosing and
        // cancelling are thus just writing and removing that file.
        ASSERT_TRUE(WriteFile(picker, "#!/bin/sh\n[ -f '" + answer + "' ] || exit 1\ncat '" + answer + "'\n"));
        ::chmod(picker.c_str(), 0755);
        // Set for the whole process and not for one window, so TearDown has to put the usual
        // program back.
        WindowCommon::SetFolderDialogProgram(picker);
        context.window = &window;
        ASSERT_TRUE(ZServiceApiManager::Instance().Init());
    }
    void TearDown() override {
        ZServiceApiManager::Instance().Shutdown();
        WindowCommon::SetFolderDialogProgram("/usr/bin/zenity");
        UiCommandTest::TearDown();
    }
    // The line break imitates a dialog program's output. The tests compare with the path alone, so
    // the window must remove it.
    void Choose(const std::string& path) { ASSERT_TRUE(WriteFile(answer, path + "\n")); }
    // What the server says now is what the status worker keeps, and what it
    // owed the movie has been handed over.
    void Fresh() {
        ServerStatusWorker* status = ZServiceApiManager::Instance().Status();
        ASSERT_NE(status, nullptr);
        // Waits for a round of the worker. Without this, a command could be answered from what the
        // worker had read before the test changed something.
        ASSERT_TRUE(status->WaitForRound(seconds(60)));
        // Runs the queued tasks on the test's own thread. It has to follow the wait, or the tasks
        // queued by that round would be left over.
        ZServiceApiManager::Instance().RunUiTasks();
    }
    void Cancel() { Remove(answer); }

    // The texts of the error screens shown, in order.
    std::vector<std::string> ErrorScreens() {
        // Built from the recorder on each call, so the list grows over a test until the recorder
        // is cleared. Tests compare the whole list or look at its last entry.
        std::vector<std::string> texts;
        for (const JsonObject& entry : Entries("invoke", "DisplayErrorScreen")) {
            JsonArray args;
            std::string text;
            entry.GetArray("args", args);
            args.GetString(0, text);
            // Each error screen must also offer a "Close" button, which is checked here for all
            // tests that read the texts.
            EXPECT_NE(Args(entry).find("\"Close\""), std::string::npos) << Args(entry);
            texts.push_back(text);
        }
        return texts;
    }
    // Like the error screens, this covers all additions since the recorder was last cleared; an
    // unchanged size means that nothing was added.
    std::vector<std::string> AddedPaths() {
        std::vector<std::string> paths;
        for (const JsonObject& entry : Entries("invoke", "onAddWatchFolder")) {
            JsonArray args;
            std::string path;
            entry.GetArray("args", args);
            args.GetString(0, path);
            paths.push_back(path);
        }
        return paths;
    }

    // Must stay above the answer path, whose initialiser uses it; members are initialised in the
    // order they are declared.
    TempDir pickerDir{"zorva-picker"};
    std::string answer = pickerDir.Join("answer");
    HeadlessWindow window;
};

// Folders on a real disk: under the build tree.
std::string DiskParent() { return BinaryDir() + "/test-tmp"; }

class WatchFolderTest : public PickerTest {
public:
    void SetUp() override {
        // The server's home is checked before anything else is set up; if it is not ready, the
        // test body is skipped.
        ASSERT_TRUE(serverHome.Ready());
        PickerTest::SetUp();
        Play();
    }
    void TearDown() override {
        // Null when a test has already stopped its server. The process is stopped before the base
        // class takes down the service API.
        if (server) serverHome.StopServing(*server);
        PickerTest::TearDown();
    }
    void StartServer() {
        server = serverHome.StartServing("server");
        ASSERT_TRUE(server);
    }

    // Declared before the process that runs in it, so it is destroyed after that process object.
    MediaServerHome serverHome{"LOG"};
    std::unique_ptr<MediaServerProcess> server;
    // Created in the build tree and not in the usual temporary directory, which may lie in memory;
    // a folder on a RAM disk is refused, as a test below shows.
    TempDir media{"zorva-watch", DiskParent()};
};

TEST_F(WatchFolderTest, AddedListedAndRemovedOnTheRealServer) {
    // A precondition of this test: if the build tree is not on a fixed disk, it stops here with a
    // clear message and not at a later refusal.
    ASSERT_EQ(GetLocationType(media.Path()), kLocationFixed);
    StartServer();
    const std::string upper = media.Join("Music");
    const std::string lower = media.Join("music");
    ASSERT_TRUE(CreateDirectories(upper));
    ASSERT_TRUE(CreateDirectories(lower));

    // Lets the worker read the server once, so the false below comes from an actual empty list.
    Fresh();
    const UiValue none = Call("HasWatchFolders");
    EXPECT_TRUE(none.IsBool());
    EXPECT_FALSE(none.GetBool());

    // A cancelled picker is not an error: neither an addition nor an error screen follows.
    Cancel();
    Call("OnAddWatchFolder", {invoker});
    EXPECT_TRUE(AddedPaths().empty());
    EXPECT_TRUE(ErrorScreens().empty());

    Choose(upper);
    Call("OnAddWatchFolder", {invoker});
    EXPECT_EQ(AddedPaths(), std::vector<std::string>{upper});
    EXPECT_EQ(log.Count("WatchFolders::OnAddWatchfolder(" + upper + ")"), 1);

    // The answer file still holds the same path, so this asks for the same folder a second time.
    Call("OnAddWatchFolder", {invoker});
    EXPECT_EQ(ErrorScreens(), std::vector<std::string>{"This folder is already watched by ZORVA."});
    // Still one entry, so the refused second attempt was not reported to the movie as an addition.
    EXPECT_EQ(AddedPaths().size(), 1u);

    // Another spelling is another folder here; the server decides.
    Choose(lower);
    Call("OnAddWatchFolder", {invoker});
    EXPECT_EQ(AddedPaths(), (std::vector<std::string>{upper, lower}));

    // Known at once from the additions themselves.
    EXPECT_TRUE(Call("HasWatchFolders").GetBool());
    // Clears the lines of the additions, so the "Added watchfolder" lines counted below come from
    // the listing.
    log.Clear();
    Fresh();
    Call("OnGetAllWatchFolders", {objectCallback});
    const auto lists = Entries("invoke", "onRequestWatchFoldersSuccess");
    ASSERT_EQ(lists.size(), 1u);
    JsonArray args, folders;
    ASSERT_TRUE(lists[0].GetArray("args", args));
    // The callback gets one argument, the array of folders, which is why the list is found at
    // index 0 of the arguments.
    ASSERT_TRUE(args.GetArray(0, folders));
    ASSERT_EQ(folders.Size(), 2u);
    std::vector<std::string> listed;
    for (size_t i = 0; i < folders.Size(); ++i) {
        JsonObject folder;
        ASSERT_TRUE(folders.GetObject(i, folder));
        std::string path, status;
        int id = 0, type = 0;
        EXPECT_TRUE(folder.GetString("path", path));
        EXPECT_TRUE(folder.GetString("status", status));
        EXPECT_FALSE(status.empty());
        EXPECT_TRUE(folder.GetInt("id", id));
        EXPECT_TRUE(folder.GetInt("type", type));
        // The same id for both folders, so entries have to be told apart by path. Deletion below
        // accordingly passes the path.
        EXPECT_EQ(id, -1);
        EXPECT_EQ(type, 1);
        listed.push_back(path);
        // The log line is rebuilt from the path and status the movie received, which ties the log
        // to the list.
        EXPECT_GE(log.Count("Added watchfolder '" + path + " (" + status + ")'"), 1);
    }
    // The server's order is not relied on. Capitals sort first in byte order, so "Music" comes
    // before "music".
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{upper, lower}));

    EXPECT_TRUE(Call("OnDeleteWatchFolder", {UiValue::String(upper)}).GetBool());
    EXPECT_EQ(log.Count("Successfully deleted watch folder '" + upper + "'"), 1);
    // A folder the server does not watch: refused, no success line.
    const UiValue refused = Call("OnDeleteWatchFolder", {UiValue::String(media.Join("never"))});
    EXPECT_TRUE(refused.IsBool());
    EXPECT_FALSE(refused.GetBool());
    // Searched without a path, so the count covers both deletions; it is still one because only
    // the first succeeded.
    EXPECT_EQ(log.Count("Successfully deleted watch folder"), 1);
    // The record still holds the "already watched" screen from earlier, so only the newest entry
    // is compared.
    EXPECT_EQ(ErrorScreens().back(), "Failed to delete watch folder.");
    EXPECT_FALSE(log.Contains("unhandled command"));
}

TEST_F(WatchFolderTest, FoldersOnARamDiskAreRefusedBeforeTheServerIsAsked) {
    StartServer();
    // /dev/shm is kept in memory on Linux, which gives a RAM disk without mounting one. The next
    // line confirms that it is recognised as such.
    TempDir shm("zorva-shm", "/dev/shm");
    ASSERT_EQ(GetLocationType(shm.Path()), kLocationRamDisk);
    Choose(shm.Path());
    Call("OnAddWatchFolder", {invoker});
    EXPECT_EQ(ErrorScreens(), std::vector<std::string>{"Oops! ZORVA can't watch this folder."});
    EXPECT_EQ(log.Count("Oops! ZORVA can't watch this folder."), 1);
    EXPECT_TRUE(AddedPaths().empty());
    // Nothing was remembered as watched either; the refused folder leaves no trace in the
    // program's state.
    EXPECT_FALSE(Call("HasWatchFolders").GetBool());
}

TEST_F(WatchFolderTest, AServerThatHasGoneFailsEveryHandler) {
    StartServer();
    serverHome.StopServing(*server);
    // Emptied so that TearDown does not stop the same server again.
    server.reset();
    Choose(media.Path());
    Call("OnAddWatchFolder", {invoker});
    // The folder lies on a fixed disk, so it passes the location check and fails only at the
    // request. The text therefore differs from the one for places that cannot be watched.
    EXPECT_EQ(ErrorScreens(), std::vector<std::string>{"Failed to add watch folder."});
    // The worker finishes its round even when nobody answers, so waiting for it does not run into
    // the time limit.
    Fresh();
    const UiValue has = Call("HasWatchFolders");
    EXPECT_TRUE(has.IsBool());
    EXPECT_FALSE(has.GetBool());
    const UiValue removed = Call("OnDeleteWatchFolder", {UiValue::String(media.Path())});
    EXPECT_TRUE(removed.IsBool());
    EXPECT_FALSE(removed.GetBool());
    EXPECT_FALSE(log.Contains("Successfully deleted watch folder"));
    Call("OnGetAllWatchFolders", {objectCallback});
    EXPECT_EQ(log.Count("Unable to retrieve watch folders! None there?"), 1);
    const auto lists = Entries("invoke", "onRequestWatchFoldersSuccess");
    ASSERT_EQ(lists.size(), 1u);
    // The callback is still called, with one argument that is an empty array, so the page gets an
    // empty list and is not left waiting.
    EXPECT_EQ(Args(lists[0]), "[ [ ] ]");
    const UiValue status = Call("OnGetMediaStatus");
    EXPECT_TRUE(status.IsBool());
    EXPECT_FALSE(status.GetBool());
    // At least one and not exactly one, because each of the worker's failed rounds may log the
    // line.
    EXPECT_GE(log.Count("Service request 'GetMediaStatus' failed."), 1);
}

TEST_F(WatchFolderTest, MediaStatusIsTheServersCounts) {
    StartServer();
    const std::string music = media.Join("tones");
    ASSERT_TRUE(CreateDirectories(music));
    ToneTags tags;
    tags.title = "Tone";
    tags.artist = "Tester";
    tags.album = "Tones";
    // The file is in place before the folder is added, so the server finds it when it reads the
    // folder.
    ASSERT_TRUE(MakeTone(music + "/tone.mp3", tags));
    Choose(music);
    Call("OnAddWatchFolder", {invoker});
    ASSERT_EQ(AddedPaths(), std::vector<std::string>{music});

    // Asks the server directly, past the program's service API, to get an independent reading. It
    // returns false when the reply has no data object.
    auto raw = [this](JsonObject& data) {
        const RawHttpReply reply = serverHome.Get("/zorva/Status/GetMediaStatus");
        return JsonObject::FromValue(JsonValue::Parse(reply.body)).GetObject("data", data);
    };
    // Adds up the five states a file can be counted under here. A reply without counts gives 0, so
    // the wait below simply tries again.
    auto total = [](const JsonObject& data) {
        JsonObject counts;
        int sum = 0;
        if (!data.GetObject("counts", counts)) return 0;
        for (const char* key : {"imported", "searching", "unknown", "invalid", "ready"}) {
            // Reset for each key, so an absent count adds 0 and not the previous key's number.
            int n = 0;
            counts.GetInt(key, n);
            sum += n;
        }
        return sum;
    };
    // Waits until the server has counted the single tone file in some state, whichever that is.
    ASSERT_TRUE(WaitUntil(
        [&] {
            JsonObject data;
            return raw(data) && total(data) == 1;
        },
        seconds(60), milliseconds(100)));

    // The counts move while the file is processed: compare with a reply the
    // server gave unchanged before and after the command.
    JsonObject before, after;
    bool stable = false;
    for (int attempt = 0; attempt < 50 && !stable; ++attempt) {
        ASSERT_TRUE(raw(before));
        recorder->Clear();
        // Placed between the two direct readings, so what the worker keeps was read while the
        // counts were, as far as can be seen, unchanged.
        Fresh();
        EXPECT_TRUE(Call("OnGetMediaStatus").GetBool());
        ASSERT_TRUE(raw(after));
        JsonObject a, b;
        before.GetObject("counts", a);
        after.GetObject("counts", b);
        // Different starting values, so replies that both lack the number do not pass as equal.
        int da = -1, db = -2;
        before.GetInt("downloading", da);
        after.GetInt("downloading", db);
        // If a file changed state in between, the attempt is thrown away and repeated, at most 50
        // times.
        stable = JsonValue(a).AsString() == JsonValue(b).AsString() && da == db;
    }
    ASSERT_TRUE(stable);
    JsonObject counts;
    ASSERT_TRUE(before.GetObject("counts", counts));
    auto count = [&counts](const char* key) {
        int n = 0;
        counts.GetInt(key, n);
        return n;
    };
    int downloading = -1;
    ASSERT_TRUE(before.GetInt("downloading", downloading));
    // Reads what the command wrote into the movie's model; a member that does not exist is
    // reported by name.
    auto member = [this](const char* name) {
        UiValue value;
        EXPECT_TRUE(model.GetMember(name, &value)) << name;
        return static_cast<int>(value.GetNumber());
    };
    // Five server counts become three on the page. A file being searched for, for instance, counts
    // as 1 pending, 0 recognised and 0 unknown.
    EXPECT_EQ(member("mediaFileRecognised"), count("ready"));
    EXPECT_EQ(member("mediaFilePending"), count("searching") + count("imported"));
    EXPECT_EQ(member("mediaFileUnknown"), count("unknown") + count("invalid"));
    EXPECT_EQ(member("mediaFileDownloads"), downloading);
    // The only file is counted once and in one group.
    EXPECT_EQ(member("mediaFileRecognised") + member("mediaFilePending") + member("mediaFileUnknown"), 1);
}

// ------------------------------------------------------------------ end to end

// The shipped movie with the steps of a first visit to the settings page:
// no watch folders, one added, then the new music browsed.
TEST_F(WatchFolderTest, TheShippedMovieDrivesTheRealServer) {
    StartServer();
    const std::string music = media.Join("album");
    ASSERT_TRUE(CreateDirectories(music));
    ToneTags first;
    first.title = "First Light";
    first.artist = "Test Band";
    first.album = "Tones";
    first.track = 1;
    ToneTags second = first;
    second.title = "Second Wind";
    second.track = 2;
    ASSERT_TRUE(MakeTone(music + "/01.mp3", first));
    ASSERT_TRUE(MakeTone(music + "/02.mp3", second));
    Choose(music);

    // The factory is shared by the whole process. Its three functions are set before the host is
    // initialised, and the last line of the test puts back an empty factory.
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    factory.createScriptInterface = [] { return std::make_unique<ActionScriptInterface>(); };
    factory.registerCommands = RegisterUICommands;
    factory.createMetadataManager = [](MovieView* view) -> MetadataManager* { return new MetadataManagerSF(view); };

    JsonValue content;
    // The shipped scenario is loaded and extended, not replaced, so the movie's own opening calls
    // are still made.
    ASSERT_TRUE(content.LoadFromFile(ScenarioMovieFile()));
    JsonObject scenario = JsonObject::FromValue(content);
    AddObjectCallback(scenario);
    JsonArray steps;
    ASSERT_TRUE(scenario.GetArray("steps", steps));
    // The times are milliseconds on the frame clock below. The first three steps run before 400;
    // GetMedia waits for 1000, which the clock does not reach until the test has seen the server
    // finish with the folder.
    for (const char* step :
         {"{\"at\": 100, \"call\": \"HasWatchFolders\", \"expect\": false}",
          "{\"at\": 200, \"call\": \"OnAddWatchFolder\", \"args\": [\"@callback\"]}",
          "{\"at\": 300, \"call\": \"HasWatchFolders\", \"expect\": true}",
          "{\"at\": 1000, \"call\": \"GetMedia\", \"args\": [\"@objectCallback\", {\"$type\": \"object\", "
          "\"members\": {\"parentId\": null, \"mediaType\": \"Music\"}}], \"expect\": true}"}) {
        steps.Append(JsonValue::Parse(step));
    }
    const std::string moviePath = home.Join("settings.gfx");
    ASSERT_TRUE(scenario.SaveToFile(moviePath));

    ScaleformUI host;
    host.SetRecorder(recorder);
    ASSERT_TRUE(host.Init(&handler, moviePath));
    context.host = &host;
    // Declared after the host, so that even when an assertion ends the test early it is destroyed
    // before the host whose view it uses.
    std::unique_ptr<MetadataManager> library(host.CreateMetadataManager());
    ASSERT_TRUE(library);
    ASSERT_TRUE(library->Init());
    context.metadata = library.get();
    host.Start();
    uint64_t now = 0;
    // One step of 50 ms of simulated time for both parts, independent of the real clock, so the
    // test decides exactly which steps have run.
    auto frame = [&] {
        now += 50;
        host.Render(now, 50);
        library->Update(now, 50);
    };
    auto framesUntil = [&](const std::function<bool()>& done) {
        // Each try plays one more frame, about every 10 ms of real time, until the condition holds
        // or 30 real seconds have passed.
        return WaitUntil(
            [&] {
                frame();
                return done();
            },
            seconds(30), milliseconds(10));
    };
    while (now < 400) frame();

    std::vector<std::string> calls;
    for (const JsonObject& entry : Entries("external")) {
        std::string name;
        entry.GetString("name", name);
        calls.push_back(name);
    }
    // The first three calls come from the scenario itself, the other three from the added steps.
    // GetMedia is absent because the clock stands at 400.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetExternalInvoker", "SetZorvaModel", "OnEnterScreen",
                                               "HasWatchFolders", "OnAddWatchFolder", "HasWatchFolders"}));
    EXPECT_EQ(AddedPaths(), std::vector<std::string>{music});
    // Only entering the screen went through the event handler; the watch folder commands do their
    // work without it.
    EXPECT_EQ(handler.types, std::vector<int>{Event_OnScreenChanged::TypeId});

    // The server has read the folder, both tracks of its album (the album
    // is listed as soon as its first track is in): its albums are asked for.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Both conditions are needed: the album's name alone can appear while it still has one
            // track.
            const std::string albums = serverHome.Get("/zorva/Media/music/album?limit=-1").body;
            return albums.find("Tones") != std::string::npos && albums.find("\"track_count\": 2") != std::string::npos;
        },
        seconds(60), milliseconds(100)));
    // Lets the clock run on past 1000, where the GetMedia step is due, and then until its result
    // arrives.
    ASSERT_TRUE(framesUntil([&] { return Entries("invoke", "addMediaFromZService").size() == 1; }));
    EXPECT_FALSE(log.Contains("' expected ")) << "a step of the movie got another answer";
    JsonArray args, albums;
    ASSERT_TRUE(Entries("invoke", "addMediaFromZService")[0].GetArray("args", args));
    ASSERT_TRUE(args.GetArray(0, albums));
    // The two files share artist and album, so they must come back as one album and not two.
    ASSERT_EQ(albums.Size(), 1u) << JsonValue(args).AsString();
    JsonObject album;
    std::string albumId;
    ASSERT_TRUE(albums.GetObject(0, album));
    ASSERT_TRUE(album.GetString("id", albumId));

    // The album opened as the movie opens it.
    auto* view = static_cast<ScriptedMovieView*>(host.GetView());
    UiValue albumCallback, request = UiValue::NewNode(UiObject, "", view);
    // The callback object is fetched from the movie by name, so the result is recorded in the same
    // way as for the movie's own GetMedia step.
    ASSERT_TRUE(view->GetVariable("objectCallback", &albumCallback));
    request.SetMember("parentId", UiValue::String(albumId));
    request.SetMember("mediaType", UiValue::String("Music"));
    // The server lists the album as soon as its first track is in; the
    // album is opened again until the second one is there too.
    std::vector<std::string> titles;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The number of results so far is also the index of the next one, which is how the
            // right entry is picked below.
            const size_t before = Entries("invoke", "addMediaFromZService").size();
            EXPECT_TRUE(view->CallExternal("GetMedia", {albumCallback, request}).GetBool());
            // No new result in time: this attempt counts as failed, and the outer wait asks again.
            if (!framesUntil([&] { return Entries("invoke", "addMediaFromZService").size() > before; })) return false;
            JsonArray tracks;
            EXPECT_TRUE(Entries("invoke", "addMediaFromZService")[before].GetArray("args", args));
            EXPECT_TRUE(args.GetArray(0, tracks));
            // Emptied for each attempt, or the first track would be counted twice and end the wait
            // too early.
            titles.clear();
            for (size_t i = 0; i < tracks.Size(); ++i) {
                JsonObject track;
                std::string title, type;
                EXPECT_TRUE(tracks.GetObject(i, track));
                track.GetString("title", title);
                track.GetString("type", type);
                EXPECT_EQ(type, "Music");
                titles.push_back(title);
            }
            // Not exactly two: with more tracks the wait still ends, and the comparison below then
            // shows the surplus.
            return titles.size() >= 2;
        },
        seconds(120), milliseconds(100)));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"First Light", "Second Wind"}));

    // The library was made by the host and works on its view, so it is shut down and deleted
    // first. The context's pointers are cleared along the way, so the fixture's TearDown finds
    // none to a deleted object.
    library->Shutdown();
    context.metadata = nullptr;
    library.reset();
    host.Shutdown();
    context.host = nullptr;
    UIBridgeFactory::Instance() = UIBridgeFactory();
}

// ------------------------------------------------------------------ stand-in replies

struct StatusCase {
    const char* label;
    const char* reply;
    bool answer;
    // Null when no failure is expected; the log is then not looked at.
    const char* logLine;
    // What the movie's model must hold afterwards. For a failed reply all four are 0.
    int recognised, pending, unknown, downloads;
};

class MediaStatusReplies : public UiCommandTest, public ::testing::WithParamInterface<StatusCase> {
public:
    // As for the media ids, the API is pointed at the local server; here each test sets the reply
    // for the status path itself.
    void SetUp() override {
        UiCommandTest::SetUp();
        ZServiceApiManager::Instance().Init();
        auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
    }
    void TearDown() override {
        ZServiceApiManager::Instance().Shutdown();
        UiCommandTest::TearDown();
    }
    StandInServer server;
};

TEST_P(MediaStatusReplies, AnswerOnlyWithEveryCount) {
    const StatusCase& c = GetParam();
    // Copied into a string that the handler keeps by value, since the worker asks for the same
    // reply again and again.
    const std::string reply = c.reply;
    server.Handle("/zorva/Status/GetMediaStatus",
                  [reply](StandInExchange& exchange) { exchange.Send(200, reply, {}, "application/json"); });
    Play();
    // The worker's reading of the reply is what the movie is answered from.
    ASSERT_TRUE(ZServiceApiManager::Instance().Status()->WaitForRound(seconds(60)));
    // Drops the lines of the rounds so far. A failure line can then come only from the command or
    // from a later round.
    log.Clear();
    const UiValue answer = Call("OnGetMediaStatus");
    EXPECT_TRUE(answer.IsBool());
    EXPECT_EQ(answer.GetBool(), c.answer);
    if (c.logLine) {
        // Waits for another round after the clearing, so a failure the worker meets has been
        // logged again by the time it is looked for.
        ASSERT_TRUE(ZServiceApiManager::Instance().Status()->WaitForRound(seconds(60)));
        EXPECT_GE(log.Count(c.logLine), 1) << c.logLine;
    }
    UiValue value;
    const std::pair<const char*, int> members[] = {{"mediaFileRecognised", c.recognised},
                                                   {"mediaFilePending", c.pending},
                                                   {"mediaFileUnknown", c.unknown},
                                                   {"mediaFileDownloads", c.downloads}};
    // In the failing rows this shows that nothing is handed over in part: "OneCountMissing" has 9
    // ready files, yet the model still says 0 recognised.
    for (const auto& m : members) {
        ASSERT_TRUE(model.GetMember(m.first, &value));
        EXPECT_EQ(value.GetNumber(), m.second) << m.first;
    }
}

// The complete row adds up as follows: 9 ready are recognised, 4 searching and 1 imported make 5
// pending, 3 unknown and 5 invalid make 8 unknown, and 2 are downloading. The 7 deleted are
// counted nowhere. The second row shows that the download number is accepted only beside the
// counts, not inside them.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaStatusReplies,
    ::testing::Values(
        StatusCase{"Complete",
                   "{\"status\": \"success\", \"data\": {\"downloading\": 2, \"counts\": {\"imported\": 1, "
                   "\"searching\": 4, \"unknown\": 3, \"invalid\": 5, \"ready\": 9, \"deleted\": 7}}}",
                   true, nullptr, 9, 5, 8, 2},
        StatusCase{"DownloadingInsideCounts",
                   "{\"status\": \"success\", \"data\": {\"counts\": {\"imported\": 1, \"searching\": 4, "
                   "\"unknown\": 3, \"invalid\": 5, \"ready\": 9, \"downloading\": 2}}}",
                   false, "Failed to get number of items from media status", 0, 0, 0, 0},
        StatusCase{"OneCountMissing",
                   "{\"status\": \"success\", \"data\": {\"downloading\": 0, \"counts\": {\"imported\": 1, "
                   "\"searching\": 4, \"unknown\": 3, \"ready\": 9}}}",
                   false, "Failed to get number of items from media status", 0, 0, 0, 0},
        StatusCase{"NoCounts", "{\"status\": \"success\", \"data\": {\"status\": \"scanning\", \"downloading\": 0}}",
                   false, "Failed to get counts from media status", 0, 0, 0, 0},
        StatusCase{"Refused", "{\"status\": \"error\", \"error\": \"busy\"}", false,
                   "Service request 'GetMediaStatus' failed.", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ classification

struct PlaceCase {
    int kind;
    const char* refusal;  // null: watched
};

class Places : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Places, OnlyRemovableFixedAndNetworkDrivesAreWatched) {
    // The classification is a static function of the location kind alone, so these cases need
    // neither a server nor a folder of each kind.
    const char* refusal = WatchFolders::LocationRefusal(GetParam().kind);
    if (GetParam().refusal == nullptr) {
        EXPECT_EQ(refusal, nullptr);
    } else {
        // Checked first, because a null refusal means the place is accepted and there would be no
        // text to compare.
        ASSERT_NE(refusal, nullptr);
        EXPECT_STREQ(refusal, GetParam().refusal);
    }
}

// Three kinds are accepted. Optical discs have their own text, and the other refused kinds share
// one.
INSTANTIATE_TEST_SUITE_P(Table, Places,
                         ::testing::Values(PlaceCase{kLocationUnknown, "Oops! ZORVA can't watch this folder."},
                                           PlaceCase{kLocationNoRoot, "Oops! ZORVA can't watch this folder."},
                                           PlaceCase{kLocationRemovable, nullptr},
                                           PlaceCase{kLocationFixed, nullptr},
                                           PlaceCase{kLocationNetwork, nullptr},
                                           PlaceCase{kLocationOptical, "Oops! ZORVA can't import disks yet."},
                                           PlaceCase{kLocationRamDisk, "Oops! ZORVA can't watch this folder."},
                                           PlaceCase{kLocationUrl, "Oops! ZORVA can't watch this folder."}));

}  // namespace
