// The video and audio player screens of the shipped movie: the controls go
// after a few seconds without a key while something plays, and a key brings
// them back without acting (the media keys act at once, the leaving keys
// leave); a subtitle lies above the controls while they show and near the
// foot of the stage when they are gone; the title is drawn once, and long,
// accented, CJK and right-to-left titles are elided with every control on
// the stage at 1280x720 and at 1920x1080. Frames are kept in
// build/<tree>/frames/.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

UiValue S(const std::string& text) { return UiValue::String(text); }

constexpr int kVideoPlayer = 70000;
constexpr int kAudioPlayer = 60003;
// Text.ElideNone.
constexpr int kElideNone = 3;

void Walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) Walk(child, visit);
}

// Drawn now: visible with its parents, not faded out, and of some size.
bool Showing(QQuickItem* item) {
    if (!item || item->width() <= 0 || item->height() <= 0) return false;
    double opacity = 1;
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (!up->isVisible()) return false;
        opacity *= up->opacity();
    }
    return opacity > 0.01;
}

// Where the item lies in the window (the stage scaled to the viewport).
QRectF InWindow(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

std::string Describe(const QRectF& r) {
    std::ostringstream out;
    out << "(" << r.left() << ", " << r.top() << ") - (" << r.right() << ", " << r.bottom() << ")";
    return out.str();
}

struct Title {
    const char* label;
    const char* text;
};

const Title kTitles[] = {
    {"Short", "Harbour Lights"},
    {"Long", "The Extraordinary and Entirely Unabridged Voyage of the Harbour Lights Company (Director's Cut)"},
    {"Accented", "Ça plane pour moi — Smörgåsbord für Straßenmusikanten, Dvořák: Slavonic Dances Op. 46"},
    {"Cjk", "千と千尋の神隠し：スタジオジブリ・コレクション特別版　二〇〇一年劇場公開作品　完全版ディスク"},
    {"RightToLeft", "فيروز — كيفك إنت (حفلة مباشرة في بيت الدين، النسخة الكاملة المرممة مع الأوركسترا)"},
};

class PlayerScreen : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            for (const MovieCall& call : movie.calls) std::cout << "call: " << call.name << "\n";
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    // A library of one film and one album of one track, titled `title`; the
    // artist and the album are named after it (and as long), but not alike.
    void Titled(const std::string& title) {
        movie.library = [title](const UiValue& request) {
            UiValue type, parent;
            request.GetMember("mediaType", &type);
            request.GetMember("parentId", &parent);
            const std::string kind = type.IsString() ? type.GetString() : "";
            std::vector<StandInItem> items;
            if (kind == "Movies") {
                items.push_back({"Movies", 5001, title, {{"rating", UiValue::Number(0)}}, {{"synopsis", S("At sea.")}}});
            } else if (kind == "Music" && !parent.IsString()) {
                items.push_back({"Music", 101, title, {{"recordType", S("Album")}, {"artist", S(title + " Ensemble")}}, {}});
            } else if (kind == "Music") {
                items.push_back({"Music", 1101, title,
                                 {{"trackNumber", UiValue::Number(1)},
                                  {"artist", S(title + " Ensemble")},
                                  {"parentTitle", S("Album: " + title)}},
                                 {{"duration", UiValue::Number(180)}}});
            }
            return items;
        };
    }
    // From the start to the player playing the film or the track.
    void Open(bool video, int width = 1280, int height = 720) {
        movie.signedIn = true;
        ASSERT_TRUE(movie.Start(width, height));
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_EQ(movie.Screen(), 20000);
        if (video) {
            movie.Keys("R E");
            ASSERT_EQ(movie.Screen(), 40000);
            movie.Settle();
            movie.Keys("E E");
            ASSERT_EQ(movie.Screen(), kVideoPlayer);
        } else {
            movie.Keys("E");
            ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle") == "1 album"; }));
            movie.Keys("D E");
            ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
            movie.Keys("E");
            ASSERT_EQ(movie.Screen(), kAudioPlayer);
        }
        // The program has opened the item.
        ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("player.duration").GetNumber() > 0; }));
        ASSERT_TRUE(Shown());
    }
    bool Shown() { return movie.Variable("shown.controlsShown").GetBool(); }
    // The idle time passes on the movie's clock; then the fade ends.
    bool WaitUntilHidden() {
        if (!movie.WaitFor([&] { return !Shown(); }, 30 * 6)) return false;
        movie.Settle(15);
        return true;
    }
    QQuickItem* Named(const QString& name) {
        QQuickItem* found = nullptr;
        Walk(movie.Qml()->RootItem(), [&](QQuickItem* item) {
            if (!found && item->objectName() == name) found = item;
        });
        return found;
    }
    QQuickItem* ScreenItem() {
        QQuickItem* controls = Named(QStringLiteral("playerControls"));
        return controls ? controls->parentItem() : nullptr;
    }
    // The text elements drawn now under `top` whose text is `text`.
    std::vector<QQuickItem*> TextsShowing(QQuickItem* top, const QString& text) {
        std::vector<QQuickItem*> out;
        Walk(top, [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && Showing(item) && item->property("text").toString() == text) out.push_back(item);
        });
        return out;
    }
    // Every element of the screen drawn now lies on the stage.
    void ExpectAllOnStage(int width, int height) {
        const QRectF stage(-0.5, -0.5, width + 1.0, height + 1.0);
        int checked = 0;
        Walk(ScreenItem(), [&](QQuickItem* item) {
            if (!Showing(item)) return;
            ++checked;
            const QRectF rect = InWindow(item);
            EXPECT_TRUE(stage.contains(rect)) << item->metaObject()->className() << " '"
                                              << item->property("text").toString().toStdString() << "' lies at "
                                              << Describe(rect) << " on a stage of " << width << "x" << height;
        });
        EXPECT_GT(checked, 0);
    }
    // The subtitle's box lies above every control drawn now (over a video
    // the play head is one; beside the cover it is not below the subtitle).
    void ExpectSubtitleAboveControls(bool video) {
        QQuickItem* subtitle = Named(QStringLiteral("playerSubtitle"));
        ASSERT_TRUE(Showing(subtitle));
        const QRectF box = InWindow(subtitle);
        int controls = 0;
        std::vector<QString> names = {QStringLiteral("playerControls")};
        if (video) names.push_back(QStringLiteral("playerInfo"));
        for (const QString& name : names) {
            Walk(Named(name), [&](QQuickItem* item) {
                if (!Showing(item) || !item->childItems().isEmpty()) return;
                ++controls;
                const QRectF rect = InWindow(item);
                EXPECT_LE(box.bottom(), rect.top() + 0.5)
                    << "the subtitle " << Describe(box) << " reaches " << item->metaObject()->className() << " '"
                    << item->property("text").toString().toStdString() << "' at " << Describe(rect);
            });
        }
        EXPECT_GT(controls, 0) << "no control is drawn";
    }

    MovieDriver movie;
};

// ---- the controls come and go ---------------------------------------------------

struct Kind {
    const char* label;
    bool video;
};
const Kind kKinds[] = {{"Video", true}, {"Audio", false}};
std::string KindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.label; }

class PlayerControls : public PlayerScreen, public ::testing::WithParamInterface<Kind> {};

TEST_P(PlayerControls, HideAfterTheIdleTimeAndAKeyOnlyBringsThemBack) {
    const Kind& c = GetParam();
    Titled("Harbour Lights");
    Open(c.video);
    const std::string frames = std::string("player-") + (c.video ? "video" : "audio");
    // A key before the time is up starts it anew.
    movie.Seconds(3.5);
    movie.Keys("R");  // to Stop
    movie.Seconds(3.5);
    EXPECT_TRUE(Shown()) << "the controls went although a key was pressed 3.5 s before";
    movie.Frame(frames + "-controls-shown");

    ASSERT_TRUE(WaitUntilHidden());
    EXPECT_FALSE(Showing(Named(QStringLiteral("playerControls"))));
    // Over a video the play head and the title go too; beside the cover they stay.
    EXPECT_EQ(Showing(Named(QStringLiteral("playerInfo"))), !c.video);
    EXPECT_EQ(TextsShowing(ScreenItem(), QStringLiteral("Harbour Lights")).size(), c.video ? 0u : 1u);
    movie.Frame(frames + "-controls-hidden");

    // Any key brings them back and does nothing else: the focus stays on Stop.
    const size_t calls = movie.calls.size();
    movie.Keys("R");
    EXPECT_TRUE(Shown());
    EXPECT_EQ(movie.calls.size(), calls) << "the key that brought the controls back also acted";
    movie.Settle(15);
    EXPECT_TRUE(Showing(Named(QStringLiteral("playerControls"))));
    movie.Keys("E");
    EXPECT_TRUE(movie.Called("OnMediaStopBtnClick"));
    EXPECT_FALSE(movie.Called("OnMediaPlayNextItem"));

    // Paused, they stay.
    movie.Keys("L E");
    ASSERT_TRUE(movie.Variable("player.paused").GetBool());
    movie.Seconds(8);
    EXPECT_TRUE(Shown());
}

TEST_P(PlayerControls, BackWhileTheyAreHiddenLeavesAtOnce) {
    const Kind& c = GetParam();
    Titled("Harbour Lights");
    Open(c.video);
    ASSERT_TRUE(WaitUntilHidden());
    movie.Keys("B");
    EXPECT_NE(movie.Screen(), c.video ? kVideoPlayer : kAudioPlayer);
}

INSTANTIATE_TEST_SUITE_P(Screens, PlayerControls, ::testing::ValuesIn(kKinds), KindName);

// Pause, Space and the media keys act at once, also while the controls are
// hidden, and show them. (The program passes Pause and Space on; the media
// keys reach a movie played by the kit alone.)
struct MediaKey {
    const char* label;
    unsigned code;
    const char* command;
    const char* again;  // pressed a second time
};

class PlayerMediaKeys : public PlayerScreen, public ::testing::WithParamInterface<MediaKey> {};

TEST_P(PlayerMediaKeys, ActAtOnceAlsoWhileTheControlsAreHidden) {
    const MediaKey& c = GetParam();
    Titled("Harbour Lights");
    Open(true);
    ASSERT_TRUE(WaitUntilHidden());
    movie.Key(c.code);
    EXPECT_EQ(movie.Calls(c.command).size(), 1u);
    EXPECT_TRUE(Shown());
    // And while they show.
    movie.Key(c.code);
    EXPECT_EQ(movie.Calls(c.again).size(), c.again == std::string(c.command) ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayerMediaKeys,
                         ::testing::Values(MediaKey{"Pause", 0x13, "OnMediaPauseBtnClick", "OnMediaPlayBtnClick"},
                                           MediaKey{"Space", 0x20, "OnMediaPauseBtnClick", "OnMediaPlayBtnClick"},
                                           MediaKey{"PlayPause", 0xB3, "OnMediaPauseBtnClick", "OnMediaPlayBtnClick"},
                                           MediaKey{"Stop", 0xB2, "OnMediaStopBtnClick", "OnMediaStopBtnClick"},
                                           MediaKey{"Next", 0xB0, "OnMediaPlayNextItem", "OnMediaPlayNextItem"},
                                           MediaKey{"Previous", 0xB1, "OnMediaPlayPrevItem", "OnMediaPlayPrevItem"},
                                           MediaKey{"VolumeUp", 0xAF, "OnVolumeChanged", "OnVolumeChanged"},
                                           MediaKey{"Mute", 0xAD, "OnMuteButtonClicked", "OnMuteButtonClicked"}),
                         [](const ::testing::TestParamInfo<MediaKey>& info) { return std::string(info.param.label); });

// ---- subtitles ----------------------------------------------------------------------

class PlayerSubtitles : public PlayerScreen, public ::testing::WithParamInterface<Kind> {};

TEST_P(PlayerSubtitles, AboveTheControlsWhileTheyShowNearTheFootWhenTheyGo) {
    const Kind& c = GetParam();
    Titled("Harbour Lights");
    Open(c.video);
    const std::string frames = std::string("player-") + (c.video ? "video" : "audio") + "-subtitle";
    UiValue player = movie.Variable("player");
    ASSERT_TRUE(movie.Invoke(player, "showSubtitle", {S("Where did the ship go?<br>It never came back.")}));
    movie.Settle();
    ExpectSubtitleAboveControls(c.video);
    ExpectAllOnStage(1280, 720);
    movie.Frame(frames + "-controls-shown");

    ASSERT_TRUE(WaitUntilHidden());
    const QRectF low = InWindow(Named(QStringLiteral("playerSubtitle")));
    EXPECT_GE(low.bottom(), 720 - 80) << "the subtitle stays high without controls: " << Describe(low);
    ExpectAllOnStage(1280, 720);
    movie.Frame(frames + "-controls-hidden");

    // Back with a key, three lines long: above them again, on the stage.
    ASSERT_TRUE(movie.Invoke(player, "showSubtitle",
                             {S("The harbour master counted every boat that night,<br>and one was missing from the "
                                "row,<br>the one with the lantern on its bow.")}));
    movie.Keys("U");
    ASSERT_TRUE(Shown());
    movie.Settle(15);
    ExpectSubtitleAboveControls(c.video);
    ExpectAllOnStage(1280, 720);
    movie.Frame(frames + "-three-lines");
}

INSTANTIATE_TEST_SUITE_P(Screens, PlayerSubtitles, ::testing::ValuesIn(kKinds), KindName);

// ---- the title once, everything on the stage ------------------------------------

struct StageCase {
    Title title;
    bool video;
    int width;
    int height;
};

std::vector<StageCase> StageCases() {
    std::vector<StageCase> cases;
    for (const Title& title : kTitles) {
        cases.push_back({title, true, 1280, 720});
        cases.push_back({title, true, 1920, 1080});
        cases.push_back({title, false, 1280, 720});
        cases.push_back({title, false, 1920, 1080});
    }
    return cases;
}

class PlayerStage : public PlayerScreen, public ::testing::WithParamInterface<StageCase> {};

TEST_P(PlayerStage, TitleDrawnOnceElidedAndEveryControlOnTheStage) {
    const StageCase& c = GetParam();
    Titled(c.title.text);
    Open(c.video, c.width, c.height);
    // The widest the buttons get: the state words on, the last button focused.
    UiValue player = movie.Variable("player");
    ASSERT_TRUE(movie.Invoke(player, "setButton", {S("shuffleButton"), UiValue::Bool(true)}));
    ASSERT_TRUE(movie.Invoke(player, "setButton", {S("loopButton"), UiValue::Bool(true)}));
    for (int i = 0; i < (c.video ? 8 : 7); ++i) movie.Keys("R");
    movie.Settle(6);

    const QString title = QString::fromStdString(c.title.text);
    const std::vector<QQuickItem*> titles = TextsShowing(ScreenItem(), title);
    ASSERT_EQ(titles.size(), 1u) << "the title is drawn " << titles.size() << " times";
    ExpectAllOnStage(c.width, c.height);
    for (QQuickItem* text : titles) {
        if (text->implicitWidth() <= text->width() + 0.5) continue;
        // A heading may take a second line instead; then all of it must fit.
        if (text->property("wrapMode").toInt() != 0 && !text->property("truncated").toBool()) {
            EXPECT_LE(text->property("contentHeight").toDouble(), text->height() + 0.5) << "a wrapped title runs out of its box";
            continue;
        }
        EXPECT_NE(text->property("elide").toInt(), kElideNone) << "a title wider than its box is cut, not elided";
        EXPECT_TRUE(text->property("truncated").toBool());
    }
    const QImage frame = movie.Frame(std::string("player-") + (c.video ? "video-" : "audio-") + c.title.label + "-" +
                                     std::to_string(c.width) + "x" + std::to_string(c.height));
    // Drawn at full strength: nothing (the video's dark band) lies over it.
    const QRect box = InWindow(titles[0]).toAlignedRect().intersected(frame.rect());
    int brightest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) brightest = std::max(brightest, qGray(frame.pixel(x, y)));
    EXPECT_GE(brightest, 220) << "the title is dimmed";
}

INSTANTIATE_TEST_SUITE_P(Titles, PlayerStage, ::testing::ValuesIn(StageCases()),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             return std::string(info.param.video ? "Video" : "Audio") + info.param.title.label +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace test
}  // namespace ZORVA
