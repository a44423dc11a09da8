// Where the movie's pictures come from: the rule on addresses (https, the
// media server's own picture addresses at its configured port, regular files
// in the picture caches, the library's photos) as a table; the kit's test
// movie showing what the rule lets through and nothing else (no request to
// the server's services or another local port, no file elsewhere, FIFOs
// refused at once, redirects judged again); a view that goes never held by
// a picture; and the engine itself loading no address the movie draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/PictureRules.h"
#include "frontend/kit/QmlImageProvider.h"
#include "frontend/kit/QmlMovie.h"
#include "services/api/ServerEndpoint.h"
#include "support/KitProgram.h"
#include "support/LogCapture.h"
#include "support/SpecialFiles.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

std::string KitMovieFile() { return BinaryDir() + "/tests/fixtures/kit-movie.gfx"; }

// The Image's status values.
constexpr int kNull = 0, kReady = 1, kError = 3;

std::string Png(const std::string& path, const char* colour) {
    EXPECT_EQ(RunCommand({"convert", "-size", "20x20", std::string("xc:") + colour, "PNG24:" + path}).exitCode, 0);
    return path;
}

// The media server's configuration in the test's data home: its port.
void ConfigureServerPort(int port) {
    JsonObject service, conf;
    service.SetInt("ServerPort", port);
    conf.SetObject("ZService", service);
    ASSERT_TRUE(conf.SaveToFile(ServerEndpoint::ConfigPath()));
}

// ---- the rule, as a table -------------------------------------------------------------

struct RuleCase {
    const char* name;
    std::string address;  // $SERVER / $OTHER: ports, $CACHE / $HOME: folders
    PictureRules::Source expected;
};

// The folders every case judges against, made once.
class PictureRulesTable : public ::testing::TestWithParam<RuleCase> {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        cache = dir->Join("ZMediaServer-cache");
        own = dir->Join("ZORVA-cache");
        home = dir->Join("home");
        for (const std::string& folder : {cache, own, home, cache + "/thumbnails"}) ASSERT_TRUE(CreateDirectories(folder));
        Png(home + "/private.png", "red");
        for (const std::string& copy : {cache + "/thumbnails/poster.png", own + "/profile.png", home + "/photo.png"})
            ASSERT_TRUE(WriteFile(copy, ReadFile(home + "/private.png")));
        ASSERT_EQ(::symlink((home + "/private.png").c_str(), (cache + "/link.png").c_str()), 0);
        ASSERT_EQ(::mkfifo((cache + "/fifo.png").c_str(), 0600), 0);
        PictureRules::AllowLibraryFile(home + "/photo.png");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
    static std::string cache, own, home;
};
TempDir* PictureRulesTable::dir = nullptr;
std::string PictureRulesTable::cache, PictureRulesTable::own, PictureRulesTable::home;

TEST_P(PictureRulesTable, JudgesTheAddress) {
    const PictureRules rules(43210, {cache, own});
    std::string address = GetParam().address;
    const std::pair<const char*, std::string> names[] = {
        {"$SERVER", "43210"}, {"$OTHER", "43211"}, {"$CACHE", cache}, {"$OWN", own}, {"$HOME", home}};
    for (const auto& name : names) {
        for (size_t at; (at = address.find(name.first)) != std::string::npos;)
            address.replace(at, std::strlen(name.first), name.second);
    }
    std::string target, reason;
    EXPECT_EQ(rules.Judge(address, target, reason), GetParam().expected) << address << ": " << reason;
    if (GetParam().expected == PictureRules::kRefused) EXPECT_FALSE(reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PictureRulesTable,
    ::testing::Values(
        RuleCase{"Https", "https://pictures.example.org/posters/1.jpg", PictureRules::kWeb},
        RuleCase{"ServerPicture", "http://127.0.0.1:$SERVER/cache/thumbnails/1.jpg", PictureRules::kWeb},
        RuleCase{"ServerPictureByName", "http://localhost:$SERVER/cache/1.jpg", PictureRules::kWeb},
        RuleCase{"ServerController", "http://127.0.0.1:$SERVER/zorva/Controller/RemoveWatchFolder?path=/srv",
                 PictureRules::kRefused},
        RuleCase{"ServerStop", "http://127.0.0.1:$SERVER/zorva/Controller/StopMediaServer", PictureRules::kRefused},
        RuleCase{"ServerUpAndOut", "http://127.0.0.1:$SERVER/cache/../zorva/Controller/StopMediaServer",
                 PictureRules::kRefused},
        RuleCase{"ServerEncodedDots", "http://127.0.0.1:$SERVER/cache/%2e%2e/zorva/Controller/StopMediaServer",
                 PictureRules::kRefused},
        RuleCase{"ServerPictureWithQuery", "http://127.0.0.1:$SERVER/cache/1.jpg?x=1", PictureRules::kRefused},
        RuleCase{"ServerPictureWithUser", "http://me@127.0.0.1:$SERVER/cache/1.jpg", PictureRules::kRefused},
        RuleCase{"ServerPictureOverHttps", "https://127.0.0.1:$SERVER/cache/1.jpg", PictureRules::kRefused},
        RuleCase{"AnotherLoopbackPort", "http://127.0.0.1:$OTHER/cache/1.jpg", PictureRules::kRefused},
        RuleCase{"AnotherLoopbackAddress", "http://127.0.0.2:$OTHER/x.png", PictureRules::kRefused},
        RuleCase{"AnyAddress", "http://0.0.0.0:$SERVER/cache/1.jpg", PictureRules::kRefused},
        RuleCase{"HttpsToThisMachine", "https://localhost/x.png", PictureRules::kRefused},
        RuleCase{"HttpsToALocalName", "https://admin.localhost/x.png", PictureRules::kRefused},
        RuleCase{"PlainHttpElsewhere", "http://192.0.2.2:8080/x.png", PictureRules::kRefused},
        RuleCase{"FileUrl", "file:///etc/passwd", PictureRules::kRefused},
        RuleCase{"OtherScheme", "ftp://pictures.example.org/1.jpg", PictureRules::kRefused},
        RuleCase{"Script", "javascript:alert(1)", PictureRules::kRefused},
        RuleCase{"Empty", "", PictureRules::kRefused},
        RuleCase{"CachedFile", "$CACHE/thumbnails/poster.png", PictureRules::kLocalFile},
        RuleCase{"OwnCachedFile", "$OWN/profile.png", PictureRules::kLocalFile},
        RuleCase{"LibraryPhoto", "$HOME/photo.png", PictureRules::kLocalFile},
        RuleCase{"PrivateFile", "$HOME/private.png", PictureRules::kRefused},
        RuleCase{"SystemFile", "/etc/passwd", PictureRules::kRefused},
        RuleCase{"UpAndOutOfTheCache", "$CACHE/../home/private.png", PictureRules::kRefused},
        RuleCase{"LinkOutOfTheCache", "$CACHE/link.png", PictureRules::kRefused},
        RuleCase{"MissingFile", "$CACHE/none.png", PictureRules::kRefused},
        // The type of a file is the reader's to check (without waiting on it).
        RuleCase{"FifoInTheCache", "$CACHE/fifo.png", PictureRules::kLocalFile}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(PictureRules, AConnectionToThisMachineIsTheMediaServersOnly) {
    const PictureRules rules(43210, {});
    EXPECT_TRUE(rules.MayConnect("https://pictures.example.org/1.jpg", "93.184.216.34", 443));
    EXPECT_TRUE(rules.MayConnect("http://127.0.0.1:43210/cache/1.jpg", "127.0.0.1", 43210));
    // A name that resolves to this machine is not the media server.
    for (const char* ip : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1", "0.0.0.0", "::"})
        EXPECT_FALSE(rules.MayConnect("https://pictures.example.org/1.jpg", ip, 443)) << ip;
    // A redirect is judged as an address of its own.
    EXPECT_FALSE(rules.MayConnect("http://127.0.0.1:43210/zorva/Controller/StopMediaServer", "127.0.0.1", 43210));
    EXPECT_FALSE(rules.MayConnect("http://192.0.2.2/x.png", "192.0.2.2", 80));
}

// ---- the test movie's pictures --------------------------------------------------------

class QmlPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureServerPort(server.Port());
        cache = GetCacheDir("ZMediaServer");
        loader.SetLog(log);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(&program);
        loader.SetRenderer(renderer);
        auto definition = loader.CreateMovie(KitMovieFile(), 0x90082);
        ASSERT_TRUE(definition) << KitMovieFile();
        view = definition->CreateInstance();
        ASSERT_TRUE(view);
        view->SetViewport(1280, 720, 0, 0, 1280, 720);
        view->Advance(0);
    }
    void TearDown() override {
        view.reset();
        if (HasFailure())
            for (const auto& line : log->lines) std::cout << "kit: " << line << "\n";
    }
    QmlMovieView& Qml() { return static_cast<QmlMovieView&>(*view); }
    double Status() {
        UiValue out;
        view->GetVariable("pictureStatus", &out);
        return out.GetNumber();
    }
    void Show(const std::string& address) {
        const UiValue arg = UiValue::String(address);
        ASSERT_TRUE(view->Invoke("show", nullptr, &arg, 1));
    }
    // Shows the address and waits for the picture to be there or refused.
    ::testing::AssertionResult ShowAndWait(const std::string& address, int status) {
        Show(address);
        if (WaitUntil(
                [&] {
                    view->Advance(0.016f);
                    return Status() == status;
                },
                std::chrono::seconds(60)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << address << ": status " << Status() << ", not " << status;
    }

    TempAppData appData;
    StandInServer server;  // plays the media server at its configured port
    std::string cache;
    MovieLoader loader;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::shared_ptr<NullKitRenderer> renderer = std::make_shared<NullKitRenderer>();
    Program program;
    std::unique_ptr<MovieView> view;
};

TEST_F(QmlPictures, TheServersPicturesTheCachesFilesAndTheLibrarysPhotosAreShown) {
    TempDir dir;
    server.ServeBytes("/cache/thumbnails/poster.png", ReadFile(Png(dir.Join("green.png"), "#00FF00")));
    ASSERT_TRUE(ShowAndWait(server.Url("/cache/thumbnails/poster.png"), kReady));
    EXPECT_EQ(server.RequestCount("/cache/thumbnails/poster.png"), 1);
    // The poster covers stage 400..500 x 500..600.
    EXPECT_EQ(Qml().RenderFrame().pixel(450, 550), 0xFF00FF00u);

    ASSERT_TRUE(CreateDirectories(cache + "/photo"));
    ASSERT_TRUE(ShowAndWait(Png(cache + "/photo/blue.png", "#0000FF"), kReady));
    EXPECT_EQ(Qml().RenderFrame().pixel(450, 550), 0xFF0000FFu);

    const std::string photo = Png(dir.Join("holiday.png"), "#FFFF00");
    PictureRules::AllowLibraryFile(photo);
    ASSERT_TRUE(ShowAndWait(photo, kReady));
    EXPECT_EQ(Qml().RenderFrame().pixel(450, 550), 0xFFFFFF00u);
}

struct RefusedCase {
    const char* name;
    std::string address;  // $SERVER, $OTHER: base addresses; $HOME: a folder outside the caches
};

class QmlPicturesRefused : public QmlPictures, public ::testing::WithParamInterface<RefusedCase> {};

// What a profile picture or a poster from outside may name: nothing is
// fetched, no request reaches a local service, no file outside the caches is
// read.
TEST_P(QmlPicturesRefused, NothingIsFetched) {
    TempDir home;
    const std::string privatePicture = Png(home.Join("private.png"), "#FF0000");
    StandInServer other;  // another program's port on this machine
    for (StandInServer* at : {&server, &other}) {
        at->Handle("/", [&](StandInExchange& exchange) {
            exchange.Send(200, ReadFile(privatePicture), {}, "image/png");
        });
    }
    std::string address = GetParam().address;
    const std::pair<const char*, std::string> names[] = {
        {"$SERVER", server.BaseUrl()}, {"$OTHER", other.BaseUrl()}, {"$HOME", home.Path()}};
    for (const auto& name : names) {
        for (size_t at; (at = address.find(name.first)) != std::string::npos;)
            address.replace(at, std::strlen(name.first), name.second);
    }
    LogCapture logs;
    const int loadsBefore = Qml().Pictures()->Loads();
    ASSERT_TRUE(ShowAndWait(address, kError));
    EXPECT_EQ(server.TotalRequests(), 0);
    EXPECT_EQ(other.TotalRequests(), 0);
    EXPECT_EQ(Qml().Pictures()->Loads(), loadsBefore) << "the address was read";
    EXPECT_TRUE(logs.Contains("refused")) << "no refusal logged";
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, QmlPicturesRefused,
    ::testing::Values(
        RefusedCase{"ServerController", "$SERVER/zorva/Controller/RemoveWatchFolder?path=/srv/media"},
        RefusedCase{"ServerStop", "$SERVER/zorva/Controller/StopMediaServer"},
        RefusedCase{"AnotherLoopbackPort", "$OTHER/cache/poster.png"},
        RefusedCase{"PrivateFile", "$HOME/private.png"},
        RefusedCase{"FileUrl", "file://$HOME/private.png"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(QmlPictures, ARedirectFromAPictureToTheServersServicesIsNotFollowed) {
    server.Handle("/cache/moved.png", [](StandInExchange& exchange) {
        exchange.Send(302, "", {{"Location", "/zorva/Controller/StopMediaServer"}});
    });
    server.ServeStatus("/zorva/Controller/StopMediaServer", 200, "{\"status\": \"success\"}");
    ASSERT_TRUE(ShowAndWait(server.Url("/cache/moved.png"), kError));
    EXPECT_EQ(server.RequestCount("/cache/moved.png"), 1);
    EXPECT_EQ(server.RequestCount("/zorva/Controller/StopMediaServer"), 0);
}

// Four pictures at FIFOs (as four profiles may have) are refused at once:
// the next picture still loads, and the view ends at once.
TEST_F(QmlPictures, FifosAreRefusedAtOnceAndHoldNeitherPicturesNorTheViewsEnd) {
    std::vector<std::string> fifos;
    for (int i = 0; i < 4; ++i) {
        fifos.push_back(cache + "/fifo" + std::to_string(i) + ".jpg");
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }
    FifoRescue rescue(fifos, std::chrono::seconds(60));
    for (const std::string& fifo : fifos) EXPECT_TRUE(ShowAndWait(fifo, kError));
    const std::string green = Png(cache + "/green.png", "#00FF00");
    EXPECT_TRUE(ShowAndWait(green, kReady));
    // The view's end waits for no picture (each FIFO again, its fetch
    // perhaps under way).
    for (const std::string& fifo : fifos) Show(fifo);
    view->Advance(0.016f);
    view.reset();
    rescue.Done();
    EXPECT_FALSE(rescue.Rescued()) << "a FIFO held a picture thread";
}

TEST_F(QmlPictures, AViewThatGoesEndsThePictureDownloadUnderWay) {
    server.Handle("/cache/slow.png", [](StandInExchange& exchange) { exchange.Stall(); });
    LogCapture logs;
    Show(server.Url("/cache/slow.png"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            view->Advance(0.016f);
            return server.RequestCount("/cache/slow.png") == 1;
        },
        std::chrono::seconds(30)));
    QmlImageProvider* pictures = Qml().Pictures();
    ASSERT_EQ(pictures->Running(), 1);
    // The view aborts the download as it goes: nothing of the movie runs on
    // after it (Qt keeps the picture provider past its engine).
    view.reset();
    EXPECT_TRUE(logs.Contains("not shown")) << "the download was still under way";
    server.ReleaseStalled();
}

// The engine loads no address by itself: an Image's own source (on the
// network or a local file) and a picture inside rich text reach neither the
// network nor the disk.
TEST_F(QmlPictures, TheEngineLoadsNoAddressTheMovieDraws) {
    TempDir dir;
    StandInServer other;
    const std::string red = Png(dir.Join("red.png"), "#FF0000");
    other.ServeBytes("/direct.png", ReadFile(red));
    other.ServeBytes("/rich.png", ReadFile(red));
    LogCapture logs;
    QQmlComponent component(Qml().Engine());
    const std::string qml = "import QtQuick\nItem {\n"
                            "  property alias web: web.status\n"
                            "  property alias local: local.status\n"
                            "  Image { id: web; source: \"" + other.Url("/direct.png") + "\" }\n"
                            "  Image { id: local; source: \"file://" + red + "\" }\n"
                            "  Text { textFormat: Text.RichText; text: '<img src=\"" + other.Url("/rich.png") + "\">' }\n"
                            "}\n";
    component.setData(QByteArray::fromStdString(qml), QUrl(QStringLiteral("qrc:/zorva-test/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(probe.get());
    ASSERT_TRUE(item);
    item->setParentItem(Qml().RootItem());
    const auto settled = [&](const char* name) {
        const int status = item->property(name).toInt();
        return status != 2;  // not loading
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            view->Advance(0.016f);
            Qml().RenderFrame();
            return settled("web") && settled("local");
        },
        std::chrono::seconds(60)))
        << "web " << item->property("web").toInt() << ", local " << item->property("local").toInt();
    EXPECT_NE(item->property("web").toInt(), kReady);
    EXPECT_NE(item->property("local").toInt(), kReady);
    // The rich text's picture was asked for in the same frames as the Image.
    EXPECT_EQ(other.TotalRequests(), 0);
}

}  // namespace
