#pragma once
// The server side of the front-end's social tests, in the test process: the
// real Account, Social and Media services on a service host on a free
// loopback port, the library in a temporary APPDATA (background work paused),
// the online account service played by StandInOnlineApi (with one account,
// kUser) and the Graph API played by StandInGraphApi.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/SocialService.h"
#include "services/ZService.h"
#include "support/StandInGraphApi.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"

namespace ZORVA {

class AccountManager;
class AccountService;

namespace test {

class SocialServer {
public:
    static constexpr const char* kUser = "home";
    static constexpr const char* kPassword = "s3cret-words";

    SocialServer();
    ~SocialServer();
    SocialServer(const SocialServer&) = delete;
    SocialServer& operator=(const SocialServer&) = delete;

    // `fill` runs once the library is open and before the host listens. False
    // when any part failed.
    bool Start(const std::function<void()>& fill = nullptr);
    // "http://127.0.0.1:PORT/zorva/"
    std::string BaseUrl() const;

    // The server's feed becomes these posts, as its worker would fetch them.
    void ServerFeed(const std::vector<FacebookPost>& posts);
    // A ready library object with a detail row; its id.
    static int AddObject(int classId, const std::string& title);
    // A music track (class 5).
    static int AddTrack(const std::string& title) { return AddObject(5, title); }
    // A library item as recognition leaves it: its metadata of type "track",
    // "episode" or "movie" active for the object.
    struct Item {
        std::string title;
        std::string type;
        std::string artist;
        std::string series;
        int season = 0;
        std::string description;
    };
    static int AddItem(const Item& item);

    TempAppData home;
    StandInOnlineApi online;
    StandInGraphApi graph;
    SocialService social;
    ZService host;

private:
    bool libraryOpen = false;
    std::unique_ptr<AccountManager> accounts;
    std::unique_ptr<AccountService> accountService;
};

}  // namespace test
}  // namespace ZORVA
