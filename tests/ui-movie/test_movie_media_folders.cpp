// The media folders screen of the shipped movie follows the server while it
// is open: each folder's state in words a person uses (never the server's
// raw word), a state that moves on without opening the screen again, a
// folder added elsewhere appearing with the person's row kept, and one
// failed answer (the program hands an empty list) not emptying the screen.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

constexpr int kMediaFolders = 90021;

void Walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) Walk(child, visit);
}

class MediaFoldersScreen : public ::testing::Test {
protected:
    void SetUp() override {
        movie.library = SmallLibrary;
        movie.folders = {"/srv/media/films", "/srv/media/music"};
        // The server's answer: the folders with their states; an empty
        // list while it does not answer (as the program hands it).
        movie.answers["OnGetAllWatchFolders"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue list = movie.Make("com.zorva.model.Collection");
            for (const std::string& path : serverDown ? std::vector<std::string>() : movie.folders) {
                UiValue folder = movie.Make("com.zorva.model.WatchFolder");
                folder.SetMember("path", UiValue::String(path));
                folder.SetMember("status", UiValue::String(status.count(path) ? status[path] : "SCANNED"));
                list.PushBack(folder);
            }
            movie.Invoke(args[0], "onRequestWatchFoldersSuccess", {list});
        };
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const MovieCall& call : movie.calls) std::cout << "call: " << call.name << "\n";
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    void Open() {
        movie.signedIn = true;
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_EQ(movie.Screen(), 20000);
        movie.Keys("R R R R R R R E D E");
        ASSERT_EQ(movie.Screen(), kMediaFolders);
        movie.Settle();
    }
    // Whether a text element on the stage shows exactly `text` now.
    bool Showing(const std::string& text) {
        bool found = false;
        Walk(movie.Qml()->RootItem(), [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && item->isVisible() &&
                item->property("text").toString() == QString::fromStdString(text))
                found = true;
        });
        return found;
    }
    size_t Asked() const { return movie.Calls("OnGetAllWatchFolders").size(); }
    // The screen's own poll of the server (on the movie's clock).
    bool NextPoll() {
        const size_t before = Asked();
        return movie.WaitForTime([&] { return Asked() > before; });
    }

    MovieDriver movie;
    std::map<std::string, std::string> status;
    bool serverDown = false;
};

struct StatusCase {
    const char* server;
    const char* shown;
};

class MediaFolderStatus : public MediaFoldersScreen, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MediaFolderStatus, ShownInPlainWords) {
    const StatusCase& c = GetParam();
    status["/srv/media/films"] = c.server;
    Open();
    EXPECT_TRUE(Showing(c.shown)) << "'" << c.shown << "' is not shown for " << c.server;
    EXPECT_FALSE(Showing(c.server)) << "the server's word is shown as it is";
}

INSTANTIATE_TEST_SUITE_P(Words, MediaFolderStatus,
                         ::testing::Values(StatusCase{"SCANNING", "Being scanned"}, StatusCase{"SCANNED", "Up to date"},
                                           StatusCase{"WATCHING", "Watched"},
                                           StatusCase{"DISCONNECTED", "Not connected"},
                                           StatusCase{"scanning", "Being scanned"},
                                           StatusCase{"PAUSED", "Paused"}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             std::string name = info.param.server;
                             return name + (name[0] >= 'a' ? "Lower" : "");
                         });

TEST_F(MediaFoldersScreen, AStateFollowsTheServerWhileTheScreenIsOpen) {
    status["/srv/media/films"] = "SCANNING";
    Open();
    ASSERT_TRUE(Showing("Being scanned"));
    movie.Frame("media-folders-scanning");
    status["/srv/media/films"] = "SCANNED";
    ASSERT_TRUE(movie.WaitForTime([&] { return Showing("Up to date") && !Showing("Being scanned"); }));
    EXPECT_EQ(movie.Screen(), kMediaFolders);
    movie.Frame("media-folders-scanned");
}

TEST_F(MediaFoldersScreen, AFolderAddedElsewhereAppearsAndThePersonsRowStays) {
    Open();
    ASSERT_EQ(movie.Variable("shown.folders.length").GetNumber(), 2);
    // On the second folder (music) when a folder sorted before it comes.
    movie.Keys("D D");
    movie.folders.insert(movie.folders.begin(), "/srv/media/audiobooks");
    ASSERT_TRUE(movie.WaitForTime([&] { return movie.Variable("shown.folders.length").GetNumber() == 3; }));
    movie.Settle();
    EXPECT_TRUE(Showing("/srv/media/audiobooks"));
    movie.Frame("media-folders-added-elsewhere");
    // Enter asks about the row the person was on; Remove removes that one.
    movie.Keys("E L E");
    ASSERT_EQ(movie.Calls("OnDeleteWatchFolder").size(), 1u);
    EXPECT_EQ(movie.Calls("OnDeleteWatchFolder")[0].args[0].GetString(), "/srv/media/music");
    // The folder removed goes from the list.
    ASSERT_TRUE(movie.WaitForTime([&] { return movie.Variable("shown.folders.length").GetNumber() == 2; }));
}

TEST_F(MediaFoldersScreen, OneFailedAnswerDoesNotEmptyTheList) {
    Open();
    ASSERT_EQ(movie.Variable("shown.folders.length").GetNumber(), 2);
    serverDown = true;
    ASSERT_TRUE(NextPoll());
    movie.Settle();
    EXPECT_EQ(movie.Variable("shown.folders.length").GetNumber(), 2);
    EXPECT_TRUE(Showing("/srv/media/music"));
    // Said again: the server has no folders now.
    ASSERT_TRUE(NextPoll());
    movie.Settle();
    EXPECT_EQ(movie.Variable("shown.folders.length").GetNumber(), 0);
    // And back.
    serverDown = false;
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(movie.Variable("shown.folders.length").GetNumber(), 2);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
