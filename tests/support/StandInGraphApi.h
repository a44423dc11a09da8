#pragma once
// Plays the Facebook Graph API on a free loopback port for the Social tests.
//
//   StandInGraphApi graph;                        // accepts StandInGraphApi::kToken
//   graph.SetHomeFeed({post1, post2});            // GET me/home
//   graph.SetLikers("1_2", {FacebookUser("Bob", "2")});
//   ConfigManager::Instance().SetString("Social/GraphBaseUrl", graph.BaseUrl());
//   ... graph.Count("GET", "1_2/likes") ...
//
// Routes (paths below the base address):
//   GET  me/home            {"data": home feed}
//   POST me/feed            {"id": "<me>_<n>"}
//   GET  <id>/likes         {"data": likers}        POST: true
//   GET  <id>/comments      {"data": comments}      POST: {"id": "<id>_<n>"}
//   GET  <id>/statuses      {"data": statuses}
//   GET  <id>/friends       {"data": friends}
//   GET  <id>               the object set for it, else an error object (404)
//   GET  <id>/picture       kPictureBytes (no token needed, as on Graph)
// A request whose access_token (query or form) is not accepted gets Graph's
// OAuth error object with status 400. SetReply overrides a route with any
// status and text (error objects, "true", garbage); SetStall holds a route's
// answers back. Every request is recorded with its parsed query and form.
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StandInServer.h"
#include "services/api/SocialRecords.h"

namespace ZORVA {
namespace test {

struct GraphRequest {
    std::string method;
    std::string path;  // below the base address, no query
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> form;  // POST bodies
    std::string body;
};

class StandInGraphApi {
public:
    static constexpr const char* kToken = "graph-token-1";
    static constexpr const char* kMe = "100001";
    static constexpr const char* kPictureBytes = "picture-bytes";

    StandInGraphApi();
    ~StandInGraphApi();
    StandInGraphApi(const StandInGraphApi&) = delete;
    StandInGraphApi& operator=(const StandInGraphApi&) = delete;

    bool IsRunning() const { return server_.IsRunning(); }
    // "http://127.0.0.1:PORT/graph/"
    std::string BaseUrl() const;
    StandInServer& Server() { return server_; }

    void AcceptToken(const std::string& token);
    void SetHomeFeed(const std::vector<FacebookPost>& posts);
    void SetLikers(const std::string& id, const std::vector<FacebookUser>& likers);
    void SetComments(const std::string& id, const std::vector<FacebookComment>& comments);
    void SetStatuses(const std::string& id, const std::vector<FacebookPost>& statuses);
    void SetFriends(const std::string& id, const std::vector<FacebookUser>& friends);
    void SetObject(const std::string& id, const std::string& jsonText);
    // Replaces the route's answer (method "GET" or "POST", path as above).
    void SetReply(const std::string& method, const std::string& path, int status, const std::string& body);
    void ClearReply(const std::string& method, const std::string& path);
    // Requests to the path (any method) wait this long, or until the stand-in
    // stops, before they are answered.
    void SetStall(const std::string& path, std::chrono::milliseconds duration);

    std::vector<GraphRequest> Requests() const;
    int Count(const std::string& method, const std::string& path) const;
    int Total() const;

    // Graph's error object: {"error": {"message", "type": "OAuthException", "code"}}.
    static std::string ErrorObject(const std::string& message, int code = 190);
    // A Graph time (UTC) that many seconds before now.
    static std::string TimeAgo(int seconds);

private:
    void Answer(StandInExchange& exchange);
    std::string DataOf(const std::map<std::string, std::string>& lists, const std::string& id) const;

    StandInServer server_;
    mutable std::mutex mutex_;
    std::set<std::string> tokens_;
    std::string homeFeed_ = "[]";
    // Element texts of the "data" arrays by id (JSON array text).
    std::map<std::string, std::string> likers_, comments_, statuses_, friends_;
    std::map<std::string, std::string> objects_;
    std::map<std::string, std::pair<int, std::string>> replies_;  // "METHOD path"
    std::map<std::string, std::chrono::milliseconds> stalls_;
    std::vector<GraphRequest> log_;
    int created_ = 0;
};

}  // namespace test
}  // namespace ZORVA
