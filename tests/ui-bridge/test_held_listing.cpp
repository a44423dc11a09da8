// The answers the movie takes in the same call never wait for another
// request: a stand-in server holds a long album listing (as a busy server
// took seconds for it) while the movie asks for the media status and the
// watch folders and the program signs in, rates an item and deletes a
// profile. Every answer arrives while the listing is still held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "services/api/AccountServiceApi.h"
#include "support/StandInServer.h"
#include "ui-bridge/UiCommandFixture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

using std::chrono::seconds;

const char kAlbumsPath[] = "/zorva/Media/music/album";

class HeldListingTest : public UiCommandTest {
public:
    void SetUp() override {
        UiCommandTest::SetUp();
        ZServiceApiManager::Instance().Init();
        api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
        const auto json = [](const std::string& body) {
            return [body](StandInExchange& exchange) { exchange.Send(200, body, {}, "application/json"); };
        };
        server.Handle(kAlbumsPath, [](StandInExchange& exchange) {
            exchange.Stall(seconds(20));
            exchange.Send(200, "{\"status\": \"success\", \"data\": []}", {}, "application/json");
        });
        server.Handle("/zorva/Status/GetMediaStatus",
                      json("{\"status\": \"success\", \"data\": {\"downloading\": 2, \"counts\": {\"imported\": 1, "
                           "\"searching\": 4, \"unknown\": 3, \"invalid\": 5, \"ready\": 9, \"deleted\": 0}}}"));
        server.Handle("/zorva/Controller/GetWatchFolderList",
                      json("{\"status\": \"success\", \"data\": [{\"path\": \"/music\", \"status\": \"scanned\"}]}"));
        server.Handle("/zorva/Account/Login",
                      json("{\"status\": \"success\", \"data\": {\"id\": 3, \"username\": \"ann\", \"email\": "
                           "\"ann@example.org\", \"password\": \"\", \"token\": \"t0k\"}}"));
        server.Handle("/zorva/Account/DeleteProfile", json("{\"status\": \"success\"}"));
        server.Handle("/zorva/Media/", json("{\"status\": \"success\"}"));
    }
    void TearDown() override {
        server.ReleaseStalled();
        if (lister.joinable()) lister.join();
        ZServiceApiManager::Instance().Shutdown();
        UiCommandTest::TearDown();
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

    StandInServer server;
    std::shared_ptr<ZServiceRemoteApi> api;
    std::thread lister;
    std::atomic<bool> listed{false};
    std::atomic<bool> listingDone{false};
};

TEST_F(HeldListingTest, EveryAnswerArrivesWhileAListingIsHeld) {
    Play();
    StartListing();

    // The movie's own calls, answered in the same call.
    const UiValue status = Call("OnGetMediaStatus");
    ASSERT_TRUE(status.IsBool());
    EXPECT_TRUE(status.GetBool());
    UiValue recognised;
    ASSERT_TRUE(model.GetMember("mediaFileRecognised", &recognised));
    EXPECT_EQ(recognised.GetNumber(), 9);
    Call("OnGetAllWatchFolders", {objectCallback});
    EXPECT_EQ(Entries("invoke", "onRequestWatchFoldersSuccess").size(), 1u);
    EXPECT_TRUE(Call("HasWatchFolders").GetBool());

    // Sign-in, a rating and a profile's deletion.
    AccountServiceApi* accounts = api->GetAccountServiceApi();
    ASSERT_NE(accounts, nullptr);
    EXPECT_TRUE(accounts->Login("ann", "secret"));
    JsonObject rating;
    rating.SetDouble("data", 4.0);
    EXPECT_TRUE(SendMediaUpdateRequest(kUpdateRating, 12, rating));
    EXPECT_TRUE(accounts->DeleteProfile(5));

    // All of it while the listing waited.
    EXPECT_TRUE(ListingHeld());
    EXPECT_EQ(server.RequestCount("/zorva/Media/12/rating", "POST"), 1);
    EXPECT_EQ(server.RequestCount("/zorva/Account/DeleteProfile", "POST"), 1);

    // Released, the listing ends as it would have.
    server.ReleaseStalled();
    lister.join();
    EXPECT_TRUE(listed.load());
    EXPECT_EQ(server.RequestCount(kAlbumsPath), 1);
}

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
