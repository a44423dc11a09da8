// What the movie calls things: a TV episode known only by its file name is
// named by its place in the series ("Season 2 · Episode 1", with the
// episode's title where the release name carries one) in the episode list,
// the search results, the synopsis and the player; any other title stays as
// it is; an artist's page counts the albums it shows.
#include <gtest/gtest.h>

#include <QFile>
#include <QJSEngine>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "frontend/kit/QmlRuntime.h"
#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

// Tests naming at two depths. The table test loads Model.js into a bare JavaScript engine and
// calls titleOf once for each JSON item, so no screen is involved. The MovieLabels tests start the
// whole movie with Library as its source of items, walk it by entry titles and compare what the
// screens then hold. The helpers at the top only wrap strings and numbers as UiValue, to keep the
// item tables short.
UiValue S(const std::string& text) { return UiValue::String(text); }
UiValue N(double number) { return UiValue::Number(number); }

// ---- the names, from the movie's own script -------------------------------------------
struct NameCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores, or GoogleTest rejects the suite.
    const char* label;
    const char* item;  // the MediaFile's members, as JSON
    const char* shown;
};

// Each row pairs an item with the exact title expected. With both numbers at -1 the place has to
// come from the name: "harbour_lights_1x04_pilot_hdtv_xvid-lol" gives season 1, episode 4 and the
// leftover word "pilot". With no place in the name, as in "episode_file", the numbers 3 and 7
// supply it. The last rows guard the other direction: series, films and tracks keep their titles
// even where these look like release names.
const NameCase kNames[] = {
    {"SceneRelease", R"({"type": "TV Shows", "title": "Harbour.Lights.S02E01.720p.HDTV.x264-GROUP", "numSeason": 2, "numEpisode": 1})",
     "Season 2 · Episode 1"},
    {"SceneReleaseWithEpisodeTitle",
     R"({"type": "TV Shows", "title": "Harbour.Lights.S02E03.The.Long.Night.1080p.WEB-DL.DD5.1.H.264-NTb", "numSeason": 2, "numEpisode": 3})",
     "Season 2 · Episode 3 · The Long Night"},
    {"PlaceOnlyInTheName", R"({"type": "TV Shows", "title": "harbour.lights.s10e112.hdtv", "numSeason": -1, "numEpisode": -1})",
     "Season 10 · Episode 112"},
    {"SeasonByEpisode", R"({"type": "TV Shows", "title": "harbour_lights_1x04_pilot_hdtv_xvid-lol", "numSeason": -1, "numEpisode": -1})",
     "Season 1 · Episode 4 · pilot"},
    {"TheFileNameWithItsExtension",
     R"({"type": "TV Shows", "title": "Harbour.Lights.S01E01.mkv", "numSeason": 1, "numEpisode": 1, "filePath": "/tv/Harbour.Lights.S01E01.mkv"})",
     "Season 1 · Episode 1"},
    {"TheFileNameWithoutAPlace",
     R"({"type": "TV Shows", "title": "episode_file", "numSeason": 3, "numEpisode": 7, "filePath": "/tv/episode_file.avi"})",
     "Season 3 · Episode 7"},
    {"NoTitleAtAll", R"({"type": "TV Shows", "title": "Unknown", "numSeason": 2, "numEpisode": 5})", "Season 2 · Episode 5"},
    {"SpecialsAreSeasonZero", R"({"type": "TV Shows", "title": "Harbour.Lights.S00E02.720p", "numSeason": 0, "numEpisode": 2})",
     "Season 0 · Episode 2"},
    {"ARealEpisodeTitleStays",
     R"({"type": "TV Shows", "title": "Pilot", "numSeason": 1, "numEpisode": 1, "filePath": "/tv/Harbour.Lights.S01E01.mkv"})", "Pilot"},
    {"ATitleWithDotsAndSpacesStays", R"({"type": "TV Shows", "title": "Mr. Smith Goes to Town", "numSeason": 1, "numEpisode": 2})",
     "Mr. Smith Goes to Town"},
    {"NothingKnownKeepsTheFileName", R"({"type": "TV Shows", "title": "harbour_lights_pilot", "numSeason": -1, "numEpisode": -1})",
     "harbour_lights_pilot"},
    {"ASeriesKeepsItsTitle", R"({"type": "TV Shows", "recordType": "Season", "title": "Harbour.Lights"})", "Harbour.Lights"},
    {"AFilmKeepsItsTitle", R"({"type": "Movies", "title": "A.Film.2010.1080p.mkv"})", "A.Film.2010.1080p.mkv"},
    {"ATrackKeepsItsTitle", R"({"type": "Music", "title": "S01E01"})", "S01E01"},
};

class EpisodeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EpisodeNames, AsTheScreensShowThem) {
    QFile file(QString::fromStdString(SourceDir() + "/data/ui/js/Model.js"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A QML library script: without its pragma it is plain JavaScript.
    const QString script = QString::fromUtf8(file.readAll()).remove(QRegularExpression("^\\.pragma library$",
                                                                                       QRegularExpression::MultilineOption));
    // The engine runs inside the process's one Qt application, as the movie does.
    ASSERT_TRUE(QmlRuntime::Ensure());
    // A new engine for each row, so nothing one evaluation leaves in the global object can reach
    // the next.
    QJSEngine engine;
    // Running the script puts its top-level functions on the engine's global object, which is
    // where titleOf is looked up below. The second argument is only the file name used in error
    // messages.
    const QJSValue loaded = engine.evaluate(script, "Model.js");
    ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    // The parentheses make the JSON an expression. Without them the leading brace would open a
    // block statement and the row would fail to parse.
    const QJSValue item = engine.evaluate(QString("(") + QString::fromUtf8(GetParam().item) + ")");
    ASSERT_FALSE(item.isError());
    // The second argument stands out if it ever comes back, since no row expects "Untitled". If
    // the script had no titleOf, the call would yield undefined rather than an error, and the
    // comparison of the text would fail instead.
    const QJSValue shown = engine.globalObject().property("titleOf").call({item, QJSValue("Untitled")});
    ASSERT_FALSE(shown.isError()) << shown.toString().toStdString();
    EXPECT_EQ(shown.toString().toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, EpisodeNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// ---- the names on the screens ---------------------------------------------------------
const std::string kFile = "Harbour.Lights.S02E01.720p.HDTV.x264-GROUP";

// Answers a request by its mediaType. TV Shows with neither a parentId string nor a filter object
// gives the one series; with either of them it gives both episodes, whatever the parent or filter
// says, so a season's list and a search draw on the same two. A request without a type, or of
// another type, gets an empty list.
std::vector<StandInItem> Library(const UiValue& request) {
    UiValue type, parent;
    request.GetMember("mediaType", &type);
    request.GetMember("parentId", &parent);
    std::vector<StandInItem> items;
    if (!type.IsString()) return items;
    if (type.GetString() == "TV Shows") {
        if (!parent.IsString()) {
            UiValue filter;
            if (!request.GetMember("filter", &filter) || !filter.IsObject()) {
                items.push_back({"TV Shows", 700, "Harbour Lights", {{"recordType", S("Season")}}, {}});
                return items;
            }
        }
        // The title is the bare release name, so the screens have to build a name from the season
        // and episode. The next item has a title of its own, which must survive.
        items.push_back({"TV Shows", 801, kFile,
                         {{"recordType", S("")}, {"numSeason", N(2)}, {"numEpisode", N(1)}, {"parentTitle", S("Harbour Lights")},
                          {"filePath", S("/srv/tv/" + kFile + ".mkv")}},
                         {}});
        items.push_back({"TV Shows", 802, "The Long Night",
                         {{"recordType", S("")}, {"numSeason", N(2)}, {"numEpisode", N(2)}, {"parentTitle", S("Harbour Lights")},
                          {"filePath", S("/srv/tv/Harbour.Lights.S02E02.mkv")}},
                         {}});
    } else if (type.GetString() == "Music" && !parent.IsString()) {
        // Five albums by two artists: Aurora Lane has two and Kettle Drum three. The artist test
        // depends on these counts, and on "Green Days" and "Night Owls" belonging to different
        // artists.
        const char* albums[][2] = {{"Blue Hours", "Aurora Lane"}, {"Night Owls", "Kettle Drum"}, {"Green Days", "Aurora Lane"},
                                   {"Red Skies", "Kettle Drum"}, {"White Nights", "Kettle Drum"}};
        int id = 101;
        for (const auto& album : albums)
            items.push_back({"Music", id++, album[0], {{"recordType", S("Album")}, {"artist", S(album[1])}}, {}});
    }
    return items;
}

class MovieLabels : public ::testing::Test {
protected:
    // The library and the sign-in are set before Start, so the movie meets them from its first
    // request. A fatal failure here keeps the test body from running.
    void SetUp() override {
        movie.library = Library;
        movie.signedIn = true;
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_TRUE(movie.WaitForScreen(20000));
    }
    // A failed ASSERT leaves only this helper, not the test that called it. That is why the tests
    // check the screen number after a run of choices.
    void Choose(const std::string& title) {
        ASSERT_TRUE(movie.Choose(title)) << movie.focusProblem << " (screen " << movie.Screen() << ")";
        movie.Settle();
    }
    MovieDriver movie;
};

TEST_F(MovieLabels, AnEpisodeKnownByItsFileIsNamedByItsPlaceWhereverItShows) {
    Choose("TV");
    Choose("Harbour Lights");
    Choose("Season 02");
    ASSERT_EQ(movie.Screen(), 30002);
    EXPECT_NE(movie.FindText("Season 2 · Episode 1"), nullptr);
    EXPECT_NE(movie.FindText("2.  The Long Night"), nullptr);
    // The second episode is listed as "2.  The Long Night", so an unnamed first one would read "1.
    // " and its file name. This looks for exactly that form.
    EXPECT_EQ(movie.FindText("1.  " + kFile), nullptr);
    movie.Frame("labels-episodes");
    Choose("Season 2 · Episode 1");
    ASSERT_EQ(movie.Screen(), 40001);
    EXPECT_EQ(movie.Text("shown.title"), "Season 2 · Episode 1");
    // The player's title.
    Choose("▶  Play");
    ASSERT_EQ(movie.Screen(), 70000);
    EXPECT_EQ(movie.Text("shown.title"), "Season 2 · Episode 1");
    // Search results.
    movie.Keys("H");
    // The first "Search" is chosen after H has left the player; the one after the typing is the
    // Search screen's own entry, which starts the search.
    Choose("Search");
    ASSERT_EQ(movie.Screen(), 110000);
    movie.Type("harbour");
    Choose("Search");
    // Results come later than the key press. Without this wait the absence of the file name below
    // could pass on a page still empty.
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle").find(" found") != std::string::npos; }));
    EXPECT_TRUE(movie.Focus("Season 2 · Episode 1")) << movie.focusProblem;
    EXPECT_EQ(movie.FindText(kFile), nullptr);
    movie.Frame("labels-search");
}

TEST_F(MovieLabels, AnArtistsPageCountsTheAlbumsItShows) {
    Choose("Music");
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle") == "5 albums"; })) << movie.Text("shown.subtitle");
    Choose("Artists");
    Choose("Aurora Lane");
    ASSERT_EQ(movie.Screen(), 60000);
    // The artist's page has the same screen number, 60000, as the album list, so the number cannot
    // tell when the page is ready. The length of the shown list can: it drops from 5 to 2.
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.shown.length").GetNumber() == 2; }));
    EXPECT_EQ(movie.Text("shown.subtitle"), "Aurora Lane  ·  2 albums");
    EXPECT_NE(movie.FindText("Green Days"), nullptr);
    EXPECT_EQ(movie.FindText("Night Owls"), nullptr);
    movie.Frame("labels-artist");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
