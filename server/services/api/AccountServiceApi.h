#pragma once
// The typed client of the "Account" service, held by a ZServiceApi and calling
// through it: in process in the server, over HTTP in the front-end. It keeps the
// account of the last successful login and the profile the user chose.
#include <mutex>
#include <string>
#include <vector>

#include "services/api/Account.h"
#include "services/api/ServiceResponse.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

class JsonObject;
class ZServiceApi;

class AccountServiceApi {
public:
    static constexpr const char* kDefaultWebSiteBase = "https://www.zorva.invalid/";

    explicit AccountServiceApi(ZServiceApi* api);
    virtual ~AccountServiceApi();

    AccountServiceApi(const AccountServiceApi&) = delete;
    AccountServiceApi& operator=(const AccountServiceApi&) = delete;

    bool Login(const std::string& username, const std::string& password);
    bool LoginWithEmail(const std::string& email, const std::string& password);
    // Posts "Login" with the data. A failed call or an "error" reply logs the
    // client out; a "success" reply logs it in (its account held when the reply
    // has a token). The logged-in flag.
    bool SendLogin(const JsonObject& data);
    // Why the last login failed: the name and password were refused, or no
    // usable answer came (from the server or the online service behind it).
    enum class LoginFailure { None, Credentials, Service };
    LoginFailure LastLoginFailure() const;
    // Logged out: the held account keeps id, user name and e-mail, loses its
    // token; no current profile.
    void Logout();
    bool GetCurrentAccount(Account& account);
    bool GetProfile(int id, UserProfile& profile);
    // The number of profiles appended, -1 on failure.
    int GetAllProfiles(std::vector<UserProfile>& profiles);
    // The new profile's id, -1 on failure.
    int CreateProfile(const std::string& name);
    bool DeleteProfile(int id);
    bool SetCurrentProfile(const UserProfile& profile);
    bool GetCurrentProfile(UserProfile& profile) const;
    bool IsLoggedIn() const;
    // A copy of the held account (its token included).
    Account GetAccount() const;

    // The body's "status" text; "" (logged) when it has none.
    static std::string GetResponseStatus(const ServiceResponse& response);

    // Pages of the product's web site.
    static std::string GetAccountPageUrl();
    static std::string GetHelpPageUrl();
    static std::string GetSignupPageUrl();
    // The web site's base address for the whole process.
    static void SetWebSiteBase(const std::string& url);
    static std::string GetWebSiteBase();

private:
    int Call(const std::string& command, const JsonObject& data, const std::string& method, ServiceResponse& response);

    ZServiceApi* api_;
    mutable std::mutex mutex_;
    bool loggedIn_ = false;
    LoginFailure lastLoginFailure_ = LoginFailure::None;
    Account account_;
    UserProfile currentProfile_;
};

}  // namespace ZORVA
