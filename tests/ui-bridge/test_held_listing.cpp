// The answers the movie takes in the same call never wait for the server:
// the media status and the watch folders come from what the status worker
// keeps; a rating (with the look-up of the item its activity post names),
// a sign-in and a profile's deletion go out on the request worker and their
// outcome arrives on a later frame. A stand-in server holds a long album
// listing (as a busy server took seconds for it), or answers nothing at all;
// the frames (the UI thread's turns, which run what the workers hand back)
// go on meanwhile and every answer arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/screens/LogInScreens.h"
#include "frontend/screens/SettingsScreens.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/SocialServiceApi.h"
#include "support/StandInServer.h"
#include "ui-bridge/UiCommandFixture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

using std::chrono::seconds;

const char kAlbumsPath[] = "/zorva/Media/music/album";
const char kNotSaved[] = "Could not save the rating.";
const char kNotShared[] = "The rating was saved, but it could not be shared.";
const char kNoSignIn[] = "ZORVA could not sign you in: the online service did not answer.";
const char kNotDeleted[] = "Unable to delete the profile.";
const char kLoginReply[] =
    "{\"status\": \"success\", \"data\": {\"id\": 3, \"username\": \"ann\", \"email\": \"ann@example.org\", "
    "\"password\": \"\", \"token\": \"t0k\"}}";

StandInServer::Handler Json(const std::string& body) {
    return [body](StandInExchange& exchange) { exchange.Send(200, body, {}, "application/json"); };
}

class HeldListingTest : public UiCommandTest {
public:
    void SetUp() override {
        UiCommandTest::SetUp();
        ZServiceApiManager::Instance().Init();
        api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
        context.api = api.get();
    }
    void TearDown() override {
        server.ReleaseStalled();
        if (lister.joinable()) lister.join();
        ZServiceApiManager::Instance().Shutdown();
        context.metadata = nullptr;
        if (metadata) metadata->Shutdown();
        metadata.reset();
        UiCommandTest::TearDown();
    }

    void ServeLibrary() {
        server.Handle(kAlbumsPath, [](StandInExchange& exchange) {
            exchange.Stall(seconds(60));
            exchange.Send(200, "{\"status\": \"success\", \"data\": []}", {}, "application/json");
        });
        server.Handle("/zorva/Status/GetMediaStatus",
                      Json("{\"status\": \"success\", \"data\": {\"downloading\": 2, \"counts\": {\"imported\": 1, "
                           "\"searching\": 4, \"unknown\": 3, \"invalid\": 5, \"ready\": 9, \"deleted\": 0}}}"));
        server.Handle("/zorva/Controller/GetWatchFolderList",
                      Json("{\"status\": \"success\", \"data\": [{\"path\": \"/music\", \"status\": \"scanned\"}]}"));
        server.Handle("/zorva/Account/Login", Json(kLoginReply));
        server.Handle("/zorva/Account/DeleteProfile", Json("{\"status\": \"success\"}"));
    }

    // The metadata worker's listing, held by the server until released.
    void StartListing() {
        lister = std::thread([this] {
            JsonObject data;
            data.SetInt("limit", -1);
            listed = SendServiceRequest("Media", "GET", "music/album", &data, nullptr);
            listingDone = true;
        });
        ASSERT_TRUE(server.WaitFor([this] { return server.RequestCount(kAlbumsPath) == 1; }, seconds(20)));
    }
    bool ListingHeld() const { return !listingDone.load() && server.RequestCount(kAlbumsPath) == 1; }

    // One turn of the frame loop as far as the bridge takes part in it.
    void Frame() {
        ZServiceApiManager::Instance().RunUiTasks();
        ++frames;
    }
    // Frames until `done` holds; the frames it took (-1: given up).
    int FramesUntil(const std::function<bool()>& done, seconds giveUp = seconds(60)) {
        const long start = frames;
        const auto end = std::chrono::steady_clock::now() + giveUp;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return -1;
            Frame();
            std::this_thread::yield();
        }
        return static_cast<int>(frames - start);
    }

    double ModelNumber(const char* name) {
        UiValue value;
        return model.GetMember(name, &value) && value.IsNumber() ? value.GetNumber() : -1;
    }
    size_t ErrorScreens(const std::string& text) {
        size_t shown = 0;
        for (const JsonObject& entry : Entries("invoke", "DisplayErrorScreen")) {
            shown += Args(entry).find(text) != std::string::npos;
        }
        return shown;
    }
    UiValue RatedItem(const char* id, double rating) {
        return NewObject("com.zorva.model.MediaFile", {{"id", UiValue::String(id)}, {"rating", UiValue::Number(rating)}});
    }

    // The movie's invoke of `name` ended with these arguments (JSON text).
    bool InvokedWith(const std::string& name, const std::string& args) {
        for (const JsonObject& entry : Entries("invoke", name)) {
            if (Args(entry) == JsonValue::Parse(args).AsString()) return true;
        }
        return false;
    }

    StandInServer server;
    std::shared_ptr<ZServiceRemoteApi> api;
    std::unique_ptr<MetadataManagerSF> metadata;
    std::thread lister;
    std::atomic<bool> listed{false};
    std::atomic<bool> listingDone{false};
    long frames = 0;
};

TEST_F(HeldListingTest, EveryAnswerArrivesOverFramesWhileAListingIsHeld) {
    ServeLibrary();
    server.Handle("/zorva/Media/12/rating", Json("{\"status\": \"success\"}"));
    server.Handle("/zorva/media/12/rating", Json("{\"status\": \"success\"}"));
    Play();
    StartListing();

    // Nothing is known yet: the status is owed and told on a later frame.
    const UiValue status = Call("OnGetMediaStatus");
    ASSERT_TRUE(status.IsBool());
    EXPECT_FALSE(status.GetBool());
    EXPECT_GT(FramesUntil([this] { return ModelNumber("mediaFileRecognised") == 9; }), 0);
    EXPECT_EQ(ModelNumber("mediaFilePending"), 5);
    EXPECT_EQ(ModelNumber("mediaFileUnknown"), 8);
    EXPECT_EQ(ModelNumber("mediaFileDownloads"), 2);
    // Known now: answered in the same call.
    EXPECT_TRUE(Call("OnGetMediaStatus").GetBool());
    Call("OnGetAllWatchFolders", {objectCallback});
    EXPECT_GE(FramesUntil([this] { return Entries("invoke", "onRequestWatchFoldersSuccess").size() == 1; }), 0);
    EXPECT_TRUE(Call("HasWatchFolders").GetBool());

    // A rating: both of its requests, then nothing said against it.
    Call("OnItemRated", {RatedItem("12", 4)});
    EXPECT_GT(FramesUntil([this] {
                  return server.RequestCount("/zorva/media/12/rating", "POST") == 1 &&
                         ZServiceApiManager::Instance().PostedRequestsDone();
              }),
              0);
    EXPECT_EQ(server.RequestCount("/zorva/Media/12/rating", "POST"), 1);
    Frame();
    EXPECT_EQ(ErrorScreens(kNotSaved), 0u);

    // Sign-in and a profile's deletion, on transfers of their own.
    AccountServiceApi* accounts = api->GetAccountServiceApi();
    ASSERT_NE(accounts, nullptr);
    EXPECT_TRUE(accounts->Login("ann", "secret"));
    EXPECT_TRUE(accounts->DeleteProfile(5));
    EXPECT_EQ(server.RequestCount("/zorva/Account/DeleteProfile", "POST"), 1);

    // All of it while the listing waited.
    EXPECT_TRUE(ListingHeld());
    server.ReleaseStalled();
    lister.join();
    EXPECT_TRUE(listed.load());
    EXPECT_EQ(server.RequestCount(kAlbumsPath), 1);
}

// A server that takes every request and answers none: each of the movie's
// calls returns while its request is still open at the server, the frames
// go on, and once the requests give up the movie hears of it.
TEST_F(HeldListingTest, AServerThatNeverAnswersNeverStopsTheFrames) {
    server.Handle("/zorva/", [](StandInExchange& exchange) {
        exchange.Stall(seconds(60));
        exchange.Send(503, "late");
    });
    Play();

    EXPECT_FALSE(Call("OnGetMediaStatus").GetBool());
    Call("OnGetAllWatchFolders", {objectCallback});
    EXPECT_FALSE(Call("HasWatchFolders").GetBool());
    Call("OnItemRated", {RatedItem("12", 4)});

    // The status worker's round and the rating are both still on their way.
    ASSERT_TRUE(server.WaitFor([this] { return server.InFlight() >= 2; }, seconds(60)));
    EXPECT_GE(api->TransfersInProgress(), 2u);
    bool held = true;
    EXPECT_EQ(FramesUntil([&] {
                  held = held && api->TransfersInProgress() > 0;
                  return !held || frames >= 100;
              }),
              100);
    EXPECT_TRUE(held);

    // The requests give up by themselves: an empty list for the folders
    // screen, and the rating said not to be saved.
    EXPECT_GT(FramesUntil([this] {
                  return Entries("invoke", "onRequestWatchFoldersSuccess").size() == 1 && ErrorScreens(kNotSaved) == 1;
              }),
              0);
    EXPECT_FALSE(Call("OnGetMediaStatus").GetBool());
}

// A rating the server refuses is said on screen, on the frame after its answer.
TEST_F(HeldListingTest, ARatingTheServerRefusesIsSaidOnScreen) {
    server.Handle("/zorva/", Json("{\"status\": \"error\", \"error\": \"no such item\"}"));
    Play();
    UiValue item = RatedItem("12", 3);
    {
        UiCallScope call;
        SimpleRefDataHolder<UiValue> holder(item);
        EXPECT_TRUE(script.SetMediaRatingLater(&holder, false));
    }
    EXPECT_GT(FramesUntil([this] { return ErrorScreens(kNotSaved) == 1; }), 0);
    EXPECT_EQ(server.RequestCount("/zorva/media/12/rating", "POST"), 1);

    // An item that cannot be rated sends nothing and is refused at once.
    UiValue bad = RatedItem("../Controller/StopMediaServer", 3);
    UiCallScope call;
    SimpleRefDataHolder<UiValue> holder(bad);
    EXPECT_FALSE(script.SetMediaRatingLater(&holder, false));
    EXPECT_EQ(server.TotalRequests(), 1);
}

// A server that takes one request and never answers it, while it answers
// the rest: the movie's call returns before the request is answered, the
// frames go on while it is held, and it ends in its failure message. The
// same server answering: the call's success reaches the movie.
struct SilenceCase {
    const char* label;
    const char* heldPath;
    // The held path's answer when the server answers.
    const char* answer;
    // Handlers (other than the held path) and what the program needs first.
    std::function<void(HeldListingTest&)> prepare;
    // The movie's call; it must return at once.
    std::function<void(HeldListingTest&)> act;
    std::function<bool(HeldListingTest&)> succeeded;
    std::function<bool(HeldListingTest&)> failed;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.label; }

class ServerSilence : public HeldListingTest, public ::testing::WithParamInterface<std::tuple<SilenceCase, bool>> {
public:
    void SetUp() override {
        HeldListingTest::SetUp();
        handler.answer = [this](Event& event) {
            // The screen each call is made on.
            return signInScreen.OnEvent(event) || profileScreen.OnEvent(event);
        };
    }
    Screen_LogInSignIn signInScreen;
    Screen_SettingEditProfile profileScreen;
};

const SilenceCase kSilenceCases[] = {
    {"SignIn", "/zorva/Account/Login", kLoginReply, [](HeldListingTest&) {},
     [](HeldListingTest& t) {
         const UiValue started = t.Call("OnRequestSignIn", {UiValue::String("ann"), UiValue::String("secret")});
         EXPECT_TRUE(started.IsBool() && started.GetBool());
     },
     [](HeldListingTest& t) { return t.InvokedWith("SignInFinished", "[true, false]"); },
     [](HeldListingTest& t) {
         return t.InvokedWith("SignInFinished", "[false, false]") && t.ErrorScreens(kNoSignIn) == 1;
     }},
    {"DeleteProfile", "/zorva/Account/DeleteProfile", "{\"status\": \"success\"}",
     [](HeldListingTest& t) {
         t.server.Handle("/zorva/Account/Login", Json(kLoginReply));
         t.server.Handle("/zorva/Account/GetAllProfiles",
                         Json("{\"status\": \"success\", \"data\": [{\"id\": 4, \"name\": \"Kids\"}]}"));
         ASSERT_TRUE(t.api->GetAccountServiceApi()->Login("ann", "secret"));
     },
     [](HeldListingTest& t) { t.Call("OnDeleteProfile", {t.callback, UiValue::String("5")}); },
     [](HeldListingTest& t) { return t.InvokedWith("OnDeleteProfileSuccess", "[false]"); },
     [](HeldListingTest& t) {
         return t.Entries("invoke", "OnDeleteProfileFailed").size() == 1 && t.ErrorScreens(kNotDeleted) == 1;
     }},
    {"SharedRating", "/zorva/Media/12",
     "{\"status\": \"success\", \"data\": {\"type\": \"movie\", \"object_id\": 12, \"status\": \"ready\", "
     "\"title\": \"Heat\", \"filepath\": \"/v/heat.mkv\"}}",
     [](HeldListingTest& t) {
         t.server.Handle("/zorva/media/12/rating", Json("{\"status\": \"success\"}"));
         t.server.Handle("/zorva/Media/12/rating", Json("{\"status\": \"success\"}"));
         t.server.Handle("/zorva/Media/12/album_art",
                         Json("{\"status\": \"success\", \"data\": {\"album_art\": {\"album_art\": "
                              "\"https://img.example.org/heat.jpg\"}}}"));
         t.server.Handle("/zorva/Media/12/type", Json("{\"status\": \"success\", \"data\": {\"type\": \"movie\"}}"));
         t.server.Handle("/zorva/Social/", Json("{\"id\": \"99_1\"}"));
         UserProfile profile;
         profile.id = 4;
         profile.name = "Kids";
         profile.facebook.accessToken = "fb-token";
         ASSERT_TRUE(t.api->GetSocialServiceApi()->SetCurrentProfile(profile));
         t.metadata = std::make_unique<MetadataManagerSF>(t.view.get());
         ASSERT_TRUE(t.metadata->Init());
         t.context.metadata = t.metadata.get();
     },
     [](HeldListingTest& t) { t.Call("OnItemRated", {t.RatedItem("12", 4)}); },
     [](HeldListingTest& t) {
         for (const StandInRequest& post : t.server.Requests("/zorva/Social/PostFacebookStatusMessage")) {
             if (post.body.find("Gave Heat 4 stars") != std::string::npos) return true;
         }
         return false;
     },
     [](HeldListingTest& t) { return t.ErrorScreens(kNotShared) == 1; }},
};

TEST_P(ServerSilence, TheFramesGoOnAndTheMovieHearsHowItEnded) {
    const SilenceCase& c = std::get<0>(GetParam());
    const bool silent = std::get<1>(GetParam());
    const std::string answer = c.answer;
    server.Handle(c.heldPath, [silent, answer](StandInExchange& exchange) {
        if (silent) {
            exchange.Stall(seconds(60));
            exchange.Send(503, "late");
            return;
        }
        exchange.Send(200, answer, {}, "application/json");
    });
    Play();
    c.prepare(*this);
    if (HasFatalFailure()) return;
    recorder->Clear();

    c.act(*this);
    if (silent) {
        // The call has returned while its request waits at the server.
        ASSERT_TRUE(server.WaitFor([&] { return server.RequestCount(c.heldPath) == 1 && server.InFlight() >= 1; },
                                   seconds(60)));
        EXPECT_FALSE(c.failed(*this));
        bool held = true;
        EXPECT_EQ(FramesUntil([&] {
                      held = held && server.InFlight() > 0;
                      return !held || frames >= 100;
                  }),
                  100);
        EXPECT_TRUE(held);
        EXPECT_GT(FramesUntil([&] { return c.failed(*this); }), 0);
        EXPECT_FALSE(c.succeeded(*this));
    } else {
        EXPECT_GT(FramesUntil([&] { return c.succeeded(*this); }), 0) << [this] {
            std::string all;
            for (const std::string& line : log.Lines()) all += line + "\n";
            return all;
        }();
        EXPECT_FALSE(c.failed(*this));
        EXPECT_EQ(ErrorScreens(""), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ServerSilence,
                         ::testing::Combine(::testing::ValuesIn(kSilenceCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "SilentServer" : "AnsweringServer");
                         });

// Requests of a thread with a short limit share it: once it has run out, a
// request fails at once and never reaches the server.
TEST_F(HeldListingTest, ARequestPastItsThreadsLimitFailsWithoutBeingSent) {
    ZServiceRemoteApi::ShortLimit limit(1);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) std::this_thread::yield();
    ServiceResponse response;
    EXPECT_EQ(api->CallService(ServiceRequest("Status", "GetMediaStatus", JsonValue()), response),
              HttpClient::kRequestFailed);
    EXPECT_EQ(server.TotalRequests(), 0);
}

}  // namespace
