/*
 * Plays the Graph API over a local HTTP server. Tests load lists, objects, scripted replies,
 * delays and tokens through the setters, which keep ready-made JSON text; Answer then serves every
 * request under the prefix from that state and logs it. Both sides share the state under mutex_,
 * which is held only for lookups, not while stalling or sending. A scripted reply wins over
 * everything else, then come pictures, then the token check, then the stored data.
 */
#include "StandInGraphApi.h"

#include <ctime>

#include "JsonValue.h"
#include "ZNetwork/HttpClient.h"

namespace ZORVA {
namespace test {
namespace {

const char* const kPrefix = "/graph/";

// Works for any record type with ToJsonObject; posts, users and comments all pass through here.
template <typename Record>
std::string ArrayText(const std::vector<Record>& records) {
    JsonArray array;
    for (const Record& record : records) array.Append(record.ToJsonObject());
    return array.AsString();
}

// The text is inserted as it stands, so it must already be a JSON array: "[]" becomes {"data":
// []}.
std::string DataReply(const std::string& arrayText) { return "{\"data\": " + arrayText + "}"; }

}  // namespace

// The first token is in place before the handler is registered, so no request can arrive without
// it.
StandInGraphApi::StandInGraphApi() {
    tokens_.insert(kToken);
    server_.Handle(kPrefix, [this](StandInExchange& exchange) { Answer(exchange); });
}

// The handler captured this, so the server has to stop before the maps and the mutex it uses are
// destroyed.
StandInGraphApi::~StandInGraphApi() { server_.Stop(); }

std::string StandInGraphApi::BaseUrl() const { return server_.Url(kPrefix); }

// Adds to the accepted tokens; earlier ones, kToken included, stay valid.
void StandInGraphApi::AcceptToken(const std::string& token) {
    std::lock_guard<std::mutex> guard(mutex_);
    tokens_.insert(token);
}

// The JSON is built before the lock is taken, so requests wait only for the assignment. The other
// list setters do the same.
void StandInGraphApi::SetHomeFeed(const std::vector<FacebookPost>& posts) {
    const std::string text = ArrayText(posts);
    std::lock_guard<std::mutex> guard(mutex_);
    homeFeed_ = text;
}

void StandInGraphApi::SetLikers(const std::string& id, const std::vector<FacebookUser>& likers) {
    const std::string text = ArrayText(likers);
    std::lock_guard<std::mutex> guard(mutex_);
    likers_[id] = text;
}

void StandInGraphApi::SetComments(const std::string& id, const std::vector<FacebookComment>& comments) {
    const std::string text = ArrayText(comments);
    std::lock_guard<std::mutex> guard(mutex_);
    comments_[id] = text;
}

void StandInGraphApi::SetStatuses(const std::string& id, const std::vector<FacebookPost>& statuses) {
    const std::string text = ArrayText(statuses);
    std::lock_guard<std::mutex> guard(mutex_);
    statuses_[id] = text;
}

void StandInGraphApi::SetFriends(const std::string& id, const std::vector<FacebookUser>& friends) {
    const std::string text = ArrayText(friends);
    std::lock_guard<std::mutex> guard(mutex_);
    friends_[id] = text;
}

void StandInGraphApi::SetObject(const std::string& id, const std::string& jsonText) {
    std::lock_guard<std::mutex> guard(mutex_);
    objects_[id] = jsonText;
}

// The key is method, space and path without the prefix, as in "POST me/feed". The reply repeats
// until ClearReply removes it.
void StandInGraphApi::SetReply(const std::string& method, const std::string& path, int status,
                               const std::string& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_[method + " " + path] = {status, body};
}

void StandInGraphApi::ClearReply(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_.erase(method + " " + path);
}

// Keyed by path alone, so it delays every method on that path, scripted replies included. A zero
// duration switches the delay off.
void StandInGraphApi::SetStall(const std::string& path, std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> guard(mutex_);
    stalls_[path] = duration;
}

std::vector<GraphRequest> StandInGraphApi::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return log_;
}

int StandInGraphApi::Count(const std::string& method, const std::string& path) const {
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (const GraphRequest& request : log_)
        if (request.method == method && request.path == path) ++count;
    return count;
}

int StandInGraphApi::Total() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(log_.size());
}

std::string StandInGraphApi::ErrorObject(const std::string& message, int code) {
    JsonObject error;
    error.SetString("message", message);
    error.SetString("type", "OAuthException");
    error.SetInt("code", code);
    JsonObject body;
    body.SetObject("error", error);
    return body.AsString();
}

// Takes no lock itself: the caller must hold mutex_, and locking it again here would deadlock. An
// id without a stored list yields an empty list, not an error.
std::string StandInGraphApi::DataOf(const std::map<std::string, std::string>& lists, const std::string& id) const {
    const auto found = lists.find(id);
    return DataReply(found == lists.end() ? "[]" : found->second);
}

void StandInGraphApi::Answer(StandInExchange& exchange) {
    const StandInRequest& raw = exchange.Request();
    GraphRequest request;
    request.method = raw.method;
    // Turns "/graph/me/home" into "me/home", the form that the setters and Count use.
    request.path = raw.path.substr(std::string(kPrefix).size());
    request.body = raw.body;
    ParseQueryString(raw.query, request.query);
    if (raw.method == "POST") ParseQueryString(raw.body, request.form);

    std::chrono::milliseconds stall{0};
    std::pair<int, std::string> reply{200, ""};
    bool scripted = false;
    bool tokenAccepted = false;
    {
        // Everything needed is copied out under one lock, which is released before the stall, so a
        // delayed request does not block other requests or the test's own calls.
        std::lock_guard<std::mutex> guard(mutex_);
        // Logged before the stall and the token check, so tests can also see requests that are
        // still waiting or get refused.
        log_.push_back(request);
        const auto inQuery = request.query.find("access_token");
        const auto inForm = request.form.find("access_token");
        // A token in the query takes precedence: if it is unknown, a good one in the form does not
        // help. With no token at all, tokenAccepted stays false.
        if (inQuery != request.query.end())
            tokenAccepted = tokens_.count(inQuery->second) != 0;
        else if (inForm != request.form.end())
            tokenAccepted = tokens_.count(inForm->second) != 0;
        const auto stalled = stalls_.find(request.path);
        if (stalled != stalls_.end()) stall = stalled->second;
        const auto scriptedReply = replies_.find(request.method + " " + request.path);
        if (scriptedReply != replies_.end()) {
            reply = scriptedReply->second;
            scripted = true;
        }
    }
    if (stall.count() > 0) exchange.Stall(stall);
    if (scripted) {
        exchange.Send(reply.first, reply.second, {}, "application/json");
        return;
    }
    // Profile pictures are public on Graph: no token.
    if (request.method == "GET" && request.path.size() > 8 &&
        request.path.compare(request.path.size() - 8, 8, "/picture") == 0) {
        // "/picture" has 8 characters, and the longer-than-8 test demands something before it:
        // "42/picture" passes, "/picture" alone does not.
        exchange.Send(200, kPictureBytes, {}, "image/jpeg");
        return;
    }
    if (!tokenAccepted) {
        exchange.Send(400, ErrorObject("Invalid OAuth access token."), {}, "application/json");
        return;
    }

    const std::string& path = request.path;
    const size_t slash = path.find('/');
    // "42/likes" gives id "42" and edge "likes". Without a slash, substr takes the whole path as
    // id and the edge stays empty.
    const std::string id = path.substr(0, slash);
    const std::string edge = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::string body;
    int status = 200;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (request.method == "GET" && path == "me/home") {
            body = DataReply(homeFeed_);
        } else if (request.method == "POST" && path == "me/feed") {
            // created_ is shared by posts and comments, so numbers are not reused within either
            // kind. If it stands at 2, this post's id ends in "_9003".
            body = "{\"id\": \"" + std::string(kMe) + "_" + std::to_string(9000 + ++created_) + "\"}";
        } else if (edge == "likes") {
            // A POST is acknowledged but does not change likers_; a later GET still returns what
            // SetLikers stored. Comments behave the same way.
            body = request.method == "POST" ? "true" : DataOf(likers_, id);
        } else if (edge == "comments") {
            body = request.method == "POST" ? "{\"id\": \"" + id + "_" + std::to_string(500 + ++created_) + "\"}"
                                            : DataOf(comments_, id);
        } else if (request.method == "GET" && edge == "statuses") {
            body = DataOf(statuses_, id);
        } else if (request.method == "GET" && edge == "friends") {
            body = DataOf(friends_, id);
        } else if (request.method == "GET" && edge.empty() && objects_.count(id) != 0) {
            // The count check in the condition guarantees the entry exists, so operator[] does not
            // add an empty one.
            body = objects_[id];
        } else {
            status = 404;
            body = ErrorObject("Unsupported request.", 100);
        }
    }
    exchange.Send(status, body, {}, "application/json");
}

// Gives a UTC time the stated number of seconds in the past; 3600 means an hour ago. The fixed
// "+0000" is right because gmtime_r converts to UTC, and the 24 characters fit the buffer.
std::string StandInGraphApi::TimeAgo(int seconds) {
    const std::time_t when = std::time(nullptr) - seconds;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+0000", &utc);
    return text;
}

}  // namespace test
}  // namespace ZORVA
