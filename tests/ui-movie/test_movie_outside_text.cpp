// Text and addresses from outside on the shipped movie: a track, album and
// artist titled with markup show that markup as written (no colour, size,
// heading, line break or picture of its own, no file read, no request to
// the media server), a name with a direction override reads in the order of
// its characters, profile pictures at the server's services, another local
// port, a private file or a FIFO fetch nothing and hold nothing, and a
// subtitle entry of two lines shows two lines. Frames of screens with long,
// accented and right-to-left titles are kept in build/<tree>/frames/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFontMetricsF>
#include <QImage>
#include <QQuickItem>
#include <QRegularExpression>
#include <set>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/kit/QmlImageProvider.h"
#include "services/api/ServerEndpoint.h"
#include "support/MovieDriver.h"
#include "support/SpecialFiles.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

// Text.PlainText; the Image's status values.
constexpr int kPlainText = 0;
constexpr int kImageLoading = 2, kImageError = 3;

// The colour of the local picture a title names: nothing on the stage has it.
constexpr QRgb kPictureColour = 0xFFFF00FF;

void ConfigureServerPort(int port) {
    JsonObject service, conf;
    service.SetInt("ServerPort", port);
    conf.SetObject("ZService", service);
    ASSERT_TRUE(conf.SaveToFile(ServerEndpoint::ConfigPath()));
}

void Walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) Walk(child, visit);
}

// The text elements on the stage now (visible ones), with their text.
std::vector<QQuickItem*> TextsShowing(QmlMovieView& view, const QString& text) {
    std::vector<QQuickItem*> out;
    Walk(view.RootItem(), [&](QQuickItem* item) {
        if (item->inherits("QQuickText") && item->isVisible() && item->property("text").toString() == text)
            out.push_back(item);
    });
    return out;
}

bool AnyTextContains(QmlMovieView& view, const QString& part) {
    bool found = false;
    Walk(view.RootItem(), [&](QQuickItem* item) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains(part)) found = true;
    });
    return found;
}

// The element shows `text` as its characters: plain, and as wide as its
// first line in its font (or its whole width, when elided): markup read as
// rich text shows far fewer characters.
::testing::AssertionResult ShownAsWritten(QQuickItem* item) {
    const QString text = item->property("text").toString();
    if (item->property("textFormat").toInt() != kPlainText)
        return ::testing::AssertionFailure() << "'" << text.toStdString() << "' is not plain text";
    const QFontMetricsF metrics(item->property("font").value<QFont>());
    // A text that wraps holds its characters in all its lines together; one
    // fitted to its box is drawn smaller than its font says, by its lines' height.
    const int lines = std::max(1, item->property("lineCount").toInt());
    const double scale = std::min(1.0, item->property("contentHeight").toDouble() / lines / metrics.height());
    const double line = metrics.horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) * scale;
    const double room = item->width() > 0 ? item->width() * lines : line;
    const double width = std::min(room, line);
    const double shown = item->property("contentWidth").toDouble() * lines;
    if (shown < 0.9 * width)
        return ::testing::AssertionFailure() << "'" << text.toStdString() << "' is drawn " << shown
                                             << " wide, its characters need " << width;
    return ::testing::AssertionSuccess();
}

bool FrameHas(const QImage& frame, QRgb colour) {
    for (int y = 0; y < frame.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (row[x] == colour) return true;
    }
    return false;
}

struct Markup {
    const char* name;
    std::string title;  // $SERVER: the media server's base address; $PICTURE: a local picture; $WATCH: a folder
};

class OutsideText : public ::testing::TestWithParam<Markup> {
protected:
    void SetUp() override {
        ConfigureServerPort(server.Port());
        picture = movie.appData.Join("red.png");
        ASSERT_EQ(RunCommand({"convert", "-size", "64x64", "xc:#FF00FF", "PNG24:" + picture}).exitCode, 0);
        server.Handle("/", [](StandInExchange& exchange) { exchange.Send(200, "{\"status\": \"success\"}"); });
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    std::string Expand(std::string text) const {
        const std::pair<const char*, std::string> names[] = {
            {"$SERVER", server.BaseUrl()}, {"$PICTURE", picture}, {"$WATCH", movie.appData.Join("watch")}};
        for (const auto& name : names) {
            for (size_t at; (at = text.find(name.first)) != std::string::npos;)
                text.replace(at, std::strlen(name.first), name.second);
        }
        return text;
    }
    // Direction overrides, embeddings and isolates taken out, as names are shown.
    static QString AsShown(const std::string& text) {
        QString shown = QString::fromStdString(text);
        shown.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
        return shown;
    }
    // The screens where the title shows: the album grid, the album's track
    // list, the player.
    void CheckScreen(const QString& shown, const std::string& screen) {
        movie.Settle();
        const QImage frame = movie.Frame();
        const std::vector<QQuickItem*> texts = TextsShowing(*movie.Qml(), shown);
        EXPECT_FALSE(texts.empty()) << "no text shows '" << shown.toStdString() << "' on " << screen;
        for (QQuickItem* text : texts) EXPECT_TRUE(ShownAsWritten(text)) << screen;
        EXPECT_FALSE(AnyTextContains(*movie.Qml(), QString(QChar(0x202E)))) << "an override reached " << screen;
        EXPECT_FALSE(FrameHas(frame, kPictureColour)) << "a picture named in a title is drawn on " << screen;
    }

    StandInServer server;  // plays the media server at its configured port
    MovieDriver movie;
    std::string picture;
};

TEST_P(OutsideText, ATitleIsShownAsWrittenAndReachesNothing) {
    const std::string title = Expand(GetParam().title);
    const QString shown = AsShown(title);
    movie.library = [&](const UiValue& request) {
        UiValue parent;
        request.GetMember("parentId", &parent);
        std::vector<StandInItem> items;
        const auto S = [](const std::string& text) { return UiValue::String(text); };
        if (!parent.IsString()) {
            items.push_back({"Music", 101, title, {{"recordType", S("Album")}, {"artist", S("Aurora Lane")}}, {}});
        } else {
            items.push_back({"Music", 1101, title,
                             {{"trackNumber", UiValue::Number(1)}, {"artist", S(title)}, {"parentTitle", S(title)}},
                             {{"duration", UiValue::Number(180)}}});
        }
        return items;
    };
    movie.signedIn = true;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10006));
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 20000);
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 60000);
    ASSERT_TRUE(movie.WaitFor([&] { return !TextsShowing(*movie.Qml(), shown).empty(); }))
        << "the album grid does not show the title";
    CheckScreen(shown, "the album grid");
    EXPECT_FALSE(TextsShowing(*movie.Qml(), "Aurora Lane").empty()) << "the album grid does not show the artist";
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60001);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
    CheckScreen(shown, "the album");
    CheckScreen("1.  " + shown, "the album's tracks");
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60003);
    ASSERT_TRUE(movie.WaitFor([&] { return !TextsShowing(*movie.Qml(), shown).empty(); }));
    CheckScreen(shown, "the player");
    // No title asked the media server (or anything else) for anything.
    EXPECT_EQ(server.TotalRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Markups, OutsideText,
    ::testing::Values(
        Markup{"Colour", "<font color=\"#FF00FF\">Pink</font> Song"},
        Markup{"Size", "<font size=7>Huge</font> Song"},
        Markup{"Heading", "<h1>Heading</h1>"},
        Markup{"LineBreak", "First line<br>second line"},
        Markup{"SystemFile", "<img src=\"file:///etc/passwd\">Passwords"},
        Markup{"LocalPicture", "<img src=\"file://$PICTURE\" width=64 height=64>Picture"},
        Markup{"OtherHost", "<img src=\"http://192.0.2.2:8080/x.png\">Elsewhere"},
        Markup{"ServerController",
               "<img src=\"$SERVER/zorva/Controller/RemoveWatchFolder?path=$WATCH\" width=1 height=1>x"},
        Markup{"ServerStop", "<img src=\"$SERVER/zorva/Controller/StopMediaServer\">Stop"},
        Markup{"RightToLeftOverride", "\u202Egnp.exe"}),
    [](const ::testing::TestParamInfo<Markup>& info) { return std::string(info.param.name); });

// "Who is watching?" with profile pictures that name the media server's
// services, another program's port, a private file and FIFOs: nothing is
// fetched, every picture is refused at once, and leaving ends at once.
TEST(OutsidePictures, ProfilePicturesFetchNothingAndHoldNothing) {
    MovieDriver movie;
    StandInServer server, other;
    ConfigureServerPort(server.Port());
    const std::string cache = GetCacheDir("ZMediaServer");
    const std::string privatePicture = movie.appData.Join("private.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "64x64", "xc:#FF00FF", "PNG24:" + privatePicture}).exitCode, 0);
    for (StandInServer* at : {&server, &other})
        at->Handle("/", [&](StandInExchange& exchange) { exchange.Send(200, ReadFile(privatePicture), {}, "image/png"); });
    std::vector<std::string> fifos;
    for (int i = 0; i < 4; ++i) {
        fifos.push_back(cache + "/profile" + std::to_string(i) + ".jpg");
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }
    FifoRescue rescue(fifos, std::chrono::seconds(60));
    movie.profiles.clear();
    const std::vector<std::string> pictures = {
        server.Url("/zorva/Controller/RemoveWatchFolder?path=" + movie.appData.Join("watch")),
        server.Url("/zorva/Controller/StopMediaServer"), other.Url("/cache/me.png"), privatePicture,
        fifos[0], fifos[1], fifos[2], fifos[3]};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        movie.profiles.push_back({id, "Person " + id});
        movie.profileImages[id] = pictures[i];
    }
    movie.signedIn = true;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10006));
    // Each picture on the stage tried and refused; the tiles further right
    // come as the focus moves along.
    std::set<std::string> refusedSources;
    const auto settled = [&] {
        int pending = 0, shown = 0;
        Walk(movie.Qml()->RootItem(), [&](QQuickItem* item) {
            const QString source = item->property("source").toString();
            if (!item->inherits("QQuickImage") || !source.startsWith("image://zorva/")) return;
            ++shown;
            const int status = item->property("status").toInt();
            if (status == kImageError) refusedSources.insert(source.toStdString());
            else pending++;
        });
        return shown > 0 && pending == 0;
    };
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_TRUE(movie.WaitForTime(settled, std::chrono::seconds(60))) << "a picture was neither shown nor refused";
        movie.Keys("R");
    }
    EXPECT_EQ(refusedSources.size(), pictures.size());
    movie.Frame("profiles-refused-pictures");
    EXPECT_EQ(server.TotalRequests(), 0);
    EXPECT_EQ(other.TotalRequests(), 0);
    EXPECT_FALSE(FrameHas(movie.Frame(), kPictureColour)) << "the private picture is shown";
    // Leaving: the view goes at once (a FIFO held no picture thread).
    movie.Stop();
    rescue.Done();
    EXPECT_FALSE(rescue.Rescued()) << "a FIFO held a picture thread";
}

// A subtitle entry of two lines (joined by "<br>" as the subtitles keep
// them) shows as two lines, and markup of the file as it is written.
TEST(OutsideSubtitles, AnEntryOfTwoLinesShowsTwoLinesAndMarkupAsWritten) {
    MovieDriver movie;
    movie.library = SmallLibrary;
    movie.signedIn = true;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10006));
    movie.Keys("E");
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 60000);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Text("shown.subtitle") == "2 albums"; }));
    movie.Keys("D R E");
    ASSERT_EQ(movie.Screen(), 60001);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60003);
    UiValue player = movie.Variable("player");
    ASSERT_TRUE(movie.Invoke(player, "showSubtitle", {UiValue::String("First line<br>second row")}));
    movie.Settle();
    std::vector<QQuickItem*> shown = TextsShowing(*movie.Qml(), QStringLiteral("First line\nsecond row"));
    ASSERT_EQ(shown.size(), 1u) << "the entry is not shown as two lines";
    EXPECT_EQ(shown[0]->property("lineCount").toInt(), 2);
    EXPECT_EQ(shown[0]->property("textFormat").toInt(), kPlainText);
    movie.Frame("subtitle-two-lines");

    ASSERT_TRUE(movie.Invoke(player, "showSubtitle", {UiValue::String("<i>Whispered</i><br><font color=red>Loud</font>")}));
    movie.Settle();
    shown = TextsShowing(*movie.Qml(), QStringLiteral("<i>Whispered</i>\n<font color=red>Loud</font>"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->property("lineCount").toInt(), 2);
    EXPECT_TRUE(ShownAsWritten(shown[0]));
}

// Frames of the screens with titles as people have them: long ones,
// accented ones, right-to-left ones and one with markup, for a look.
TEST(OutsideTextFrames, LongAccentedAndRightToLeftTitles) {
    MovieDriver movie;
    const std::vector<std::string> titles = {
        "Ágætis byrjun — Svefn-g-englar (Live at the Harpa Concert Hall, Reykjavík, with the full string "
        "section and the choir of Hallgrímskirkja, remastered edition)",
        "Dvořák: Slavonic Dances, Op. 46 — Ça plane pour moi — Smörgåsbord für Straßenmusikanten",
        "فيروز — كيفك إنت",
        "שלום עליכם",
        "\u202Egnp.exe",
        "<b>Bold</b> <img src=\"file:///etc/passwd\"> & <br> friends"};
    movie.library = [&](const UiValue& request) {
        UiValue parent;
        request.GetMember("parentId", &parent);
        std::vector<StandInItem> items;
        const auto S = [](const std::string& text) { return UiValue::String(text); };
        for (size_t i = 0; i < titles.size(); ++i) {
            if (!parent.IsString())
                items.push_back({"Music", 101 + static_cast<int>(i), titles[i],
                                 {{"recordType", S("Album")}, {"artist", S(titles[(i + 1) % titles.size()])}}, {}});
            else
                items.push_back({"Music", 1101 + static_cast<int>(i), titles[i],
                                 {{"trackNumber", UiValue::Number(static_cast<double>(i + 1))},
                                  {"artist", S(titles[(i + 2) % titles.size()])}},
                                 {{"duration", UiValue::Number(180)}}});
        }
        return items;
    };
    movie.signedIn = true;
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitForScreen(10006));
    movie.Keys("E");
    movie.Keys("E");
    ASSERT_EQ(movie.Screen(), 60000);
    ASSERT_TRUE(movie.WaitFor([&] { return !TextsShowing(*movie.Qml(), QStringLiteral("gnp.exe")).empty(); }));
    movie.Frame("outside-text-albums");
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60001);
    ASSERT_TRUE(movie.WaitFor([&] { return movie.Variable("shown.tracks").IsArray(); }));
    movie.Settle();
    movie.Frame("outside-text-tracks");
    EXPECT_FALSE(TextsShowing(*movie.Qml(), QStringLiteral("5.  gnp.exe")).empty());
    movie.Keys("D E");
    ASSERT_EQ(movie.Screen(), 60003);
    movie.Settle();
    movie.Frame("outside-text-player");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
