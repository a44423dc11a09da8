// The shipped movie by keys where a person moves far or gets stuck: page
// keys in long lists and grids (also while a list of 22,000 tracks is still
// arriving, with the "more arriving" line kept off the rows), the on-screen
// keyboard walked by rows and columns, "Add to a playlist" with no playlist
// yet, and the Search screen's instruction. Frames of the changed screens are
// kept in build/<tree>/frames/.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

constexpr unsigned kControl = KitEvent::CtrlPressed;
constexpr unsigned kHome = 0x24;

class MovieKeys : public ::testing::Test {
protected:
    void SetUp() override { movie.library = SmallLibrary; }
    void TearDown() override {
        if (HasFailure()) {
            for (const MovieCall& call : movie.calls) std::cout << "call: " << call.name << "\n";
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    void StartAtMainMenu() {
        movie.signedIn = true;
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_EQ(movie.Screen(), 20000);
    }
    // Keys (U D L R E B K H P N Z), ":text" typed.
    void Walk(const std::string& path) {
        std::istringstream tokens(path);
        std::string token;
        while (tokens >> token) {
            if (token[0] == ':') movie.Type(token.substr(1));
            else movie.Keys(token);
        }
    }
    // The list, grid or keyboard that has the keys: the focus may sit on its
    // current entry.
    QQuickItem* Focused() const {
        QQuickItem* root = movie.Qml()->RootItem();
        QQuickItem* item = root && root->window() ? root->window()->activeFocusItem() : nullptr;
        while (item && !item->property("currentIndex").isValid()) item = item->parentItem();
        return item;
    }
    int CurrentIndex() const {
        QQuickItem* focused = Focused();
        return focused ? focused->property("currentIndex").toInt() : -2;
    }
    int Count() const {
        QQuickItem* focused = Focused();
        return focused ? focused->property("count").toInt() : -2;
    }
    static QRectF SceneRect(const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // The focused list's current entry lies inside the list's box.
    ::testing::AssertionResult CurrentEntryShown() const {
        QQuickItem* list = Focused();
        if (!list) return ::testing::AssertionFailure() << "no list has the keys";
        auto* entry = list->property("currentItem").value<QQuickItem*>();
        if (!entry) return ::testing::AssertionFailure() << "no current entry";
        const QRectF box = SceneRect(list), shown = SceneRect(entry);
        if (box.adjusted(-1, -1, 1, 1).contains(shown)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "entry at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                             << shown.height() << " outside the list at " << box.x() << "," << box.y()
                                             << " " << box.width() << "x" << box.height();
    }
    // Every visible text item under `item` whose text holds `part`.
    static void TextsHolding(QQuickItem* item, const QString& part, std::vector<QQuickItem*>& out) {
        if (!item || !item->isVisible()) return;
        const QVariant text = item->property("text");
        if (text.isValid() && text.toString().contains(part) && item->inherits("QQuickText")) out.push_back(item);
        for (QQuickItem* child : item->childItems()) TextsHolding(child, part, out);
    }

    MovieDriver movie;
};

// ---- page keys in a list of 22,000 tracks while it arrives ------------------------

constexpr int kTracks = 22000;
constexpr int kFirstPage = 500;
constexpr int kPage = 3000;

// "All tracks" delivered as the program delivers a big folder: a first page,
// then pages appended to the same collection; here each page comes when the
// test sends it, so keys can be pressed while rows are still arriving.
class ArrivingTracks : public MovieKeys {
protected:
    void SetUp() override {
        MovieKeys::SetUp();
        movie.answers["GetMedia"] = [this](const std::vector<UiValue>& args) {
            movie.Return(UiValue::Bool(true));
            UiValue callback = args[0], request = args[1], parent;
            request.GetMember("parentId", &parent);
            if (!parent.IsString() || parent.GetString() != "4") {
                movie.Later([this, callback, request]() mutable {
                    movie.Invoke(callback, "addMediaFromZService", {movie.Collection(SmallLibrary(request))});
                });
                return;
            }
            tracks = movie.Make("com.zorva.model.MediaCollection");
            tracksCallback = callback;
            Append(kFirstPage);
            tracks.SetMember("complete", UiValue::Bool(false));
            movie.Later([this] { movie.Invoke(tracksCallback, "addMediaFromZService", {tracks}); });
        };
    }
    void Append(int rows) {
        for (int i = 0; i < rows && sent < kTracks; ++i, ++sent) {
            tracks.PushBack(movie.File({"Music", 100000 + sent, "Track number " + std::to_string(sent + 1),
                                        {{"artist", UiValue::String("Artist " + std::to_string(sent % 97))}}, {}}));
        }
    }
    // One more page, as the program's next frame would send it.
    void NextPage() {
        const int from = sent;
        Append(kPage);
        if (sent == kTracks) tracks.SetMember("complete", UiValue::Bool(true));
        movie.Invoke(tracksCallback, "updateMediaFromZService", {tracks, UiValue::Number(from)});
        movie.Settle(2);
    }
    void AllPages() {
        while (sent < kTracks) NextPage();
    }
    // Main menu, Music, "All tracks", down into the list.
    void OpenAllTracks() {
        StartAtMainMenu();
        Walk("E R R R D");
        ASSERT_EQ(movie.Screen(), 60000);
        ASSERT_TRUE(movie.WaitFor([&] { return Count() == kFirstPage; })) << Count();
        ASSERT_EQ(CurrentIndex(), 0);
        ASSERT_TRUE(movie.Variable("shown.growing").GetBool());
    }

    UiValue tracks, tracksCallback;
    int sent = 0;
};

struct PagingCase {
    const char* name;
    const char* keys;   // pressed after the first page and one more arrived
    int index;          // then; -1: the last row present
    int finalIndex;     // once every row has arrived; -1: the very last row
};

class TrackPaging : public ArrivingTracks, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(TrackPaging, PageKeysMoveAScreenfulAndEndReachesTheEndWhileRowsArrive) {
    const PagingCase& c = GetParam();
    OpenAllTracks();
    NextPage();
    const int present = Count();
    ASSERT_EQ(present, kFirstPage + kPage);
    ASSERT_TRUE(movie.Variable("shown.growing").GetBool());
    Walk(c.keys);
    EXPECT_EQ(CurrentIndex(), c.index < 0 ? present - 1 : c.index);
    movie.Settle();
    EXPECT_TRUE(CurrentEntryShown());
    AllPages();
    ASSERT_EQ(Count(), kTracks);
    EXPECT_FALSE(movie.Variable("shown.growing").GetBool());
    EXPECT_EQ(CurrentIndex(), c.finalIndex < 0 ? kTracks - 1 : c.finalIndex);
    movie.Settle();
    EXPECT_TRUE(CurrentEntryShown());
}

// The track list shows 8 rows (500 high, 60 a row): a screenful is 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackPaging,
    ::testing::Values(PagingCase{"PageDown", "N", 8, 8}, PagingCase{"PageDownTwice", "N N", 16, 16},
                      PagingCase{"PageDownThenUp", "N N N P", 16, 16}, PagingCase{"PageUpAtTheTop", "P", 0, 0},
                      PagingCase{"EndFollowsTheArrivingRows", "Z", -1, -1},
                      PagingCase{"UpAfterEndStaysPut", "Z U", kFirstPage + kPage - 2, kFirstPage + kPage - 2},
                      PagingCase{"PageUpFromTheEnd", "Z P", kFirstPage + kPage - 9, kFirstPage + kPage - 9}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

TEST_F(ArrivingTracks, ControlHomeGoesToTheTopAndHomeAloneStillLeadsToTheMainMenu) {
    OpenAllTracks();
    Walk("N N N");
    ASSERT_EQ(CurrentIndex(), 24);
    movie.Key(kHome, kControl);
    EXPECT_EQ(movie.Screen(), 60000);
    EXPECT_EQ(CurrentIndex(), 0);
    Walk("H");
    EXPECT_EQ(movie.Screen(), 20000);
}

TEST_F(ArrivingTracks, TheMoreArrivingLineStaysOffTheRows) {
    OpenAllTracks();
    NextPage();
    movie.Settle();
    const std::string subtitle = movie.Text("shown.subtitle");
    EXPECT_EQ(subtitle, std::to_string(kFirstPage + kPage) + " tracks so far, more arriving…");
    QQuickItem* list = Focused();
    ASSERT_NE(list, nullptr);
    std::vector<QQuickItem*> lines;
    TextsHolding(movie.Qml()->RootItem(), "more arriving", lines);
    ASSERT_FALSE(lines.empty());
    for (QQuickItem* line : lines) {
        EXPECT_FALSE(SceneRect(line).intersects(SceneRect(list)))
            << line->property("text").toString().toStdString() << " lies over the rows";
    }
    movie.Frame("music-tracks-arriving");
    AllPages();
    movie.Settle();
    EXPECT_EQ(movie.Text("shown.subtitle"), std::to_string(kTracks) + " tracks");
    lines.clear();
    TextsHolding(movie.Qml()->RootItem(), "more arriving", lines);
    EXPECT_TRUE(lines.empty());
}

// ---- page keys in a grid -----------------------------------------------------

TEST_F(MovieKeys, GridPagesByScreenfulsAndKeepsTheColumn) {
    movie.library = [](const UiValue& request) {
        UiValue type;
        request.GetMember("mediaType", &type);
        std::vector<StandInItem> items;
        if (!type.IsString() || type.GetString() != "Movies") return items;
        for (int i = 0; i < 60; ++i) items.push_back({"Movies", 5000 + i, "Film " + std::to_string(i + 1), {}, {}});
        return items;
    };
    StartAtMainMenu();
    Walk("R E");
    ASSERT_EQ(movie.Screen(), 40000);
    ASSERT_TRUE(movie.WaitFor([&] { return Count() == 60; })) << Count();
    QQuickItem* grid = Focused();
    ASSERT_NE(grid, nullptr);
    const int columns = static_cast<int>(grid->width() / grid->property("cellWidth").toDouble());
    const int rows = std::max(1, static_cast<int>(grid->height() / grid->property("cellHeight").toDouble()));
    const int page = columns * rows;
    ASSERT_GT(columns, 1);
    Walk("R N");
    EXPECT_EQ(CurrentIndex(), 1 + page);
    Walk("N N");
    EXPECT_EQ(CurrentIndex(), 1 + 3 * page);
    movie.Settle();
    EXPECT_TRUE(CurrentEntryShown());
    Walk("Z");
    EXPECT_EQ(CurrentIndex(), 59);
    movie.Settle();
    EXPECT_TRUE(CurrentEntryShown());
    movie.Frame("movies-end");
    Walk("P");
    EXPECT_EQ(CurrentIndex(), 59 - page);
    movie.Key(kHome, kControl);
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_EQ(movie.Screen(), 40000);
}

// ---- the on-screen keyboard ----------------------------------------------------

const char* const kKeyboardKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
                                     "q", "w", "e", "r", "t", "y", "u", "i", "o", "p",
                                     "a", "s", "d", "f", "g", "h", "j", "k", "l", "@",
                                     "z", "x", "c", "v", "b", "n", "m", ".", "-", "_",
                                     "Aa", "Space", "⌫", "Done"};

struct KeyboardCase {
    const char* name;
    const char* keys;  // from "q", where the keyboard opens
    const char* key;   // the key focused then
};

class KeyboardRows : public MovieKeys, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardRows, ArrowsMoveByRowsAndColumns) {
    const KeyboardCase& c = GetParam();
    StartAtMainMenu();
    Walk("R R R R R E");
    ASSERT_EQ(movie.Screen(), 110000);
    // What the screen says Enter does, it does.
    EXPECT_NE(movie.Text("shown.subtitle").find("Enter opens the on-screen keyboard"), std::string::npos)
        << movie.Text("shown.subtitle");
    Walk("E");
    ASSERT_TRUE(movie.Variable("keyboardOpen").GetBool());
    ASSERT_EQ(std::string(kKeyboardKeys[CurrentIndex()]), "q");
    Walk(c.keys);
    const int index = CurrentIndex();
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 44);
    EXPECT_EQ(std::string(kKeyboardKeys[index]), c.key);
    if (std::string(c.name) == "DownFromB") movie.Frame("keyboard-below-b");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardRows,
    ::testing::Values(KeyboardCase{"DownFromB", "D D R R R R D", "Space"},
                      KeyboardCase{"UpFromSpaceBackToB", "D D R R R R D U", "b"},
                      KeyboardCase{"DownFromTheLastRowToTheTop", "D D R R R R D D", "5"},
                      KeyboardCase{"UpFromTheTopToTheLastRow", "U U", "Aa"},
                      KeyboardCase{"DownKeepsTheColumn", "R R R R R R R R R D", "@"},
                      KeyboardCase{"LeftWrapsInTheRow", "L", "p"},
                      KeyboardCase{"AlongTheLastRow", "D D D R R R", "Done"},
                      KeyboardCase{"UpFromDoneKeepsItsColumn", "D D D R R R U", "-"}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

// ---- "Add to a playlist" with no playlist yet ------------------------------------

TEST_F(MovieKeys, AddToAPlaylistWithNoneYetOffersANewPlaylist) {
    movie.playlistIds.clear();
    movie.answers["OnPlayListSave"] = [this](const std::vector<UiValue>&) {
        movie.playlistIds.push_back(7);
        movie.Return(UiValue::Bool(true));
    };
    StartAtMainMenu();
    // Music, the first album, "Add to a playlist".
    Walk("E D E");
    ASSERT_TRUE(movie.Choose("Add to a playlist")) << movie.focusProblem;
    ASSERT_EQ(movie.Screen(), 60042);
    EXPECT_NE(movie.Text("shown.subtitle").find("no saved playlist yet"), std::string::npos)
        << movie.Text("shown.subtitle");
    movie.Frame("playlist-add-none-yet");
    Walk("E");
    ASSERT_EQ(movie.Screen(), 60041);
    EXPECT_EQ(movie.Text("shown.title"), "New playlist");
    movie.Frame("playlist-new");
    Walk(":Mix D E");
    // Back on the list, which now holds the new playlist.
    ASSERT_EQ(movie.Screen(), 60042);
    const auto stops = movie.Calls("OnMediaStopBtnClick");
    const auto adds = movie.Calls("OnPlayListAdd");
    const auto saves = movie.Calls("OnPlayListSave");
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(adds[0].args[0].GetString(), "-1");
    ASSERT_TRUE(adds[0].args[1].IsArray());
    EXPECT_EQ(adds[0].args[1].GetArraySize(), 3u);
    EXPECT_EQ(saves[0].args[0].GetString(), "-1");
    EXPECT_EQ(saves[0].args[1].GetString(), "Mix");
    // In that order: the unsaved list emptied, filled, then named.
    std::vector<std::string> order;
    for (const MovieCall& call : movie.calls)
        if (call.name == "OnMediaStopBtnClick" || call.name == "OnPlayListAdd" || call.name == "OnPlayListSave")
            order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"OnMediaStopBtnClick", "OnPlayListAdd", "OnPlayListSave"}));
    // "New playlist" first, the saved one after it; Enter there adds to it.
    Walk("D E");
    ASSERT_EQ(movie.Calls("OnPlayListAdd").size(), 2u);
    EXPECT_EQ(movie.Calls("OnPlayListAdd")[1].args[0].GetString(), "7");
    EXPECT_EQ(movie.Calls("OnMediaStopBtnClick").size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
