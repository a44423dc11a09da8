// The main object's media parts, end to end with the real media server: the
// second stage starts the playlists, the UI's media player (with its console
// command) and the background video, which the intro screen shows and the
// system settings switch between video and picture; a background that
// cannot start stops the second stage on the error screen; the screen saver
// switch reaches the application.
#include <SDL2/SDL.h>

#include <chrono>
#include <string>

#include "FileSystem.h"
#include "frontend-app/FrontEndFlow.h"
#include "frontend/bridge/PlaylistManager.h"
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
