// A library far larger than one reply may carry, against the real server:
// 150,000 tracks written straight into the library database, "Music/All
// Music" browsed through the metadata manager on the shipped movie. Every
// track reaches the movie once, in the server's order; the first rows are on
// screen before the worker has asked for the last page. How long a frame's
// update takes the UI thread is a benchmark's (bench_ui_collection).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/kit/Movie.h"
#include "support/LibraryFill.h"
#include "support/MediaServerProcess.h"
#include "support/ShippedMovie.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

constexpr int kTracks = 150000;

TEST(LargeLibrary, EveryTrackArrivesOnceInOrderWhileTheFramesGoOn) {
    const int level = Logger::Instance().level.load();
    Logger::Instance().level.store(LogLevelError);
    test::MediaServerHome home("ERROR");
    const std::string music = home.Home() + "/music";
    ASSERT_EQ(::mkdir((home.AppDir() + "/db").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(music.c_str(), 0700), 0);
    test::FillLibrary(home.DatabasePath(), music, kTracks, 20, false);
    auto server = home.StartServing("large-library");
    ASSERT_TRUE(server);
    ASSERT_TRUE(ZServiceApiManager::Instance().Init());

    test::CallbackMovie movie;
    ASSERT_TRUE(movie.Play());
    MetadataManagerSF manager(movie.view.get());
    ASSERT_TRUE(manager.Init());
    MetaDataRequestHandlerSF& handler = manager.GetRequestHandler();

    UiValue collection;
    int adds = 0, updates = 0;
    int pagesAtFirstRows = -1;
    unsigned told = 0;
    bool complete = false;
    std::string error;
    for (auto& function : movie.callback.Node()->functions) {
        if (function.first != "addMediaFromZService" && function.first != "updateMediaFromZService") continue;
        const bool add = function.first == "addMediaFromZService";
        function.second = [&, add](const UiValue* args, unsigned count, UiValue* result) {
            if (count < 1) return false;
            if (add) {
                ++adds;
                collection = args[0];
                pagesAtFirstRows = handler.PagesRequested();
            } else {
                ++updates;
                EXPECT_TRUE(args[0].SameAs(collection));
                EXPECT_EQ(count, 2u);
                if (count > 1) {
                    EXPECT_EQ(args[1].GetNumber(), told);
                }
            }
            told = args[0].GetArraySize();
            UiValue member;
            if (args[0].GetMember("complete", &member)) complete = member.GetBool();
            if (args[0].GetMember("error", &member)) error = member.GetString();
            if (result) *result = UiValue::Bool(true);
            return true;
        };
    }

    FetchMediaEvent allTracks;
    allTracks.parentId = std::to_string(test::kAllMusicFolder);
    allTracks.mediaType = "Music";
    ASSERT_TRUE(manager.RequestMedia(movie.callback, allTracks));
    const bool ended = test::WaitUntil(
        [&] {
            manager.Update(0, 16);
            return !handler.IsBusy();
        },
        // Only a give-up: on a busy machine the pages take what they take.
        std::chrono::minutes(12));
    manager.Shutdown();
    ZServiceApiManager::Instance().Shutdown();
    home.StopServing(*server);
    Logger::Instance().level.store(level);
    ASSERT_TRUE(ended);

    EXPECT_EQ(adds, 1);
    EXPECT_GT(updates, 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(error, "");
    // Pages of the whole folder: a small first one, then full ones.
    const int pages =
        1 + (kTracks - MetaDataRequestHandlerSF::kFirstPageSize + MetaDataRequestHandlerSF::kPageSize - 1) /
                MetaDataRequestHandlerSF::kPageSize;
    EXPECT_GE(pagesAtFirstRows, 1);
    EXPECT_LT(pagesAtFirstRows, pages);

    ASSERT_EQ(collection.GetArraySize(), static_cast<unsigned>(kTracks));
    int wrong = 0;
    for (unsigned i = 0; i < collection.GetArraySize(); ++i) {
        UiValue file, id;
        collection.GetElement(i, &file);
        file.GetMember("id", &id);
        if (id.GetString() != std::to_string(i + 1) && ++wrong <= 5) {
            ADD_FAILURE() << "row " << i << " is track " << id.GetString();
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ZORVA
