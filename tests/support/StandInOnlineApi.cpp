/*
 * Answers requests under /api/ the way an online account and metadata service would, with canned,
 * scripted or computed JSON. Answer turns a request into an OnlineApiCall, logs it, and picks a
 * reply source under mutex_; the chosen handler then runs with that mutex released. ServeAccounts
 * and ServeMetadata are optional layers that register such handlers, so a test calls them before
 * it expects those methods to work. Each layer keeps its state behind its own mutex,
 * accountsMutex_ or metaMutex_, which the handlers lock for themselves. None of the three mutexes
 * is recursive, so code holding one must not call a public method that locks it again.
 */
#include "support/StandInOnlineApi.h"

#include "JsonValue.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <iterator>

namespace ZORVA {
namespace test {

namespace {

const char* const kPrefix = "/api/";

// Gives -1 for a character that is not a hex digit, which Decode uses to recognise a broken
// escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes url-encoding in one pass, so decoded output is not decoded again: "%2541" becomes "%41",
// not "A". A "%" without two hex digits after it is kept as it stands, so "5%" and "%zz" come
// through unchanged.
std::string Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the character "/".
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Returns the first match, so a repeated key yields its earliest value. The pointer refers into
// the given vector and lasts only as long as that vector is left unchanged.
const std::string* Find(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name)
{
    for (const auto& field : fields) {
        if (field.first == name)
            return &field.second;
    }
    return nullptr;
}

}  // namespace

// A field that is present but empty in the query still wins over the form. Since "" also stands
// for an absent field, use HasParam where the difference matters.
std::string OnlineApiCall::Param(const std::string& name) const
{
    if (const std::string* value = Find(queryFields, name))
        return *value;
    if (const std::string* value = Find(formFields, name))
        return *value;
    return "";
}

bool OnlineApiCall::HasParam(const std::string& name) const
{
    return Find(queryFields, name) != nullptr || Find(formFields, name) != nullptr;
}

std::vector<std::string> OnlineApiCall::FormValues(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& field : formFields) {
        if (field.first == name)
            values.push_back(field.second);
    }
    return values;
}

StandInOnlineApi::StandInOnlineApi() { Install(); }

StandInOnlineApi::StandInOnlineApi(const StandInServer::Options& options) : server_(options) { Install(); }

void StandInOnlineApi::Install()
{
    // The lambda holds this, so the object has to stay at its address while the server can deliver
    // requests.
    server_.Handle(kPrefix, [this](StandInExchange& exchange) { Answer(exchange); });
}

std::string StandInOnlineApi::BaseUrl() const { return server_.Url(kPrefix); }

std::string StandInOnlineApi::MethodUrl(const std::string& method) const { return BaseUrl() + method; }

// Replaces an earlier fixed reply but leaves scripts and handlers in place, and those are
// consulted first. The method is named without the prefix, as in "getToken".
void StandInOnlineApi::SetReply(const std::string& method, const std::string& body, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[method] = OnlineApiReply{status, body};
}

// Appends to what is still queued, so two calls with two replies each give four answers in order.
void StandInOnlineApi::Script(const std::string& method, const std::vector<OnlineApiReply>& replies)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& queue = scripts_[method];
    queue.insert(queue.end(), replies.begin(), replies.end());
}

void StandInOnlineApi::SetHandler(const std::string& method, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[method] = std::move(handler);
}

// Clearing erases the entry, so the map never holds kNone. Clearing one method does not exempt it
// from a failure set under the empty name; that one has to be cleared under the empty name too.
void StandInOnlineApi::SetFailure(const std::string& method, Failure failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure == Failure::kNone)
        failures_.erase(method);
    else
        failures_[method] = failure;
}

// Returns copies taken under the lock, so the result stays valid while further requests are
// logged.
std::vector<OnlineApiCall> StandInOnlineApi::Calls(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<OnlineApiCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const OnlineApiCall& call) { return call.method == method; });
    return out;
}

// Counts calls that were answered with a failure or a 404 as well, because Answer logs a call
// before it chooses the reply.
int StandInOnlineApi::CallCount(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const OnlineApiCall& call) { return call.method == method; }));
}

int StandInOnlineApi::TotalCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(calls_.size());
}

// ---------------------------------------------------------------- accounts

namespace {

// Service errors travel with status 200 and show only in the body. The text is inserted without
// escaping, so it must not contain quotes or backslashes; the callers here pass plain literals.
OnlineApiReply Error(const std::string& text)
{
    return OnlineApiReply{200, "{\"status\":\"error\",\"error\":\"" + text + "\"}"};
}

// The data must already be JSON text: pass a string through Quoted, a number through
// std::to_string.
OnlineApiReply Success(const std::string& data)
{
    return OnlineApiReply{200, "{\"status\":\"success\",\"data\":" + data + "}"};
}

// A JSON string literal.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // The unsigned type keeps UTF-8 bytes from 0x80 up out of the control character branch; as a
    // signed char they would be negative and compare below 0x20.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Text that is empty, not numeric or out of range gives 0, which matches none of the generated
// ids, as those start at 41, 100 and 500. Trailing text is ignored, so "12x" gives 12.
int ToInt(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// Does not look for duplicates, unlike the createAccount handler. The handler repeats the id
// formula, so both must change together.
int StandInOnlineApi::AddAccount(const std::string& username, const std::string& email, const std::string& password)
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    // The first account gets 0 + 41 = 41, the next 42. Ids stay unique because accounts are never
    // removed.
    const int id = static_cast<int>(accounts_.size()) + 41;
    accounts_.push_back(StoredAccount{id, username, email, password});
    return id;
}

std::vector<std::string> StandInOnlineApi::IssuedTokens() const
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    return issued_;
}

// Read when createProfile runs, so profiles that already exist keep their access token.
void StandInOnlineApi::LinkNewProfiles(bool linked)
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    linkNewProfiles_ = linked;
}

// An unknown profile and one that is not linked both give "".
std::string StandInOnlineApi::ProfileAccessToken(int profileId) const
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    for (const StoredProfile& profile : profiles_) {
        if (profile.id == profileId)
            return profile.accessToken;
    }
    return "";
}

void StandInOnlineApi::SetProfileAccessToken(int profileId, const std::string& token)
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    for (StoredProfile& profile : profiles_) {
        if (profile.id == profileId)
            profile.accessToken = token;
    }
}

// 0 can mean "unknown" because account ids start at 41. An absent token parameter arrives as ""
// and is unknown too, as issued tokens are never empty.
int StandInOnlineApi::AccountOfToken(const std::string& token) const
{
    auto found = tokens_.find(token);
    return found == tokens_.end() ? 0 : found->second;
}

// An unlinked profile keeps the whole facebook object and differs only in its empty accessToken.
// Profile 100 gets the external id "fb100".
std::string StandInOnlineApi::ProfileJson(const StoredProfile& profile) const
{
    return "{\"id\":" + std::to_string(profile.id) + ",\"name\":" + Quoted(profile.name) +
           ",\"status\":1,\"created_at\":1700000000,\"modified_at\":1700000100,\"external\":{\"facebook\":{"
           "\"id\":\"fb" + std::to_string(profile.id) + "\",\"url\":\"https://facebook.invalid/fb" +
           std::to_string(profile.id) + "\",\"name\":" + Quoted(profile.name) +
           ",\"image\":\"https://facebook.invalid/fb.jpg\",\"accessToken\":" + Quoted(profile.accessToken) + "}}}";
}

// Only registers the handlers; accounts may be added before or after. Each handler holds
// accountsMutex_ for its whole run, so it works on the vectors directly instead of calling
// AddAccount or ProfileAccessToken, which would lock again.
void StandInOnlineApi::ServeAccounts()
{
    SetHandler("getToken", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const std::string name = call.Param("username");
        for (const StoredAccount& account : accounts_) {
            // An empty name is refused explicitly, since it would otherwise match an account
            // stored without an e-mail. A wrong password does not end the search, so a later
            // account with the same name can still match.
            if ((account.username == name || account.email == name) && !name.empty() &&
                account.password == call.Param("password")) {
                // The sequence starts from a fixed value and wraps as unsigned arithmetic, so the
                // same calls in the same order give the same tokens in each run. With a 32-bit
                // unsigned, the first step yields 3554416254, and account 41 would get
                // "41|3554416254".
                random_ = random_ * 1103515245u + 12345u;
                const std::string token = std::to_string(account.id) + "|" + std::to_string(random_);
                tokens_[token] = account.id;
                issued_.push_back(token);
                return Success(Quoted(token));
            }
        }
        return Error("Invalid username or password");
    });
    SetHandler("createAccount", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const std::string name = call.Param("username");
        for (const StoredAccount& account : accounts_) {
            // An absent e-mail reads as "", so a second account without one counts as a duplicate
            // of the first.
            if (account.username == name || account.email == call.Param("email"))
                return Error("Account exists");
        }
        const int id = static_cast<int>(accounts_.size()) + 41;
        accounts_.push_back(StoredAccount{id, name, call.Param("email"), call.Param("password")});
        return Success(std::to_string(id));
    });
    SetHandler("createProfile", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const int account = AccountOfToken(call.Param("token"));
        if (account == 0)
            return Error("Invalid token");
        // Advances even when the profile is not linked, so the setting does not shift the tokens
        // that come later. Logins draw from the same sequence.
        random_ = random_ * 1103515245u + 12345u;
        StoredProfile profile{nextProfileId_++, account, call.Param("name"),
                              linkNewProfiles_ ? "EAAB" + std::to_string(random_) : std::string()};
        profiles_.push_back(profile);
        return Success(std::to_string(profile.id));
    });
    SetHandler("getProfile", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const int account = AccountOfToken(call.Param("token"));
        if (account == 0)
            return Error("Invalid token");
        for (const StoredProfile& profile : profiles_) {
            // The owner is part of the match: a profile of another account is reported as missing,
            // just like an unknown id.
            if (profile.id == ToInt(call.Param("id")) && profile.accountId == account)
                return Success(ProfileJson(profile));
        }
        return Error("No such profile");
    });
    SetHandler("getProfiles", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const int account = AccountOfToken(call.Param("token"));
        if (account == 0)
            return Error("Invalid token");
        std::string list;
        for (const StoredProfile& profile : profiles_) {
            if (profile.accountId != account)
                continue;
            list += (list.empty() ? "" : ",") + ProfileJson(profile);
        }
        return Success("[" + list + "]");
    });
    SetHandler("deleteProfile", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        const int account = AccountOfToken(call.Param("token"));
        for (auto it = profiles_.begin(); it != profiles_.end(); ++it) {
            // An unknown token is tested here rather than up front, so it ends in "No such
            // profile" and not in "Invalid token".
            if (account != 0 && it->id == ToInt(call.Param("id")) && it->accountId == account) {
                // The erase invalidates the iterator, so the handler must return at once. The id
                // is not handed out again, because nextProfileId_ only grows.
                profiles_.erase(it);
                return OnlineApiReply{200, "{\"status\":\"success\"}"};
            }
        }
        return Error("No such profile");
    });
}

// ---------------------------------------------------------------- metadata

void StandInOnlineApi::ScriptRecognition(const std::string& filename, const OnlineRecognition& recognition)
{
    std::lock_guard<std::mutex> lock(metaMutex_);
    recognitions_[filename] = recognition;
}

void StandInOnlineApi::SetDefaultRecognition(std::function<OnlineRecognition(const OnlineApiCall&)> recognition)
{
    std::lock_guard<std::mutex> lock(metaMutex_);
    defaultRecognition_ = std::move(recognition);
}

// The text is stored as given and later spliced into the reply, so it must be valid JSON. A tree
// with the same root id is replaced.
void StandInOnlineApi::AddTree(int rootId, const std::string& json)
{
    std::lock_guard<std::mutex> lock(metaMutex_);
    trees_[rootId] = json;
}

// The root id is looked up when a request comes in, so the source may be added before its tree.
void StandInOnlineApi::AddSource(const std::string& sourceId, int rootId)
{
    std::lock_guard<std::mutex> lock(metaMutex_);
    sources_[sourceId] = rootId;
}

// Builds the answer for one step of a file's state list and, while it is pending, stores the next
// step under the queue id. With the states pending, pending, ready, recognizeMedia uses step 0 and
// stores 1, the first queryMediaQueue uses 1 and stores 2, and the second uses 2 and gets "ready".
OnlineApiReply StandInOnlineApi::Recognition(const std::string& filename, size_t step, int queueId)
{
    // metaMutex_ held
    auto found = recognitions_.find(filename);
    // The check for an empty list also protects the size() - 1 below from wrapping around.
    if (found == recognitions_.end() || found->second.states.empty())
        return OnlineApiReply{200, R"({"status":"fail"})"};
    const OnlineRecognition& r = found->second;
    // Past the end the last state repeats: a list with just "pending" stays pending however often
    // it is queried.
    const std::string state = r.states[std::min(step, r.states.size() - 1)];
    if (state == "pending") {
        queue_[queueId] = {filename, step + 1};
        return OnlineApiReply{200, "{\"status\":\"pending\",\"mediaId\":" + std::to_string(r.mediaId) +
                                       ",\"queueId\":" + std::to_string(queueId) + "}"};
    }
    if (state == "ready") {
        return OnlineApiReply{200, "{\"status\":\"ready\",\"mediaId\":" + std::to_string(r.mediaId) +
                                       ",\"leaf\":{\"grandParentId\":" + std::to_string(r.grandParentId) +
                                       ",\"parentMetaNo\":" + std::to_string(r.parentMetaNo) +
                                       ",\"childrenMetaNo\":" + std::to_string(r.childrenMetaNo) + "}}"};
    }
    // Any other state word goes out as the status itself, without ids.
    return OnlineApiReply{200, "{\"status\":\"" + state + "\"}"};
}

// Loads the trees first, then makes the picture, then registers the handlers. If the picture
// cannot be made, it returns false with the trees loaded but none of the handlers set.
bool StandInOnlineApi::ServeMetadata(const std::string& fixtureDir)
{
    const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
    std::error_code error;
    // With the error_code overload, a directory that cannot be opened yields no entries instead of
    // an exception, leaving just the trees given to AddTree.
    for (const auto& entry : std::filesystem::directory_iterator(fixtureDir, error)) {
        if (entry.path().extension() != ".json")
            continue;
        std::string text = ReadFile(entry.path().string());
        // The search resumes at the replaced spot. It ends because the inserted address does not
        // itself contain "HOST".
        for (size_t at = text.find("HOST"); at != std::string::npos; at = text.find("HOST", at))
            text.replace(at, 4, host);
        const JsonObject tree = JsonObject::FromValue(JsonValue::Parse(text));
        int id = 0;
        // A file without a positive root id is skipped, as getMetaTree could not address it.
        // AddTree takes metaMutex_ itself, so the lock must not be held here.
        if (tree.GetInt("id", id) && id > 0)
            AddTree(id, text);
    }
    TempDir dir;
    if (!MakePicture(dir.Join("cover.jpg"), 64, 48))
        return false;
    jpeg_ = ReadFile(dir.Join("cover.jpg"));
    const std::string jpeg = jpeg_;
    // The handler owns a copy of the bytes and ignores the rest of the path, so any name under
    // /img/ returns the same picture.
    server_.Handle("/img/", [jpeg](StandInExchange& exchange) { exchange.Send(200, jpeg, {}, "image/jpeg"); });

    SetHandler("recognizeMedia", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(metaMutex_);
        const std::string filename = call.Param("filename");
        // The default's result is stored under the file name, so later queryMediaQueue calls find
        // the same states. The callback runs with metaMutex_ held and must not call
        // ScriptRecognition, AddTree or the other methods that lock it.
        if (recognitions_.find(filename) == recognitions_.end() && defaultRecognition_)
            recognitions_[filename] = defaultRecognition_(call);
        return Recognition(filename, 0, nextQueueId_++);
    });
    SetHandler("queryMediaQueue", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(metaMutex_);
        auto found = queue_.find(ToInt(call.Param("queueId")));
        if (found == queue_.end())
            return Error("No such queue entry");
        // A copy, since Recognition may overwrite this queue entry with the next step. The entry
        // stays after "ready", so asking again repeats the last state.
        const auto [filename, step] = found->second;
        return Recognition(filename, step, found->first);
    });
    SetHandler("getMetaTree", [this](const OnlineApiCall& call) {
        std::lock_guard<std::mutex> lock(metaMutex_);
        auto found = trees_.find(ToInt(call.Param("metaId")));
        return found == trees_.end() ? Error("No such metadata") : Success(found->second);
    });
    // Shared by the three source methods. Movies get the whole tree, while series and tracks get
    // only {"id": root}, leaving the tree itself to getMetaTree. A source whose tree was never
    // added is reported like an unknown one.
    auto byTreeId = [this](const std::string& sourceId, bool whole) {
        std::lock_guard<std::mutex> lock(metaMutex_);
        auto source = sources_.find(sourceId);
        if (source == sources_.end() || trees_.find(source->second) == trees_.end())
            return Error("No such source");
        return whole ? Success(trees_[source->second]) : Success("{\"id\":" + std::to_string(source->second) + "}");
    };
    SetHandler("getFullMetaByMovieSource",
               [byTreeId](const OnlineApiCall& call) { return byTreeId(call.Param("sourceId"), true); });
    SetHandler("getFullMetaBySeriesSource",
               [byTreeId](const OnlineApiCall& call) { return byTreeId(call.Param("sourceId"), false); });
    SetHandler("getFullMetaByTrackSource",
               [byTreeId](const OnlineApiCall& call) { return byTreeId(call.Param("trackId"), false); });
    SetHandler("recognizeAlbum", [](const OnlineApiCall&) {
        return Success(R"({"id":3100,"parent_id":3000,"tracks":{"1":{"id":3101},"2":{"id":3102}}})");
    });
    SetHandler("voteMediaMeta", [](const OnlineApiCall&) { return OnlineApiReply{200, R"({"status":"success"})"}; });
    SetHandler("getReleaseImages", [this](const OnlineApiCall& call) {
        const std::string id = call.Param("releaseId");
        return Success("{\"poster\":" + Quoted(server_.Url("/img/" + id + "_poster.jpg")) + ",\"thumbnail\":" +
                       Quoted(server_.Url("/img/" + id + "_thumb.jpg")) + "}");
    });
    return true;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b&c=x=y" gives
// a="1", b="" and c="x=y": empty pieces are dropped, a key without "=" has an empty value, and
// only the first "=" separates.
std::vector<std::pair<std::string, std::string>> StandInOnlineApi::ParseForm(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        // For the last piece, end is text.size(), so start moves one past it and the loop stops;
        // empty text passes through once and yields nothing.
        start = end + 1;
        if (piece.empty())
            continue;
        const size_t eq = piece.find('=');
        fields.emplace_back(Decode(piece.substr(0, eq)),
                            eq == std::string::npos ? std::string() : Decode(piece.substr(eq + 1)));
    }
    return fields;
}

void StandInOnlineApi::Answer(StandInExchange& exchange)
{
    const StandInRequest& request = exchange.Request();
    OnlineApiCall call;
    // Cuts the prefix, so "/api/getToken" becomes "getToken".
    call.method = request.path.substr(std::string(kPrefix).size());
    call.httpMethod = request.method;
    call.query = request.query;
    call.body = request.body;
    call.queryFields = ParseForm(request.query);
    const std::string type = request.Header("Content-Type");
    // A substring match, so a charset suffix after the type is accepted. For other bodies
    // formFields stays empty and only the raw body is kept.
    if (request.method == "POST" && type.find("application/x-www-form-urlencoded") != std::string::npos)
        call.formFields = ParseForm(request.body);

    Failure failure = Failure::kNone;
    bool answered = false;
    OnlineApiReply reply;
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // A failure set for the method itself takes precedence over the one under the empty name.
        // Scripted replies are not used up while a failure applies.
        auto failed = failures_.find(call.method);
        if (failed == failures_.end())
            failed = failures_.find("");
        if (failed != failures_.end()) {
            // An exhausted script falls through to the handler or the fixed reply, which is why an
            // empty queue is tested as well.
            failure = failed->second;
        } else if (auto script = scripts_.find(call.method); script != scripts_.end() && !script->second.empty()) {
            reply = script->second.front();
            script->second.pop_front();
            answered = true;
        } else if (auto found = handlers_.find(call.method); found != handlers_.end()) {
            // Copied so it can run after the lock is released. A handler may therefore call Calls,
            // SetReply or even SetHandler, and a slow one does not hold up the logging of other
            // requests.
            handler = found->second;
        } else if (auto fixed = replies_.find(call.method); fixed != replies_.end()) {
            reply = fixed->second;
            answered = true;
        }
    }
    if (failure != Failure::kNone) {
        SendFailure(exchange, failure);
        return;
    }
    if (handler) {
        reply = handler(call);
        answered = true;
    }
    if (!answered) {
        exchange.Send(404, R"({"status":"error","error":"unknown method"})", {}, "application/json");
        return;
    }
    exchange.Send(reply.status, reply.body, {}, "application/json");
}

// Gives clients replies that look right at one level and fail at another, such as valid JSON that
// is not an object.
void StandInOnlineApi::SendFailure(StandInExchange& exchange, Failure failure)
{
    switch (failure) {
    case Failure::kFalse:
        exchange.Send(200, "false", {}, "application/json");
        return;
    case Failure::kNotJson:
        exchange.Send(200, "<html>Service temporarily unavailable</html>", {}, "text/html");
        return;
    case Failure::kJsonArray:
        exchange.Send(200, R"([{"status":"success"}])", {}, "application/json");
        return;
    case Failure::kEmptyBody:
        exchange.Send(200, "", {}, "application/json");
        return;
    case Failure::kHttp500:
        // The body claims success on purpose, so a client that ignores the status code would take
        // it for a real answer.
        exchange.Send(500, R"({"status":"success","data":"from an error page"})", {}, "application/json");
        return;
    case Failure::kStall:
        // The reply starts properly and stops inside the JSON, so a client already has a status
        // and a first byte when its read begins to wait.
        exchange.SendHeaders(200, -1, {{"Content-Type", "application/json"}});
        exchange.Write("{");
        exchange.Stall(std::chrono::seconds(60));
        return;
    case Failure::kHugeBody: {
        exchange.SendHeaders(200, -1, {{"Content-Type", "application/json"}});
        std::string chunk(1 << 20, ' ');
        if (!exchange.Write(R"({"status":"success","data":")"))
            return;
        std::fill(chunk.begin(), chunk.end(), 'x');
        // Sends 20 chunks of 1 MiB, 20971520 bytes of "x", inside a JSON string. A failed Write
        // ends the reply early, so a client that gives up does not cost the remaining chunks.
        for (size_t sent = 0; sent < kHugeBodyBytes; sent += chunk.size()) {
            if (!exchange.Write(chunk))
                return;
        }
        exchange.Write(R"("})");
        return;
    }
    // Answer filters out kNone before calling; the case is listed so that the switch covers the
    // whole enum.
    case Failure::kNone:
        break;
    }
}

}  // namespace test
}  // namespace ZORVA
