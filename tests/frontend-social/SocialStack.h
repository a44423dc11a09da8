#pragma once
// What the front-end's social tests run against: the server side of
// SocialServer and the front-end's HTTP API to it, which counts the commands
// it sends. TestContext is the main object as the bridge and the relay see it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/bridge/Events.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "services/api/ServerEndpoint.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/UserProfile.h"
#include "support/BridgeContext.h"
#include "support/SocialServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// The front-end's HTTP API, counting the commands it sends ("Service/command")
// and holding chosen commands back before they go out, as a slow server would:
// for a fixed time, or until the test releases them.
class CountingRemoteApi : public ZServiceRemoteApi {
public:
    using ZServiceRemoteApi::ZServiceRemoteApi;
    ~CountingRemoteApi() override {
        Release();
        StopClients();
    }

    int CallService(const ServiceRequest& request, ServiceResponse& response) override {
        const std::string key = request.service + "/" + request.command;
        std::chrono::milliseconds delay(0);
        bool held = false;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            ++counts_[key];
            ++total_;
            const auto found = delays_.find(key);
            if (found != delays_.end()) delay = found->second;
            held = held_.count(key) > 0 && !released_;
            if (held) {
                ++delayed_;
                releasedChanged_.wait(guard, [this] { return released_; });
            }
        }
        if (delay.count() > 0) {
            ++delayed_;
            std::this_thread::sleep_for(delay);  // a fixed hold-up, as the slow server's
        }
        const int result = ZServiceRemoteApi::CallService(request, response);
        if (held || delay.count() > 0) ++delayedDone_;
        return result;
    }
    // Calls of the command wait until Release.
    void Hold(const std::string& serviceAndCommand) {
        std::lock_guard<std::mutex> guard(mutex_);
        held_.insert(serviceAndCommand);
    }
    void Release() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            released_ = true;
        }
        releasedChanged_.notify_all();
    }
    void SetDelay(const std::string& serviceAndCommand, std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> guard(mutex_);
        delays_[serviceAndCommand] = delay;
    }
    // Delayed calls begun and finished.
    int Delayed() const { return delayed_.load(); }
    int DelayedDone() const { return delayedDone_.load(); }
    int Count(const std::string& serviceAndCommand) const {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = counts_.find(serviceAndCommand);
        return found == counts_.end() ? 0 : found->second;
    }
    int Total() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return total_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::set<std::string> held_;
    bool released_ = false;
    std::condition_variable releasedChanged_;
    int total_ = 0;
    std::atomic<int> delayed_{0};
    std::atomic<int> delayedDone_{0};
};

// A UI host that offers only a script interface.
class ScriptOnlyUI : public UserInterface {
public:
    explicit ScriptOnlyUI(UIScriptInterface* script) : script_(script) {}
    bool Init(EventHandler*, const std::string&) override { return true; }
    void Shutdown() override {}
    void Start() override {}
    void OnResize(int, int) override {}
    void SetViewport(int, int) override {}
    bool HandleEvent(UserData*) override { return false; }
    void Render(uint64_t, uint64_t) override {}
    UIScriptInterface* GetScriptInterface() override { return script_; }
    bool IsInitialized() override { return true; }
    void GetViewportSize(int* width, int* height) override { *width = *height = 0; }
    MediaPlayerUI* CreateMediaPlayerUI() override { return nullptr; }
    MetadataManager* CreateMetadataManager() override { return nullptr; }

private:
    UIScriptInterface* script_;
};

// The main object as the bridge and the relay see it, over a real
// configuration file. Events go to `onEvent` when set.
class TestContext : public BridgeContext {
public:
    UserInterface* GetUI() override { return ui; }
    bool OnEvent(Event& event) override {
        eventTypes.push_back(event.GetType());
        return onEvent ? onEvent(event) : false;
    }
    MetadataManager* GetMetadataManager() override { return metadata; }
    MediaPlayerUI* GetMediaPlayer() override { return player; }
    SocialUtils* GetSocialUtils() override { return relay; }

    UserInterface* ui = nullptr;
    MetadataManager* metadata = nullptr;
    MediaPlayerUI* player = nullptr;
    SocialUtils* relay = nullptr;
    std::vector<int> eventTypes;
    std::function<bool(Event&)> onEvent;
};

// The profile the Graph stand-in accepts.
inline UserProfile ConnectedProfile(int id, const std::string& name = "Living room") {
    UserProfile profile;
    profile.id = id;
    profile.name = name;
    profile.facebook.id = StandInGraphApi::kMe;
    profile.facebook.name = "Ann Lee";
    profile.facebook.accessToken = StandInGraphApi::kToken;
    return profile;
}

inline std::string GraphTime(int secondsAgo) { return StandInGraphApi::TimeAgo(secondsAgo); }

inline FacebookPost Post(const std::string& id, const std::string& message, const std::string& author,
                         const std::string& authorId) {
    FacebookPost post;
    post.id = id;
    post.from = FacebookUser(author, authorId);
    post.message = message;
    post.type = "status";
    post.created_time = "2011-03-05T10:00:00+0000";
    post.updated_time = post.created_time;
    post.attribution = "ZORVA";
    return post;
}

inline FacebookComment Comment(const std::string& id, const std::string& message, const std::string& author,
                               const std::string& authorId) {
    FacebookComment comment;
    comment.id = id;
    comment.message = message;
    comment.from = FacebookUser(author, authorId);
    comment.created_time = "2011-03-05T10:01:00+0000";
    return comment;
}

// The server side with the front-end's API to it.
class SocialStack : public SocialServer {
public:
    // Also the process's shared API (the metadata manager's) goes to the host.
    bool Start(const std::function<void()>& fill = nullptr) {
        if (!SocialServer::Start(fill)) return false;
        api = std::make_shared<CountingRemoteApi>(BaseUrl());
        std::filesystem::create_directories(std::filesystem::path(ServerEndpoint::ConfigPath()).parent_path());
        return WriteFile(ServerEndpoint::ConfigPath(),
                         "{\"ZService\": {\"ServerPort\": " + std::to_string(host.GetPort()) + "}}") &&
               ZServiceApiManager::Instance().Init();
    }
    // The APIs go first: their alert workers call the host.
    ~SocialStack() {
        api.reset();
        ZServiceApiManager::Instance().Shutdown();
    }

    std::shared_ptr<CountingRemoteApi> api;
};

}  // namespace test
}  // namespace ZORVA
