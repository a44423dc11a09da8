// The main object's media parts, end to end with the real media server: the
// second stage starts the playlists, the UI's media player (with its console
// command) and the background video, which the intro screen shows and the
// system settings switch between video and picture; a background that
// cannot start stops the second stage on the error screen; a video from the
// library takes the background's place while it plays; the screen saver
// switch reaches the application.
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "FileSystem.h"
#include "frontend-app/FrontEndFlow.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/media/BGVideoPlayer.h"
#include "frontend/media/MediaPlayerSF.h"
#include "frontend/player/MediaPlayer.h"

namespace ZORVA {
namespace test {
namespace {

class FrontEndMedia : public FrontEndFlow {
protected:
    void TearDown() override {
        library.Shutdown();
        if (server) home.StopServing(*server);
        server.reset();
        FrontEndFlow::TearDown();
    }
    void StartServer() {
        server = home.StartServing("server");
        ASSERT_TRUE(server);
    }
    std::unique_ptr<MediaServerProcess> server;
};

TEST_F(FrontEndMedia, SecondStageStartsThePlayerAndTheBackgroundVideo) {
    StartServer();
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    EXPECT_FALSE(Logged("Initialization stage 2 of ZORVA failed."));
    EXPECT_TRUE(IsValidDirectory(PlaylistManager::Instance().GetFolder()));

    // Leaving the intro screen shows the background video behind the movie.
    BGVideoPlayer* background = extender.GetBGVideoPlayer();
    ASSERT_NE(background, nullptr);
    EXPECT_FALSE(background->IsShown());
    Post(Event_OnScreenChanged(20000));
    EXPECT_TRUE(background->IsShown());
    ASSERT_TRUE(RunUntil([&] { return background->GetPlayingState() == MediaPlayer::StatePlaying; },
                         std::chrono::seconds(30)));
    ASSERT_NE(background->GetSurface(), nullptr);

    // The settings switch it to the picture and back, saved each time.
    extender.ToggleBGVideo();
    EXPECT_EQ(background->GetSurface(), nullptr);
    EXPECT_TRUE(background->GetPicture()->IsVisible());
    EXPECT_FALSE(SavedConfig().ShowBGVideo);
    extender.ToggleBGVideo();
    EXPECT_TRUE(SavedConfig().ShowBGVideo);
    ASSERT_TRUE(RunUntil([&] { return background->GetSurface() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_FALSE(background->GetPicture()->IsVisible());

    // The media player and its console command through the main object's processor.
    auto* player = dynamic_cast<MediaPlayerSF*>(extender.GetMediaPlayer());
    ASSERT_NE(player, nullptr);
    player->GetPlayer()->SetVolume(98);
    EXPECT_TRUE(extender.GetCommandProcessor()->Execute("MediaPlayer(\"VOLUMEUP\")"));
    EXPECT_EQ(player->GetPlayer()->GetVolume(), 100);
    EXPECT_EQ(extender.GetConfig().Volume, 100);

    // A video from the library takes the background's place and holds the
    // screen saver off while it plays; hiding the player screen after its
    // end brings the background back.
    TempDir media("zorva-flow-media");
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "color=c=blue:s=160x90:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                          "yuv420p", media.Join("blue.mp4")})
                  .exitCode,
              0);
    JsonObject folder;
    folder.SetString("path", media.Path());
    ASSERT_TRUE(SendControllerRequest(kAddWatchFolder, &folder, nullptr));
    int id = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const CommandResult found = RunCommand({"sqlite3", "-readonly", home.DatabasePath(),
                                                    "SELECT id FROM objects WHERE filepath = '" +
                                                        media.Join("blue.mp4") + "';"});
            id = found.exitCode == 0 ? std::atoi(found.output.c_str()) : 0;
            return id > 0;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)));
    UiValue uiPlayer;
    ASSERT_TRUE(view->GetVariable("mediaPlayer", &uiPlayer));
    player->SetUIObject(uiPlayer);
    player->OnShow();
    ASSERT_TRUE(player->PlayList({id}, id));
    ASSERT_TRUE(RunUntil([&] { return player->GetSurface() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_FALSE(background->IsShown());
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    ASSERT_TRUE(RunUntil([&] { return !Invoked("goBackScreen").empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(player->GetSurface(), nullptr);
    player->OnHide();
    EXPECT_TRUE(background->IsShown());

    // The screen saver switch goes to the application.
    extender.EnableScreensaver(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    extender.EnableScreensaver(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(FrontEndMedia, BackgroundThatCannotStartEndsTheSecondStageOnTheErrorScreen) {
    StartServer();
    WriteFrontEndConfig([&](ApplicationConfig& config) { config.BGImage = home.Home() + "/no-such-picture.png"; });
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntil([&] { return Logged("Failed to create media player for background video!"); }));
    bool shown = false;
    for (const JsonObject& entry : Invoked("DisplayErrorScreen")) {
        JsonArray args;
        std::string text;
        if (entry.GetArray("args", args) && args.GetString(0, text) && text == "Cannot initialize Background") {
            shown = true;
        }
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(extender.GetBGVideoPlayer()->GetPicture(), nullptr);
    // The parts made before it are still there and go at shutdown.
    EXPECT_NE(extender.GetMediaPlayer(), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
