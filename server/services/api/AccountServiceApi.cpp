/*
 * Turns typed account calls into requests to the "Account" service and reads the replies back into
 * records. Requests go out through Call, and SendLogin and Logout change the login state that the
 * profile requests test first. mutex_ guards that state and is taken only after a service call has
 * returned, so a slow service does not block readers such as IsLoggedIn. It is not recursive: code
 * holding it must not call IsLoggedIn or GetAccount. The web site base is separate, shared by the
 * whole process and guarded by its own mutex.
 */
#include "services/api/AccountServiceApi.h"

#include "JsonValue.h"
#include "Logger.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

constexpr const char* kService = "Account";

std::mutex& WebSiteMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The returned reference may be used only while WebSiteMutex is held.
std::string& WebSiteBase()
{
    static std::string base = AccountServiceApi::kDefaultWebSiteBase;
    return base;
}

std::string PageUrl(const char* page)
{
    std::string base = AccountServiceApi::GetWebSiteBase();
    // Adds the slash only where it is missing: the base "site" gives "site/signup/", and an empty
    // base gives "/signup/".
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + page;
}

// The format must hold exactly one %s. The text goes in as its argument, so percent signs in a
// reply are not read as format codes.
void LogError(const char* format, const std::string& text)
{
    Logger::Instance().Log(LogLevelError, format, text.c_str());
}

}  // namespace

AccountServiceApi::AccountServiceApi(ZServiceApi* api) : api_(api) {}

AccountServiceApi::~AccountServiceApi() = default;

int AccountServiceApi::Call(const std::string& command, const JsonObject& data, const std::string& method,
                            ServiceResponse& response)
{
    if (api_ == nullptr)
        return kServiceInvalidCallback;
    // Any method other than "POST" goes out as GET. That request is built with empty text as its
    // data, so the members are merged in afterwards.
    ServiceRequest request = method == "POST" ? ServiceRequest(kService, command, data, "POST")
                                              : ServiceRequest(kService, command, std::string(), "GET");
    if (method != "POST")
        request.data.Merge(data);
    return api_->CallService(request, response);
}

bool AccountServiceApi::Login(const std::string& username, const std::string& password)
{
    JsonObject data;
    data.SetString("username", username);
    data.SetString("password", password);
    return SendLogin(data);
}

bool AccountServiceApi::LoginWithEmail(const std::string& email, const std::string& password)
{
    JsonObject data;
    data.SetString("email", email);
    data.SetString("password", password);
    return SendLogin(data);
}

bool AccountServiceApi::SendLogin(const JsonObject& data)
{
    ServiceResponse response;
    const int result = Call("Login", data, "POST", response);
    std::string status;
    response.body.GetString("status", status);
    std::string reason;
    response.body.GetString("reason", reason);
    // Held to the end, so the flag, the failure reason and the account change together; of two
    // overlapping logins the later to get here wins.
    std::lock_guard<std::mutex> lock(mutex_);
    lastLoginFailure_ = LoginFailure::None;
    if (result != kServiceOk || status == "error") {
        // The server has logged out on a failed login; so does the client.
        loggedIn_ = false;
        account_.token.clear();
        // Exactly "credentials" gives Credentials; any other reason, or none, gives Service.
        lastLoginFailure_ = reason == "credentials" ? LoginFailure::Credentials : LoginFailure::Service;
        return false;
    }
    // A completed call with some other status leaves the login as it was: a user logged in before
    // still gets true, with LoginFailure::None.
    if (status != "success")
        return loggedIn_;
    JsonValue reply;
    response.body.GetValue("data", reply);
    std::optional<Account> account = Account::FromJsonValue(reply);
    if (!account) {
        // No account to act for: not logged in.
        loggedIn_ = false;
        account_.token.clear();
        lastLoginFailure_ = LoginFailure::Service;
        return false;
    }
    if (!account->token.empty())
        account_ = *account;
    loggedIn_ = true;
    return true;
}

AccountServiceApi::LoginFailure AccountServiceApi::LastLoginFailure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastLoginFailure_;
}

void AccountServiceApi::Logout()
{
    ServiceResponse response;
    // The result is ignored: the client logs out even when the call fails.
    Call("Logout", JsonObject(), "GET", response);
    std::lock_guard<std::mutex> lock(mutex_);
    loggedIn_ = false;
    account_.token.clear();
    // An id below 1 counts as no profile in GetCurrentProfile.
    currentProfile_.id = 0;
}

bool AccountServiceApi::GetCurrentAccount(Account& account)
{
    ServiceResponse response;
    if (Call("GetCurrentAccount", JsonObject(), "GET", response) != kServiceOk ||
        GetResponseStatus(response) != "success")
        return false;
    // A success reply without a "data" object still gives true and leaves the caller's account
    // unchanged.
    JsonObject data;
    if (response.body.GetObject("data", data))
        account.ReadJson(data);
    return true;
}

bool AccountServiceApi::GetProfile(int id, UserProfile& profile)
{
    // No request goes out while logged out. The lock is free again after this test, so a logout
    // may still come before the call.
    if (!IsLoggedIn()) {
        Logger::Instance().Log(LogLevelError, "Not login!");
        return false;
    }
    JsonObject data;
    data.SetInt("id", id);
    ServiceResponse response;
    if (Call("GetProfile", data, "GET", response) != kServiceOk) {
        Logger::Instance().Log(LogLevelError, "[ZService] Error to request 'GetProfile'");
        return false;
    }
    if (GetResponseStatus(response) != "success") {
        LogError("[ZService] Cannot get profile! error: %s", response.GetError());
        return false;
    }
    JsonObject profileJson;
    if (response.body.GetObject("data", profileJson))
        profile.ReadJson(profileJson);
    return true;
}

int AccountServiceApi::GetAllProfiles(std::vector<UserProfile>& profiles)
{
    if (!IsLoggedIn())
        return -1;
    ServiceResponse response;
    if (Call("GetAllProfiles", JsonObject(), "GET", response) != kServiceOk) {
        Logger::Instance().Log(LogLevelError, "[ZService] Error to request 'GetAllProfiles'");
        return -1;
    }
    if (GetResponseStatus(response) != "success") {
        Logger::Instance().Log(LogLevelError, "[ZService] Cannot get profiles");
        return -1;
    }
    JsonArray data;
    // Counts only the new entries, not what the caller's list already held: three elements of
    // which one is a number give at most 2. A success reply without a "data" array gives 0, not
    // -1.
    int appended = 0;
    if (response.body.GetArray("data", data)) {
        for (size_t i = 0; i < data.Size(); ++i) {
            JsonObject element;
            if (!data.GetObject(i, element))
                continue;
            if (auto profile = UserProfile::FromJsonObject(element)) {
                profiles.push_back(*profile);
                ++appended;
            }
        }
    }
    return appended;
}

int AccountServiceApi::CreateProfile(const std::string& name)
{
    if (!IsLoggedIn())
        return -1;
    JsonObject data;
    data.SetString("name", name);
    ServiceResponse response;
    if (Call("CreateProfile", data, "POST", response) != kServiceOk) {
        LogError("[ZSERVICE] Service request failed! Request: %s", data.AsString());
        return -1;
    }
    if (GetResponseStatus(response) != "success") {
        JsonValue error;
        response.body.GetValue("error", error);
        LogError("[ZSERVICE] Cannot create profile! Error: %s", error.AsString());
        return -1;
    }
    // The id is read from the top of the body, not from "data". GetInt's result is not checked, so
    // the failure value is set beforehand.
    int id = -1;
    response.body.GetInt("id", id);
    return id;
}

bool AccountServiceApi::DeleteProfile(int id)
{
    if (!IsLoggedIn())
        return false;
    JsonObject data;
    data.SetInt("id", id);
    ServiceResponse response;
    if (Call("DeleteProfile", data, "POST", response) != kServiceOk) {
        LogError("[ZSERVICE] Service request failed! Request: %s", data.AsString());
        return false;
    }
    return true;
}

bool AccountServiceApi::SetCurrentProfile(const UserProfile& profile)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared by id alone: choosing the held id again keeps the held copy, even if other fields
    // differ.
    if (profile.id != currentProfile_.id)
        currentProfile_ = profile;
    return true;
}

bool AccountServiceApi::GetCurrentProfile(UserProfile& profile) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The login is tested too, since a failed login leaves currentProfile_ in place.
    if (!loggedIn_ || currentProfile_.id < 1)
        return false;
    profile = currentProfile_;
    return true;
}

bool AccountServiceApi::IsLoggedIn() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loggedIn_;
}

Account AccountServiceApi::GetAccount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return account_;
}

std::string AccountServiceApi::GetResponseStatus(const ServiceResponse& response)
{
    std::string status;
    if (!response.body.GetString("status", status)) {
        Logger::Instance().Log(LogLevelError, "[ZService] Invalid response data!");
        return "";
    }
    return status;
}

std::string AccountServiceApi::GetAccountPageUrl() { return PageUrl("account/"); }

std::string AccountServiceApi::GetHelpPageUrl() { return PageUrl("us/help/"); }

std::string AccountServiceApi::GetSignupPageUrl() { return PageUrl("signup/"); }

void AccountServiceApi::SetWebSiteBase(const std::string& url)
{
    std::lock_guard<std::mutex> lock(WebSiteMutex());
    WebSiteBase() = url;
}

std::string AccountServiceApi::GetWebSiteBase()
{
    // The copy is made under the lock, so a later SetWebSiteBase cannot change the text a caller
    // is using.
    std::lock_guard<std::mutex> lock(WebSiteMutex());
    return WebSiteBase();
}

}  // namespace ZORVA
