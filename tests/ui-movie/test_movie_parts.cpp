// The stage's navigator and its library requests, each loaded on its own
// from the movie's source folder in a small harness (no stage, no program):
// the way back with the focus each screen had, and one request at a time
// with refused calls asked again and rows kept only for the screen on show.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <chrono>
#include <memory>
#include <string>

#include "frontend/kit/QmlRuntime.h"

namespace ZORVA {
namespace test {
namespace {

class MovieParts : public ::testing::Test {
protected:
    // `body` is put into an Item that imports the movie's components.
    void Load(const std::string& body) {
        std::string error;
        ASSERT_TRUE(QmlRuntime::Ensure(&error)) << error;
        engine = std::make_unique<QQmlEngine>();
        const std::string components = std::string("file://") + ZORVA_SOURCE_DIR + "/data/ui/components";
        const std::string qml = "import QtQuick\nimport \"" + components + "\"\nItem {\n" + body + "\n}\n";
        QQmlComponent component(engine.get());
        component.setData(QByteArray::fromStdString(qml), QUrl::fromLocalFile(QString(ZORVA_BINARY_DIR) + "/Harness.qml"));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
    }
    // A JavaScript expression evaluated in the harness, its value as JSON text.
    std::string Run(const std::string& expression) {
        QQmlExpression run(qmlContext(root.get()), root.get(), QString::fromStdString("JSON.stringify(" + expression + ")"));
        bool undefined = false;
        const QVariant value = run.evaluate(&undefined);
        EXPECT_FALSE(run.hasError()) << expression << ": " << run.error().toString().toStdString();
        return value.toString().toStdString();
    }
    // Events handled (the harness's timers fire) until `expression` is true.
    bool WaitUntil(const std::string& expression) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Run(expression) != "true") {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
};

const char kNavigator[] = R"(
    property var shown: []
    Navigator {
        id: navigator
        onShowing: function (name, params, focus) { shown.push({ name: name, params: params, focus: focus }); }
    }
)";

TEST_F(MovieParts, TheNavigatorGoesBackToEachScreenWithTheFocusItHad) {
    Load(kNavigator);
    Run("navigator.go('MainMenu')");
    Run("navigator.go('Settings', { from: 'menu' }, { path: [2], chosen: 7 })");
    Run("navigator.go('SettingsMedia', {}, { path: [2], chosen: 2 })");
    EXPECT_EQ(Run("navigator.currentName"), "\"SettingsMedia\"");
    EXPECT_EQ(Run("navigator.history.map(function (h) { return h.name; })"), "[\"MainMenu\",\"Settings\"]");

    EXPECT_EQ(Run("navigator.back()"), "true");
    EXPECT_EQ(Run("shown[shown.length - 1]"), R"({"name":"Settings","params":{"from":"menu"},"focus":{"path":[2],"chosen":2}})");
    EXPECT_EQ(Run("navigator.back()"), "true");
    EXPECT_EQ(Run("shown[shown.length - 1]"), R"({"name":"MainMenu","params":{},"focus":{"path":[2],"chosen":7}})");
    // Nothing left to go back to: the stage asks whether to leave.
    EXPECT_EQ(Run("navigator.back()"), "false");
    EXPECT_EQ(Run("navigator.currentName"), "\"MainMenu\"");
}

TEST_F(MovieParts, TheNavigatorReplacesAndRestartsWithoutAWayBack) {
    Load(kNavigator);
    Run("navigator.go('LogInFirstBoot')");
    Run("navigator.go('LogInSignIn')");
    Run("navigator.replace('LogInWelcome')");
    EXPECT_EQ(Run("navigator.history.map(function (h) { return h.name; })"), "[\"LogInFirstBoot\"]");
    Run("navigator.restart('MainMenu')");
    EXPECT_EQ(Run("navigator.history.length"), "0");
    EXPECT_EQ(Run("shown[shown.length - 1].focus"), "null");
    EXPECT_EQ(Run("navigator.knows('MediaMovies') && navigator.idOf('MediaMovies') === 40000"), "true");
    EXPECT_EQ(Run("navigator.knows('Nowhere') || navigator.fileOf('Nowhere') !== ''"), "false");
}

// The program stand-in: answers GetMedia with `accept` and keeps the callbacks.
const char kRequests[] = R"(
    property var sent: []
    property bool accept: true
    property var lists: []
    Requests {
        id: requests
        program: function (name, callback, request) {
            if (!accept) { accept = true; return false; }
            sent.push({ name: name, callback: callback, type: request.mediaType });
            return true;
        }
    }
    function rows(ids, complete) {
        var list = ids.map(function (id) { return { id: id }; });
        list.complete = complete;
        return list;
    }
    function ask(type) { requests.getMedia(type, null, null, function (list, growing) { lists.push({ type: type, n: list.length, growing: growing }); }); }
)";

TEST_F(MovieParts, RequestsGoToTheProgramOneAtATimeAndARefusedOneIsAskedAgain) {
    Load(kRequests);
    Run("accept = false");
    Run("ask('Movies')");
    Run("ask('Music')");
    // Refused once: asked again after a while, and the second waits for the first.
    ASSERT_TRUE(WaitUntil("sent.length === 1"));
    EXPECT_EQ(Run("sent[0].type"), "\"Movies\"");
    // A list still growing keeps its turn; its rows reach the screen at each step.
    Run("sent[0].callback.updateMediaFromZService(rows(['1', '2'], false), 0)");
    EXPECT_EQ(Run("sent.length"), "1");
    Run("sent[0].callback.addMediaFromZService(rows(['1', '2', '3'], true))");
    EXPECT_EQ(Run("sent.length"), "2");
    EXPECT_EQ(Run("sent[1].type"), "\"Music\"");
    EXPECT_EQ(Run("lists"), R"([{"type":"Movies","n":2,"growing":true},{"type":"Movies","n":3,"growing":false}])");
    EXPECT_EQ(Run("Object.keys(requests.knownItems).sort()"), R"(["1","2","3"])");
}

TEST_F(MovieParts, AScreenAlreadyLeftGetsNothingAndWhatItHadNotSentIsNeverAsked) {
    Load(kRequests);
    Run("ask('Movies')");
    Run("ask('TV Shows')");
    Run("requests.newScreen()");
    // The list the program took is still served to its end, but to nobody;
    // the left screen's second request is dropped, not sent after it.
    Run("sent[0].callback.updateMediaFromZService(rows(['1'], false), 0)");
    Run("sent[0].callback.addMediaFromZService(rows(['1', '2'], true))");
    EXPECT_EQ(Run("Object.keys(requests.knownItems).length"), "0");
    EXPECT_EQ(Run("lists.length"), "0");
    EXPECT_EQ(Run("sent.length"), "1");
    // The next request belongs to the screen on show.
    Run("ask('Music')");
    Run("sent[1].callback.addMediaFromZService(rows(['5'], true))");
    EXPECT_EQ(Run("sent[1].type"), "\"Music\"");
    EXPECT_EQ(Run("Object.keys(requests.knownItems)"), R"(["5"])");
    EXPECT_EQ(Run("lists"), R"([{"type":"Music","n":1,"growing":false}])");
}

TEST_F(MovieParts, AScreenThatFailsOnItsListDoesNotHoldTheQueue) {
    Load(kRequests);
    Run("requests.getMedia('Movies', null, null, function () { throw new Error('broken screen'); })");
    Run("ask('Music')");
    Run("sent[0].callback.addMediaFromZService(rows(['1'], true))");
    ASSERT_TRUE(WaitUntil("sent.length === 2"));
    EXPECT_EQ(Run("sent[1].type"), "\"Music\"");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
