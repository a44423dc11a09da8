#pragma once
// The online account and metadata service for tests, on a StandInServer: it
// answers /api/<method>, records every call with its parsed query and form
// fields, answers with scripted replies per method and injects failures.
//
//   StandInOnlineApi api;                                  // http://127.0.0.1:PORT/api/
//   OnlineApiHelper::SetBaseUrl(api.BaseUrl());
//   api.SetReply("searchMovie", R"({"status":"success","data":[]})");
//   api.SetFailure("getMetaTree", StandInOnlineApi::Failure::kHttp500);
//   api.SetHandler("getToken", [](const OnlineApiCall& call) { ... return OnlineApiReply{...}; });
//   ... api.CallCount("searchMovie") ... api.Calls("searchMovie")[0].Param("token") ...
//
// Precedence per call: an injected failure, then the next scripted reply, then the
// method's handler, then its fixed reply; a method with none of them gets 404.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/StandInServer.h"

namespace ZORVA {
namespace test {

// One request as the service saw it.
struct OnlineApiCall {
    std::string method;      // "searchMovie"
    std::string httpMethod;  // "GET", "POST"
    std::string query;       // raw query string
    std::string body;        // raw request body
    // Decoded fields in the order sent; a key may repeat ("filename[]").
    std::vector<std::pair<std::string, std::string>> queryFields;
    std::vector<std::pair<std::string, std::string>> formFields;  // url-encoded POST bodies only

    // The first value of a field, the query first, then the form; "" when absent.
    std::string Param(const std::string& name) const;
    bool HasParam(const std::string& name) const;
    // Every value of a repeated form field, in order.
    std::vector<std::string> FormValues(const std::string& name) const;
};

struct OnlineApiReply {
    int status = 200;
    std::string body;
};

// How the service recognises one file: the states its recognizeMedia and then
// each queryMediaQueue answer ("pending", "ready" or "fail"; the last repeats),
// and what a "ready" names.
struct OnlineRecognition {
    std::vector<std::string> states{"ready"};
    int mediaId = 0;
    int grandParentId = 0;
    int parentMetaNo = 0;
    int childrenMetaNo = 0;
};

class StandInOnlineApi {
public:
    enum class Failure {
        kNone,
        kFalse,       // the text "false"
        kNotJson,     // text that is not JSON
        kJsonArray,   // a JSON array
        kEmptyBody,   // 200 with no body
        kHttp500,     // status 500 with a JSON error body
        kStall,       // headers and a first byte, then nothing until released or stopped
        kHugeBody,    // 20 MiB of JSON, its length not announced
    };
    static constexpr size_t kHugeBodyBytes = size_t(20) << 20;

    using Handler = std::function<OnlineApiReply(const OnlineApiCall&)>;

    StandInOnlineApi();
    explicit StandInOnlineApi(const StandInServer::Options& options);  // https with a certificate

    bool IsRunning() const { return server_.IsRunning(); }
    void Stop() { server_.Stop(); }
    // "http://127.0.0.1:PORT/api/"
    std::string BaseUrl() const;
    // BaseUrl() + method
    std::string MethodUrl(const std::string& method) const;
    StandInServer& Server() { return server_; }

    // A fixed reply (status 200) to every call of the method.
    void SetReply(const std::string& method, const std::string& body, int status = 200);
    // Replies used once each, in order, before the handler or the fixed reply.
    void Script(const std::string& method, const std::vector<OnlineApiReply>& replies);
    void SetHandler(const std::string& method, Handler handler);
    // Every call of the method fails so until set back to kNone; an empty method
    // name means every method.
    void SetFailure(const std::string& method, Failure failure);

    // Plays the account methods (getToken, createAccount, createProfile,
    // getProfile, getProfiles, deleteProfile) over accounts kept here. A login
    // name matches a user name or an e-mail; tokens read "<id>|<random>"; every
    // profile carries external.facebook.accessToken. Handlers set later win.
    void ServeAccounts();
    // An account the service knows; its id.
    int AddAccount(const std::string& username, const std::string& email, const std::string& password);
    // Every token getToken handed out, in order.
    std::vector<std::string> IssuedTokens() const;
    // The Facebook access token of a profile ("" when unknown).
    std::string ProfileAccessToken(int profileId) const;
    // Replaces a profile's Facebook access token ("" : not linked to Facebook).
    void SetProfileAccessToken(int profileId, const std::string& token);
    // Whether profiles made from now on are linked to Facebook (they are at first).
    void LinkNewProfiles(bool linked);

    // Plays the metadata methods: recognizeMedia and queryMediaQueue as scripted
    // per file name (an unknown file fails), getMetaTree from the trees of
    // `fixtureDir` (*.json, "HOST" in them made this server's address) and
    // those added, the full-metadata methods by source id, voteMediaMeta,
    // getReleaseImages (addresses under /img/), recognizeAlbum (release 3100
    // of album 3000 with its two tracks), and /img/ itself: a JPEG made
    // with convert. Searches answer what SetReply scripts.
    bool ServeMetadata(const std::string& fixtureDir);
    void ScriptRecognition(const std::string& filename, const OnlineRecognition& recognition);
    // Used for files without a script; none (the default) fails them.
    void SetDefaultRecognition(std::function<OnlineRecognition(const OnlineApiCall&)> recognition);
    // A tree served by getMetaTree under its root id.
    void AddTree(int rootId, const std::string& json);
    // A source id of the full-metadata methods naming a tree.
    void AddSource(const std::string& sourceId, int rootId);
    // The JPEG served under /img/.
    const std::string& ImageBytes() const { return jpeg_; }

    std::vector<OnlineApiCall> Calls(const std::string& method) const;
    int CallCount(const std::string& method) const;
    int TotalCalls() const;
    // Wakes stalled replies.
    void ReleaseStalled() { server_.ReleaseStalled(); }

    // The decoded pairs of url-encoded text ("+" is a blank), in order.
    static std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& text);

private:
    void Install();
    void Answer(StandInExchange& exchange);
    void SendFailure(StandInExchange& exchange, Failure failure);

    StandInServer server_;
    mutable std::mutex mutex_;
    std::vector<OnlineApiCall> calls_;
    std::map<std::string, OnlineApiReply> replies_;
    std::map<std::string, std::deque<OnlineApiReply>> scripts_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, Failure> failures_;

    struct StoredAccount {
        int id;
        std::string username, email, password;
    };
    struct StoredProfile {
        int id;
        int accountId;
        std::string name, accessToken;
    };
    int AccountOfToken(const std::string& token) const;  // 0 when unknown; accounts mutex held
    std::string ProfileJson(const StoredProfile& profile) const;
    mutable std::mutex accountsMutex_;
    std::vector<StoredAccount> accounts_;
    std::vector<StoredProfile> profiles_;
    std::map<std::string, int> tokens_;
    std::vector<std::string> issued_;
    int nextProfileId_ = 100;
    bool linkNewProfiles_ = true;
    unsigned random_ = 12345;

    OnlineApiReply Recognition(const std::string& filename, size_t step, int queueId);
    mutable std::mutex metaMutex_;
    std::map<std::string, OnlineRecognition> recognitions_;
    std::function<OnlineRecognition(const OnlineApiCall&)> defaultRecognition_;
    std::map<int, std::pair<std::string, size_t>> queue_;  // queue id -> file, next step
    int nextQueueId_ = 500;
    std::map<int, std::string> trees_;
    std::map<std::string, int> sources_;
    std::string jpeg_;
};

}  // namespace test
}  // namespace ZORVA
