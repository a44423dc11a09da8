/*
 * Keeps the login state of the online account service and makes the calls that depend on it. Login
 * fetches a token, derives the account id from it, changes the state under `mutex_` and then
 * stores the credentials through the media manager's settings. The profile calls first copy the
 * token with TokenForCall, post without the lock and turn the JSON reply into a result code.
 * CreateAccount and GetToken need no login.
 */
#include "services/AccountManager.h"

#include <cctype>
#include <climits>
#include <map>

#include "JsonValue.h"
#include "Logger.h"
#include "library/manager/MediaManager.h"
#include "services/OnlineApiHelper.h"
#include "services/ServerSettings.h"
#include "services/api/ServiceResult.h"

namespace ZORVA {

namespace {

// Failure codes are negative because CreateAccount and CreateProfile return either an id or a code
// in the same int.
constexpr int kTokenFailed = -10;
constexpr int kUnreachable = -100;
constexpr int kOtherReply = -1000;

void LogError(const char* text)
{
    Logger::Instance().Log(LogLevelError, "%s", text);
}

// Posts the fields to the method; the HTTP client's code, the reply in `reply`.
int Post(const std::string& method, const std::map<std::string, std::string>& fields, std::string& reply)
{
    return OnlineApiHelper::PostForm(OnlineApiHelper::MakeUrl(method), fields, reply);
}

// `isObject` is reported separately so that RequestToken can tell a refusal, which is a JSON
// object, from a malformed reply.
JsonObject ParseObject(const std::string& reply, bool& isObject)
{
    JsonValue parsed = OnlineApiHelper::ParseReply(reply);
    isObject = parsed.IsObject();
    return JsonObject::FromValue(parsed);
}

// A missing "status" counts as failure, just like any text other than "success".
bool IsSuccess(const JsonObject& reply)
{
    std::string status;
    return reply.GetString("status", status) && status == "success";
}

// The user name an account logs in with: the e-mail when it has no user name.
std::string LoginName(const Account& account)
{
    return account.username.empty() ? account.email : account.username;
}

}  // namespace

AccountManager& AccountManager::GetInstance()
{
    // Created on the first call and never deleted, so no destructor runs at exit and late callers
    // still find the object.
    static AccountManager* instance =
        new AccountManager(MediaManager::GetInstance(), SecretStore::ForProgram(ServerSettings().AppName));
    return *instance;
}

// Only a reference to `media` is kept, so it must outlive this manager.
AccountManager::AccountManager(MediaManager& media, SecretStore secrets) : media_(media), secrets_(std::move(secrets))
{
}

// "42|abc" gives 42 and "12ab|x" gives 12, because reading stops at the first character that is
// not a digit. "-1", the logged-out token, gives 0.
int AccountManager::AccountIdFromToken(const std::string& token)
{
    const std::string head = token.substr(0, token.find('|'));
    if (head.empty() || !std::isdigit(static_cast<unsigned char>(head[0])))
        return 0;
    long long id = 0;
    for (char c : head) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        id = id * 10 + (c - '0');
        // Checked after each digit, so the long long itself cannot overflow however long the
        // number is. "2147483648|x" ends here with 0.
        if (id > INT_MAX)
            return 0;
    }
    return static_cast<int>(id);
}

int AccountManager::GetToken(const Account& account, std::string& token)
{
    bool refused = false;
    return RequestToken(account, token, refused);
}

// `token` is written only on success. `refused` becomes true only for a JSON object without the
// success status; a transport error, an empty reply or text that is no object leaves it false,
// though the result is -10 in each case.
int AccountManager::RequestToken(const Account& account, std::string& token, bool& refused)
{
    refused = false;
    std::string reply;
    const int sent = Post("getToken", {{"username", LoginName(account)}, {"password", account.password}}, reply);
    if (sent != 0 || reply.empty()) {
        LogError("Can't access online API!");
        return kTokenFailed;
    }
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    std::string data;
    if (isObject && !IsSuccess(json)) {
        refused = true;
        return kTokenFailed;
    }
    // A success reply without usable "data" is the service's failure, not a refusal, so `refused`
    // stays false.
    if (!isObject || !json.GetString("data", data) || data.empty())
        return kTokenFailed;
    token = data;
    return 0;
}

int AccountManager::Login(const Account& account)
{
    LoginFailure failure = LoginFailure::None;
    return Login(account, failure);
}

int AccountManager::Login(const Account& account, LoginFailure& failure)
{
    std::string token;
    bool refused = false;
    const int result = RequestToken(account, token, refused);
    failure = LoginFailure::None;
    // A token that names no account would log in for the online calls while
    // the account itself reads as logged out; it counts as a failed login, so
    // the reply, the state, the stored credentials and the current account
    // always agree.
    bool usable = result == 0 && token != kLoggedOutToken;
    // A token such as "abc" or "0|x" gives id 0 and is turned down here, although the request
    // itself succeeded.
    if (usable && AccountIdFromToken(token) <= 0) {
        LogError("[AccountManager] The online service answered with a token that names no account");
        usable = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed attempt also ends a login that was in force before it. The stored credentials
        // stay as they were, because StoreCredentials is not reached.
        if (!usable) {
            token_ = kLoggedOutToken;
            loggedIn_ = false;
            account_.id = 0;
            account_.token.clear();
        } else {
            // The account, its token and the flag change in one step, so no
            // reader sees the new user with the old token.
            account_ = account;
            // The e-mail takes the place of an empty user name, so the current account shows the
            // same name that is sent to the service and stored in the settings.
            account_.username = LoginName(account);
            account_.password.clear();  // kept sealed in the settings only
            account_.token = token;
            account_.id = AccountIdFromToken(token);
            token_ = token;
            loggedIn_ = true;
        }
    }
    if (!usable) {
        failure = refused ? LoginFailure::Credentials : LoginFailure::Service;
        // `result` is 0 when a token arrived but was unusable; the caller must still see a
        // failure, so -10 is returned.
        return result != 0 ? result : kTokenFailed;
    }
    // Runs after the lock is released, so readers of the token do not wait for sealing or for the
    // settings to be written.
    StoreCredentials(LoginName(account), account.password);
    return 0;
}

void AccountManager::StoreCredentials(const std::string& user, const std::string& password)
{
    std::string sealed;
    if (!secrets_.Seal(password, kPasswordKey, sealed)) {
        LogError("[AccountManager] The password cannot be stored; the next start will not log in by itself");
        // Blanks whatever password an earlier login stored, so that the next start does not log in
        // with it.
        media_.SetSetting(kPasswordKey, "");
        return;
    }
    media_.SetSetting(kUserNameKey, user);
    if (!media_.SetSetting(kPasswordKey, sealed))
        LogError("[AccountManager] The password cannot be stored; the next start will not log in by itself");
}

int AccountManager::Logout()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the token and the flag are reset; `account_` keeps its id and user name.
        // GetCurrentAccount therefore has to test `loggedIn_` and not the id alone.
        token_ = kLoggedOutToken;
        loggedIn_ = false;
        account_.token.clear();
    }
    // An explicit logout ends the automatic login at start-up as well.
    media_.SetSetting(kPasswordKey, "");
    return 0;
}

int AccountManager::CreateAccount(const Account& account)
{
    std::string reply;
    const int sent = Post("createAccount",
                          {{"username", LoginName(account)}, {"email", account.email}, {"password", account.password}},
                          reply);
    if (sent != 0 || reply.empty()) {
        LogError("Error access online API");
        return kUnreachable;
    }
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    int id = 0;
    // A refusal and a success reply without an id share the code -1000 here, whereas CreateProfile
    // reports the missing id as -1.
    if (!isObject || !IsSuccess(json) || !json.GetInt("data", id))
        return kOtherReply;
    return id;
}

// Hands out a copy so that the HTTP call can run without the lock. A Logout in the meantime does
// not stop that call, which goes on with the token it copied.
bool AccountManager::TokenForCall(std::string& token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loggedIn_)
        return false;
    token = token_;
    return true;
}

// Only the name is sent; the id in `profile` is ignored, as the service assigns one.
int AccountManager::CreateProfile(const UserProfile& profile)
{
    std::string token;
    if (!TokenForCall(token))
        return kServiceNotLoggedIn;
    std::string reply;
    const int sent = Post("createProfile", {{"token", token}, {"name", profile.name}}, reply);
    if (sent != 0 || reply.empty()) {
        LogError("Error access online API");
        return kUnreachable;
    }
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    if (!isObject || !IsSuccess(json))
        return kOtherReply;
    int id = 0;
    if (!json.GetInt("data", id)) {
        LogError("[AccountManager::CreateProfile] missing data");
        return -1;
    }
    return id;
}

int AccountManager::GetProfile(int id, UserProfile& profile)
{
    std::string token;
    if (!TokenForCall(token))
        return kServiceNotLoggedIn;
    std::string reply;
    const int sent = Post("getProfile", {{"token", token}, {"id", std::to_string(id)}}, reply);
    if (sent != 0 || reply.empty())
        return kUnreachable;
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    if (!isObject) {
        LogError("Invalid JSON format!");
        return kOtherReply;
    }
    if (!IsSuccess(json)) {
        LogError("[AccountManager::GetProfile] Invalid format!");
        return kOtherReply;
    }
    JsonObject data;
    if (!json.GetObject("data", data)) {
        LogError("[AccountManager::GetProfile] Missing data");
        return -1;
    }
    // This is the first write to `profile`, so it is unchanged after every failure above.
    profile.ReadPresentMembers(data);
    return 0;
}

int AccountManager::GetAllProfiles(std::vector<UserProfile>& list)
{
    std::string token;
    if (!TokenForCall(token))
        return kServiceNotLoggedIn;
    std::string reply;
    const int sent = Post("getProfiles", {{"token", token}}, reply);
    // The HTTP client's own code is passed on here, unlike in GetProfile, which turns it into
    // -100.
    if (sent != 0)
        return sent;
    if (reply.empty()) {
        // Nothing at all is no answer, not an account without profiles.
        LogError("Error access online API");
        return kUnreachable;
    }
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    if (!isObject || !IsSuccess(json))
        return -1;
    JsonArray data;
    // A success reply without a "data" array still returns 0 and leaves `list` as the caller
    // passed it; AccountService passes an empty one, which then reads as no profiles.
    if (json.GetArray("data", data)) {
        list.clear();
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject element;
            // Elements that are not objects, or that FromJsonObject does not accept, are skipped,
            // so one bad entry does not lose the rest of the list.
            if (!data.GetObject(i, element))
                continue;
            if (auto profile = UserProfile::FromJsonObject(element))
                list.push_back(*profile);
        }
    }
    return 0;
}

int AccountManager::DeleteProfile(int id)
{
    std::string token;
    if (!TokenForCall(token))
        return kServiceNotLoggedIn;
    std::string reply;
    const int sent = Post("deleteProfile", {{"token", token}, {"id", std::to_string(id)}}, reply);
    if (sent != 0) {
        LogError("Error access online API");
        return sent;
    }
    if (reply.empty()) {
        LogError("Error access online API");
        return kUnreachable;
    }
    bool isObject = false;
    const JsonObject json = ParseObject(reply, isObject);
    // A refusal and a malformed reply both give -1; callers cannot tell them apart.
    return isObject && IsSuccess(json) ? 0 : -1;
}

bool AccountManager::IsLoggedIn() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loggedIn_;
}

std::string AccountManager::CurrentToken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return token_;
}

bool AccountManager::GetCurrentAccount(Account& account) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An id of 0 or less counts as no account, in line with the test Login applies to the token.
    if (!loggedIn_ || account_.id <= 0)
        return false;
    account = account_;
    return true;
}

}  // namespace ZORVA
