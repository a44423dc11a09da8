// The shipped movie in the front-end, walked by keys alone through the
// window (SDL offscreen) with the real ZMediaServer and the online account
// service played by a stand-in: sign in, make a profile, Music, an album, a
// track playing on the player screen, Movies, a synopsis rated (the server
// keeps the rating), Settings > Media folders with a folder added through the
// folder picker (its album then shows in Music), Search, and leaving after
// the question. Each screen is announced with its id; frames of the main
// screens are kept in build/<tree>/frames/walk-*.png.
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <map>
#include <chrono>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "frontend-app/FrontEndFlow.h"
#include "JsonValue.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/kit/QmlMovie.h"
#include "frontend/window/WindowCommon.h"
#include "support/MediaFixtures.h"
#include "support/MovieDriver.h"

namespace ZORVA {
namespace test {
namespace {

using std::chrono::seconds;

class MovieWalk : public FrontEndFlow {
protected:
    void SetUp() override {
        FrontEndFlow::SetUp();
        // The movie calls the program's own commands (not the flow's test command).
        UIBridgeFactory::Instance().registerCommands = nullptr;
        // The folder picker answers with the folder the test names.
        picker = pickerDir.Join("picker");
        ASSERT_TRUE(WriteFile(picker, "#!/bin/sh\ncat '" + pickerDir.Join("answer") + "'\n"));
        ::chmod(picker.c_str(), 0755);
        WindowCommon::SetFolderDialogProgram(picker);
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : console.Lines()) std::cout << "log: " << line << "\n";
            for (int id : Screens()) std::cout << "screen: " << id << "\n";
        }
        library.Shutdown();
        if (server) home.StopServing(*server);
        server.reset();
        WindowCommon::SetFolderDialogProgram("/usr/bin/zenity");
        FrontEndFlow::TearDown();
    }

    // The front-end with the shipped movie; its first frame hands over the
    // invoker and the model and enters the start screen by itself.
    bool StartShipped() {
        WriteFrontEndConfig([](ApplicationConfig& config) {
            config.UIFile = ResolveFrontendDataFile("ZOrva.gfx");
            config.InitialWidth = 1280;
            config.InitialHeight = 720;
        });
        if (!library.Init(nullptr, "/opt/zorva/ZORVA", "Linux test", true)) return false;
        ScaleformUI* ui = extender.GetScaleformUI();
        qml = ui ? dynamic_cast<QmlMovieView*>(ui->GetView()) : nullptr;
        return qml != nullptr;
    }

    // What the movie called, in order, by name.
    std::vector<JsonObject> External(const std::string& name) {
        std::vector<JsonObject> out;
        for (const JsonObject& entry : recorder->Entries("external")) {
            std::string entryName;
            if (entry.GetString("name", entryName) && entryName == name) out.push_back(entry);
        }
        return out;
    }
    std::vector<int> Screens() {
        std::vector<int> out;
        for (const JsonObject& entry : External("OnEnterScreen")) {
            JsonArray args;
            int id = -2;
            if (entry.GetArray("args", args)) args.GetInt(0, id);
            out.push_back(id);
        }
        return out;
    }
    int Screen() {
        const std::vector<int> screens = Screens();
        return screens.empty() ? -2 : screens.back();
    }
    bool WaitForScreen(int id, seconds limit = seconds(60)) {
        return RunUntil([&] { return Screen() == id; }, limit);
    }
    std::string Text(const std::string& name) {
        UiValue value;
        if (!qml->GetVariable(name, &value)) return "<none>";
        if (value.IsString()) return value.GetString();
        if (value.IsNumber()) return std::to_string(static_cast<long long>(value.GetNumber()));
        return "<" + std::string(UiTypeName(value.GetType())) + ">";
    }
    double Number(const std::string& name) {
        UiValue value;
        return qml->GetVariable(name, &value) && value.IsNumber() ? value.GetNumber() : -1;
    }

    // A key through the window: pressed, a frame, released, a few frames.
    void Key(SDL_Keycode key) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = key;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            event.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            SDL_PushEvent(&event);
            Frame();
        }
        for (int i = 0; i < 3; ++i) Frame();
    }
    void Keys(const std::string& path) {
        for (char letter : path) {
            switch (letter) {
            case 'U': Key(SDLK_UP); break;
            case 'D': Key(SDLK_DOWN); break;
            case 'L': Key(SDLK_LEFT); break;
            case 'R': Key(SDLK_RIGHT); break;
            case 'E': Key(SDLK_RETURN); break;
            case 'B': Key(SDLK_ESCAPE); break;
            case 'H': Key(SDLK_HOME); break;
            case 'N': Key(SDLK_END); break;
            default: break;
            }
        }
    }
    // Text as a keyboard types it: the keys' characters.
    void Type(const std::string& text) {
        for (char c : text) {
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            event.text.text[0] = c;
            event.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            SDL_PushEvent(&event);
            Frame();
        }
        Frame();
    }
    // The entry titled so, focused by arrows, then Enter.
    void Choose(const std::string& title) {
        ASSERT_TRUE(focus.Focus(title)) << focus.problem << " (screen " << Screen() << ")";
        Keys("E");
    }
    void KeepFrame(const std::string& name) {
        const std::string dir = BinaryDir() + "/frames";
        std::filesystem::create_directories(dir);
        qml->RenderFrame().save(QString::fromStdString(dir + "/walk-" + name + ".png"));
    }
    // An object id of the library, by file.
    int ObjectId(const std::string& path) {
        const CommandResult found = RunCommand(
            {"sqlite3", "-readonly", home.DatabasePath(), "SELECT id FROM objects WHERE filepath = '" + path + "';"});
        return found.exitCode == 0 ? std::atoi(found.output.c_str()) : 0;
    }
    void AddFolder(const std::string& path) {
        JsonObject folder;
        folder.SetString("path", path);
        ASSERT_TRUE(SendControllerRequest(kAddWatchFolder, &folder, nullptr));
    }

    TempDir pickerDir{"zorva-picker"};
    std::string picker;
    std::unique_ptr<MediaServerProcess> server;
    QmlMovieView* qml = nullptr;
    StageFocus focus{[this] { return qml ? qml->RootItem() : nullptr; }, [this](char key) { Keys(std::string(1, key)); }};
};

TEST_F(MovieWalk, ByKeysAloneFromSignInToLeaving) {
    // The library: an album and a film in one folder, another album in a
    // folder the user adds from the movie.
    TempDir media("zorva-walk-media");
    TempDir more("zorva-walk-more");
    for (int track = 1; track <= 2; ++track) {
        ASSERT_TRUE(MakeTone(media.Join("blue-" + std::to_string(track) + ".mp3"),
                             {"Blue Song " + std::to_string(track), "Aurora Lane", "Blue Hours", "Jazz", "", "2001", track},
                             "", 3.0));
    }
    ASSERT_TRUE(MakeTone(more.Join("night-1.mp3"), {"Owl Song", "Kettle Drum", "Night Owls", "Rock", "", "2003", 1}));
    const std::string film = media.Join("Harbour Lights (1999).mp4");
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "color=c=blue:s=160x90:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                          "yuv420p", film})
                  .exitCode,
              0);
    server = home.StartServing("server");
    ASSERT_TRUE(server);
    ASSERT_TRUE(ZServiceApiManager::Instance().Init());
    AddFolder(media.Path());
    ASSERT_TRUE(WaitUntil([&] { return ObjectId(film) > 0 && ObjectId(media.Join("blue-2.mp3")) > 0; }, seconds(90),
                          std::chrono::milliseconds(200)));
    const int filmId = ObjectId(film);

    ASSERT_TRUE(StartShipped());
    ASSERT_TRUE(WaitForScreen(0));
    KeepFrame("intro");
    // Not signed in yet: the first start screen.
    ASSERT_TRUE(WaitForScreen(10001, seconds(90)));
    Choose("Sign in");
    ASSERT_TRUE(WaitForScreen(10002));
    Type(kFlowUser);
    Keys("D");
    Type(kFlowPassword);
    KeepFrame("sign-in");
    Choose("Sign in");
    ASSERT_TRUE(WaitForScreen(10003)) << "sign-in refused";
    Choose("Choose a profile");
    ASSERT_TRUE(WaitForScreen(10006));
    // The account has no profile yet: make one (not linked to Facebook).
    online.LinkNewProfiles(false);
    ASSERT_TRUE(RunUntil([&] { return !External("OnRequestProfiles").empty(); }));
    Choose("New profile");
    ASSERT_TRUE(WaitForScreen(10004));
    Type("Living room");
    Choose("Create");
    ASSERT_TRUE(WaitForScreen(10005));
    Choose("Continue");
    ASSERT_TRUE(WaitForScreen(20000));
    KeepFrame("main-menu");

    // Social: the new profile is not linked to Facebook, so the program's box
    // comes up while the screen loads. It has the keys: Enter presses its
    // Cancel, the program goes back to the main menu, which has the keys again.
    Choose("Social");
    ASSERT_TRUE(WaitForScreen(80000));
    UiValue open;
    auto errorOpen = [&] { return qml->GetVariable("errorOpen", &open) && open.GetBool(); };
    ASSERT_TRUE(RunUntil(errorOpen));
    KeepFrame("social-not-linked");
    Keys("E");
    ASSERT_TRUE(RunUntil([&] { return !errorOpen(); }));
    EXPECT_EQ(External("OnErrorScreenButtonPressed").size(), 1u);
    ASSERT_TRUE(WaitForScreen(20000));
    UiValue focused;
    ASSERT_TRUE(RunUntil([&] { return qml->GetVariable("shown.activeFocus", &focused) && focused.GetBool(); }));

    // Music: the album, its first track playing with its title and a moving play head.
    Choose("Music");
    ASSERT_TRUE(WaitForScreen(60000));
    ASSERT_TRUE(RunUntil([&] { return Text("shown.subtitle") == "1 album"; })) << Text("shown.subtitle");
    KeepFrame("music");
    Choose("Blue Hours");
    ASSERT_TRUE(WaitForScreen(60001));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.tracks.length") == 2; }));
    KeepFrame("album");
    Choose("1.  Blue Song 1");
    ASSERT_TRUE(WaitForScreen(60003));
    ASSERT_TRUE(RunUntil([&] { return Text("shown.title") == "Blue Song 1"; }, seconds(30))) << Text("shown.title");
    ASSERT_TRUE(RunUntil([&] { return Number("player.position") > 0; }, seconds(30)));
    KeepFrame("audio-player");
    // Stop: the program stops the player and goes back to the album. The
    // buttons go after a few quiet seconds (and a key then only brings them
    // back): the wait for the play head may have taken that long.
    UiValue player;
    ASSERT_TRUE(qml->GetVariable("shown", &player));
    ASSERT_TRUE(player.Invoke("stillActive", nullptr, nullptr, 0));
    Keys("RE");
    ASSERT_TRUE(WaitForScreen(60001));
    UiValue playing;
    ASSERT_TRUE(RunUntil([&] { return qml->GetVariable("mediaPlaying", &playing) && !playing.GetBool(); }));

    // Movies: the synopsis, four stars; the server keeps them.
    Keys("H");
    Choose("Movies");
    ASSERT_TRUE(WaitForScreen(40000));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.items.length") == 1; }));
    KeepFrame("movies");
    Choose("Harbour Lights");
    ASSERT_TRUE(WaitForScreen(40001));
    EXPECT_EQ(Text("shown.title"), "Harbour Lights");
    Keys("DRRRE");
    KeepFrame("synopsis");
    ASSERT_EQ(External("OnItemRated").size(), 1u);
    const CommandResult rating = RunCommand({"sqlite3", "-readonly", home.DatabasePath(),
                                             "SELECT rating FROM object_details WHERE object_id = " + std::to_string(filmId) + ";"});
    EXPECT_EQ(std::atof(rating.output.c_str()), 4.0) << rating.output;

    // Settings > Media folders: add the second folder through the picker.
    ASSERT_TRUE(WriteFile(pickerDir.Join("answer"), more.Path() + "\n"));
    Keys("H");
    Choose("Settings");
    ASSERT_TRUE(WaitForScreen(90000));
    Choose("Media folders");
    ASSERT_TRUE(WaitForScreen(90021));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.folders.length") == 1; }));
    Keys("E");
    ASSERT_TRUE(RunUntil([&] { return Number("shown.folders.length") == 2; }, seconds(30)));
    KeepFrame("media-folders");
    ASSERT_TRUE(WaitUntil([&] { return ObjectId(more.Join("night-1.mp3")) > 0; }, seconds(90),
                          std::chrono::milliseconds(200)));
    // Its album shows in Music (the server lists it once its folders are updated).
    ASSERT_TRUE(RunUntil(
        [&] {
            Keys("H");
            Choose("Music");
            RunUntil([&] { return Text("shown.subtitle").find("album") != std::string::npos; }, seconds(10));
            return Text("shown.subtitle") == "2 albums";
        },
        seconds(120)));

    // Search finds the film by its title, typed on the keyboard.
    Keys("H");
    Choose("Search");
    ASSERT_TRUE(WaitForScreen(110000));
    Type("Harbour");
    Choose("Search");
    ASSERT_TRUE(RunUntil([&] { return Text("shown.subtitle").find("1 found") == 0; }, seconds(30)))
        << Text("shown.subtitle");
    KeepFrame("search");

    // Leaving asks first.
    Keys("HB");
    KeepFrame("leave");
    EXPECT_TRUE(External("OnCloseApp").empty());
    Keys("LE");
    EXPECT_EQ(External("OnCloseApp").size(), 1u);

    // Every screen was announced with its id, in the order walked.
    const std::vector<int> screens = Screens();
    for (int id : {0, 10001, 10002, 10003, 10006, 10004, 10005, 20000, 80000, 60000, 60001, 60003, 40000, 40001, 90000,
                   90021, 110000}) {
        EXPECT_NE(std::find(screens.begin(), screens.end(), id), screens.end()) << id;
    }
}

// Signed out, with no sound device: a track plays on (told once that there
// is no sound), what plays is saved as two playlists, and an album removed
// from the library editor takes exactly its own tracks with it.
TEST_F(MovieWalk, PlaylistsAndAnAlbumRemovedByKeysWithoutASoundDevice) {
    TempDir blue("zorva-walk-blue"), night("zorva-walk-night"), films("zorva-walk-films");
    for (int track = 1; track <= 2; ++track) {
        ASSERT_TRUE(MakeTone(blue.Join("blue-" + std::to_string(track) + ".mp3"),
                             {"Blue Song " + std::to_string(track), "Aurora Lane", "Blue Hours", "Jazz", "", "2001", track},
                             "", 60.0));
    }
    ASSERT_TRUE(MakeTone(night.Join("night-1.mp3"), {"Owl Song", "Kettle Drum", "Night Owls", "Rock", "", "2003", 1}));
    const std::string film = films.Join("Harbour Lights (1999).mp4");
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "color=c=blue:s=160x90:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                          "yuv420p", film})
                  .exitCode,
              0);
    server = home.StartServing("server");
    ASSERT_TRUE(server);
    ASSERT_TRUE(ZServiceApiManager::Instance().Init());
    for (const TempDir* folder : {&blue, &night, &films}) AddFolder(folder->Path());
    const std::vector<std::string> files = {blue.Join("blue-1.mp3"), blue.Join("blue-2.mp3"), night.Join("night-1.mp3"),
                                            film};
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& file : files)
                if (ObjectId(file) <= 0) return false;
            return true;
        },
        seconds(90), std::chrono::milliseconds(200)));
    const auto sql = [&](const std::string& query) {
        return RunCommand({"sqlite3", "-readonly", home.DatabasePath(), query}).output;
    };
    const std::string objectsBefore = sql("SELECT id, filepath FROM objects ORDER BY id;");
    const int firstTrack = ObjectId(files[0]), secondTrack = ObjectId(files[1]);
    const std::string albumTracks = std::to_string(std::min(firstTrack, secondTrack)) + "\n" +
                                    std::to_string(std::max(firstTrack, secondTrack)) + "\n";

    test::ScopedEnv noSound{"SDL_AUDIODRIVER", "none-such"};
    ASSERT_TRUE(StartShipped());
    ASSERT_TRUE(WaitForScreen(10001, seconds(90)));
    Choose("Continue without signing in");
    ASSERT_TRUE(WaitForScreen(20000));

    // Music, once both albums are listed; the first track of Blue Hours.
    ASSERT_TRUE(RunUntil(
        [&] {
            Keys("H");
            Choose("Music");
            RunUntil([&] { return Text("shown.subtitle").find("album") != std::string::npos; }, seconds(10));
            return Text("shown.subtitle") == "2 albums";
        },
        seconds(120)));
    Choose("Blue Hours");
    ASSERT_TRUE(WaitForScreen(60001));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.tracks.length") == 2; }));
    Choose("1.  Blue Song 1");
    ASSERT_TRUE(WaitForScreen(60003));
    ASSERT_TRUE(RunUntil([&] { return Text("shown.title") == "Blue Song 1"; }, seconds(30))) << Text("shown.title");
    // It plays without sound: the play head moves, the person is told why
    // there is nothing to hear, and no box blames the file.
    ASSERT_TRUE(RunUntil([&] { return Number("player.position") > 0; }, seconds(30)));
    ASSERT_TRUE(RunUntil([&] { return Text("player.notice") != ""; }, seconds(60)));
    EXPECT_EQ(Text("player.notice"), "No sound output was found: playing without sound.");
    EXPECT_TRUE(Invoked("DisplayErrorScreen").empty());
    KeepFrame("audio-player-no-sound");

    // Playlists: what plays, saved twice under two names; both are kept.
    Keys("H");
    Choose("Playlists");
    ASSERT_TRUE(WaitForScreen(60004));
    EXPECT_EQ(Text("shown.playlists.length"), "0");
    Choose("Save what is playing as a new playlist");
    ASSERT_TRUE(WaitForScreen(60041));
    KeepFrame("playlist-save");
    Type("Mix One");
    Choose("Save");
    ASSERT_TRUE(WaitForScreen(60004));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.playlists.length") == 1; }));
    Choose("Save what is playing as a new playlist");
    ASSERT_TRUE(WaitForScreen(60041));
    Type("Mix Two");
    Choose("Save");
    ASSERT_TRUE(WaitForScreen(60004));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.playlists.length") == 2; }));
    KeepFrame("playlists-two");
    const std::string stored = ReadFile(PlaylistManager::Instance().GetFolder() + "/main.zvpl");
    EXPECT_NE(stored.find("\"Mix One\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Mix Two\""), std::string::npos) << stored;

    // Stop, then Settings > Library and metadata > Edit > Music: remove Blue Hours.
    Keys("H");
    Choose("Playing");
    ASSERT_TRUE(WaitForScreen(60003));
    Keys("RE");
    ASSERT_TRUE(RunUntil([&] {
        UiValue playing;
        return qml->GetVariable("mediaPlaying", &playing) && !playing.GetBool();
    }));
    // Music > Night Owls > "Add to a playlist" > "New playlist", twice: each
    // new playlist holds the album's track alone, the saved ones stay.
    const int owlTrack = ObjectId(files[2]);
    for (const std::string name : {"Owls", "Owls Again"}) {
        Keys("HE");
        ASSERT_TRUE(WaitForScreen(60000));
        ASSERT_TRUE(RunUntil([&] { return Text("shown.subtitle") == "2 albums"; }));
        Keys("DRE");
        ASSERT_TRUE(WaitForScreen(60001));
        ASSERT_TRUE(RunUntil([&] { return Number("shown.tracks.length") == 1; }));
        Choose("Add to a playlist");
        ASSERT_TRUE(WaitForScreen(60042));
        Choose("New playlist");
        ASSERT_TRUE(WaitForScreen(60041));
        Type(name);
        Keys("DE");
        ASSERT_TRUE(WaitForScreen(60042));
    }
    JsonValue saved;
    ASSERT_TRUE(saved.LoadFromFile(PlaylistManager::Instance().GetFolder() + "/main.zvpl"));
    JsonArray lists;
    ASSERT_TRUE(JsonObject::FromValue(saved).GetArray("Playlists", lists));
    std::map<std::string, std::vector<int>> itemsByTitle;
    for (size_t i = 0; i < lists.Size(); ++i) {
        JsonObject list;
        JsonArray items;
        std::string title;
        ASSERT_TRUE(lists.GetObject(i, list));
        list.GetString("Title", title);
        list.GetArray("Items", items);
        for (size_t k = 0; k < items.Size(); ++k) {
            int id = -1;
            items.GetInt(k, id);
            itemsByTitle[title].push_back(id);
        }
    }
    EXPECT_EQ(itemsByTitle.size(), 4u);
    EXPECT_EQ(itemsByTitle["Owls"], std::vector<int>{owlTrack});
    EXPECT_EQ(itemsByTitle["Owls Again"], std::vector<int>{owlTrack});
    EXPECT_EQ(itemsByTitle["Mix One"], itemsByTitle["Mix Two"]);
    EXPECT_EQ(itemsByTitle["Mix One"].size(), 2u);

    Keys("H");
    Choose("Settings");
    ASSERT_TRUE(WaitForScreen(90000));
    Choose("Library and metadata");
    Choose("Edit the library's details");
    Choose("Music");
    ASSERT_TRUE(WaitForScreen(90231));
    ASSERT_TRUE(RunUntil([&] { return Number("shown.items.length") >= 2; }));
    int row = -1;
    for (int i = 0; i < Number("shown.items.length"); ++i)
        if (Text("shown.items." + std::to_string(i) + ".title") == "Blue Hours") row = i;
    ASSERT_GE(row, 0);
    for (int i = 0; i < row; ++i) Keys("D");
    Keys("LRRE");
    KeepFrame("library-remove-album");
    Keys("LE");
    ASSERT_TRUE(RunUntil([&] { return Text("shown.note").find("Removed Blue Hours") == 0; }, seconds(30)))
        << Text("shown.note");
    // The list, read again, no longer holds the album.
    const auto listed = [&](const std::string& title) {
        for (int i = 0; i < Number("shown.items.length"); ++i)
            if (Text("shown.items." + std::to_string(i) + ".title") == title) return true;
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return !listed("Blue Hours") && listed("Night Owls"); }, seconds(30)));
    KeepFrame("library-album-removed");

    // Exactly the album's tracks went; every other object is as it was.
    EXPECT_EQ(sql("SELECT object_id FROM user_deletions ORDER BY object_id;"), albumTracks);
    const std::string objectsAfter = sql("SELECT id, filepath FROM objects WHERE id NOT IN "
                                         "(SELECT object_id FROM user_deletions) ORDER BY id;");
    std::map<int, std::string> others;  // by id, as the query orders them
    for (const std::string& file : {files[2], files[3]}) others[ObjectId(file)] = file;
    std::string expectedOthers;
    for (const auto& other : others) expectedOthers += std::to_string(other.first) + "|" + other.second + "\n";
    EXPECT_EQ(objectsAfter, expectedOthers) << "before:\n" << objectsBefore;
    EXPECT_EQ(sql("SELECT count(*) FROM objects WHERE status = 'deleted' AND id NOT IN "
                  "(SELECT object_id FROM user_deletions);"),
              "0\n");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
