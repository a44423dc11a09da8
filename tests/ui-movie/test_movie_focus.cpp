// The shipped movie keeps the person's place: Back returns the focus to the
// element they left (a main-menu tile, a settings row, a grid's poster, an
// entry of the artists' list), and the main menu's tiles keep their places
// while music plays (what is playing is the last tile, reached with End).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

constexpr unsigned kEnd = 0x23;  // the End key's code

class MovieFocus : public ::testing::Test {
protected:
    void SetUp() override {
        movie.library = SmallLibrary;
        movie.signedIn = true;
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_EQ(movie.Screen(), 20000);
    }
    void TearDown() override {
        if (!HasFailure()) return;
        for (int id : movie.Screens()) std::cout << "screen: " << id << "\n";
        for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
    }
    // Keys, each followed by frames until the screen's lists have arrived.
    void Walk(const std::string& path) {
        movie.Keys(path);
        movie.Settle();
    }
    // The screen on show: its id and title.
    std::string Where() { return std::to_string(movie.Screen()) + " " + movie.Text("shown.title"); }
    void SetPlaying(bool playing) {
        ASSERT_TRUE(movie.Invoke(movie.Variable("model"), "SetMediaPlaying", {UiValue::Bool(playing)}));
        movie.Settle();
    }

    MovieDriver movie;
};

struct FocusCase {
    const char* label;
    const char* to;  // from the main menu to the element
    int screen;      // the screen the element is on
};

class MovieFocusMemory : public MovieFocus, public ::testing::WithParamInterface<FocusCase> {};

// Enter on the element opens a screen; Back and Enter again open the same one.
TEST_P(MovieFocusMemory, BackReturnsToTheElementLeft) {
    Walk(GetParam().to);
    ASSERT_EQ(movie.Screen(), GetParam().screen);
    const std::string left = Where();
    Walk("E");
    const std::string opened = Where();
    ASSERT_NE(opened, left) << "Enter opened nothing";
    Walk("B");
    ASSERT_EQ(movie.Screen(), GetParam().screen);
    Walk("E");
    EXPECT_EQ(Where(), opened);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MovieFocusMemory,
    ::testing::Values(FocusCase{"MainMenuTile", "R R R R", 20000},          // Playlists
                      FocusCase{"SettingsRow", "R R R R R R R E D D", 90000},  // Library and metadata
                      FocusCase{"GridPoster", "R E R", 40000},                 // the second film
                      FocusCase{"ArtistsList", "E R D D", 60000}),             // the second artist
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.label); });

TEST_F(MovieFocus, TheMainMenuKeepsItsOrderWhileMusicPlays) {
    SetPlaying(true);
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "Music");
    movie.Frame("main-menu-playing");
    Walk("R R R R");
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "Playlists");
    Walk("E");
    EXPECT_EQ(movie.Screen(), 60004);
    // What is playing: the last tile, after every other.
    Walk("H R R R R R R R R R");
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "Playing");
    Walk("E");
    EXPECT_EQ(movie.Screen(), 60003);
}

TEST_F(MovieFocus, EndReachesWhatIsPlayingAndTheFocusStaysWhenPlayingStops) {
    Walk("R R");
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "TV") << "before";
    SetPlaying(true);
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "TV");
    movie.Key(kEnd);
    movie.Settle();
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "Playing");
    Walk("E");
    EXPECT_EQ(movie.Screen(), 60003);
    Walk("H R R");
    SetPlaying(false);
    EXPECT_EQ(movie.Text("shown.focusedTitle"), "TV");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
