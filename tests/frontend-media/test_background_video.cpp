// The background video behind the UI, drawn offscreen: its frames change as
// it plays, the picture stands in while the user has the video off, switching
// it on again starts from the beginning, a minimised window decodes nothing,
// a pause of the player is answered by a seek to the start, and a file that
// cannot be opened is reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "frontend/media/BGVideoPlayer.h"
#include "frontend/player/MediaPlayer.h"
#include "frontend/render/Renderer.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "frontend-media/MediaTestSupport.h"

namespace ZORVA {
namespace {

using namespace std::chrono_literals;
using test::Colour;

class BackgroundVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen.ok);
        context.config = &config;
        // Red for the first 1.5 s, then green; the picture is blue.
        ASSERT_TRUE(test::MakeColourVideo(video, {"red", "lime"}, 1.5));
        ASSERT_TRUE(test::MakePictureWith({"-size", "16x9", "xc:blue"}, picture));
    }
    void TearDown() override { background.Shutdown(); }

    Colour Centre() const { return screen.ColourAt(screen.width / 2, screen.height / 2); }
    void Frame() {
        screen.Frame([this](uint64_t now) { background.Update(now, 16); });
    }
    // Draws frames until the centre shows `colour`; the colours seen on the way in `seen`.
    bool DrawUntil(Colour colour, std::chrono::milliseconds limit, std::vector<Colour>* seen = nullptr) {
        return test::WaitUntil(
            [&] {
                Frame();
                if (seen && (seen->empty() || seen->back() != Centre())) seen->push_back(Centre());
                return Centre() == colour;
            },
            limit, 10ms);
    }

    test::TempAppData appData;
    std::string video = appData.Join("background.mp4");
    std::string picture = appData.Join("background.png");
    ApplicationConfig config;
    test::OffscreenRenderer screen{config, 320, 180};
    test::MediaContext context;
    test::LogCapture log;
    BGVideoPlayer background;
};

TEST_F(BackgroundVideoTest, NothingShowsUntilShown) {
    ASSERT_TRUE(background.Init(video, picture, true));
    Frame();
    EXPECT_EQ(Centre(), Colour::Black);
    EXPECT_EQ(background.GetMediaState(), MediaPlayer::MediaNoMediaOpened);
    background.Show(false);
    Frame();
    EXPECT_EQ(Centre(), Colour::Black);
}

TEST_F(BackgroundVideoTest, VideoPlaysThePictureStandsInAndSwitchingBackStartsOver) {
    ASSERT_TRUE(background.Init(video, picture, true));
    background.Show(true);
    ASSERT_TRUE(DrawUntil(Colour::Red, test::kPlayerLimit)) << test::Name(Centre());
    ASSERT_NE(background.GetSurface(), nullptr);
    EXPECT_FALSE(background.GetPicture()->IsVisible());
    // The frames change as the video plays.
    ASSERT_TRUE(DrawUntil(Colour::Green, test::kPlayerLimit)) << test::Name(Centre());

    background.SetShowVideo(false);
    Frame();
    EXPECT_EQ(Centre(), Colour::Blue);
    EXPECT_EQ(background.GetSurface(), nullptr);
    EXPECT_EQ(background.GetMediaState(), MediaPlayer::MediaNoMediaOpened);

    // On again: the file is opened anew and plays from its start.
    background.SetShowVideo(true);
    std::vector<Colour> seen;
    ASSERT_TRUE(DrawUntil(Colour::Red, test::kPlayerLimit, &seen)) << test::Name(Centre());
    for (Colour c : seen) EXPECT_NE(c, Colour::Green) << "the old medium's last frame came back";

    background.Show(false);
    Frame();
    EXPECT_EQ(Centre(), Colour::Black);
    EXPECT_EQ(background.GetSurface(), nullptr);
}

TEST_F(BackgroundVideoTest, HiddenWindowDecodesNothingAndShownAgainTheVideoPlays) {
    ASSERT_TRUE(background.Init(video, picture, true));
    background.Show(true);
    ASSERT_TRUE(DrawUntil(Colour::Red, test::kPlayerLimit)) << test::Name(Centre());
    ASSERT_TRUE(background.IsVideoOpen());

    // Minimised: the medium is closed, so the player decodes nothing.
    background.SetWindowShown(false);
    EXPECT_FALSE(background.IsVideoOpen());
    EXPECT_EQ(background.GetMediaState(), MediaPlayer::MediaNoMediaOpened);
    EXPECT_EQ(background.GetSurface(), nullptr);
    // A screen that asks for the background meanwhile opens nothing either.
    background.Show(true);
    EXPECT_FALSE(background.IsVideoOpen());

    // Shown again: the video opens and plays.
    background.SetWindowShown(true);
    EXPECT_TRUE(background.IsVideoOpen());
    ASSERT_TRUE(DrawUntil(Colour::Red, test::kPlayerLimit)) << test::Name(Centre());
}

TEST_F(BackgroundVideoTest, PausedPlayerIsSentBackToTheStart) {
    // Red for 1.5 s, then green for 30 s: red again before the green has
    // played out can only come from the seek, however slowly frames come.
    const std::string longGreen = appData.Join("long-green.mp4");
    std::vector<std::string> colours{"red"};
    colours.insert(colours.end(), 20, "lime");
    ASSERT_TRUE(test::MakeColourVideo(longGreen, colours, 1.5));
    ASSERT_TRUE(background.Init(longGreen, picture, true));
    background.Show(true);
    ASSERT_TRUE(DrawUntil(Colour::Green, test::kPlayerLimit)) << test::Name(Centre());
    // The library reports a pause; the answer (a seek to 0) is made on the
    // next update, not inside the callback.
    background.OnMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StatePaused);
    background.OnMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StatePlaying);
    ASSERT_TRUE(DrawUntil(Colour::Red, test::kPlayerLimit)) << test::Name(Centre());
}

TEST_F(BackgroundVideoTest, MissingFileIsReportedOncePerOpen) {
    ASSERT_TRUE(background.Init(appData.Join("no-such-video.mp4"), picture, true));
    background.Show(true);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            Frame();
            return background.GetMediaState() == MediaPlayer::MediaNotFound;
        },
        test::kPlayerLimit, 10ms));
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(log.Count("Unable to play background video, error 1"), 1);
    EXPECT_EQ(background.GetSurface(), nullptr);
    EXPECT_EQ(Centre(), Colour::Black);

    // The picture instead, then another try: one more line.
    background.SetShowVideo(false);
    Frame();
    EXPECT_EQ(Centre(), Colour::Blue);
    background.SetShowVideo(true);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            Frame();
            return log.Count("Unable to play background video, error 1") == 2;
        },
        test::kPlayerLimit, 10ms));
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(log.Count("Unable to play background video, error 1"), 2);
}

TEST_F(BackgroundVideoTest, MissingPictureFailsInit) {
    EXPECT_FALSE(background.Init(video, appData.Join("no-such-picture.png"), true));
}

}  // namespace
}  // namespace ZORVA
