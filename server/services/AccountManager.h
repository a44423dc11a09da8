#pragma once
// The installation's one login to the online account service. It holds the
// token that authorises the online metadata and profile calls, and after a
// successful login stores the user name and the password (sealed with the
// installation's key) in the library's settings, so that the next start logs in
// again by itself. Logout removes the stored password.
//
// Any thread may call it: the token, the logged-in flag and the current account
// change together under one lock, and readers get copies. The online calls run
// outside the lock.
#include <mutex>
#include <string>
#include <vector>

#include "SecretStore.h"
#include "services/api/Account.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

class MediaManager;

class AccountManager {
public:
    static constexpr const char* kUserNameKey = "mediaserver.account.username";
    static constexpr const char* kPasswordKey = "mediaserver.account.password";
    static constexpr const char* kLoggedOutToken = "-1";

    // The server's manager: the process's media manager and the server's key.
    static AccountManager& GetInstance();

    // Settings go to `media`'s settings table; the stored password is sealed
    // with `secrets`.
    AccountManager(MediaManager& media, SecretStore secrets);

    AccountManager(const AccountManager&) = delete;
    AccountManager& operator=(const AccountManager&) = delete;

    // The account id at the start of a token: the decimal number before the
    // first "|" (the whole text without one); 0 when that part is empty, does
    // not start with a digit or does not fit.
    static int AccountIdFromToken(const std::string& token);

    // Asks the online service for a token. 0 with `token` set to the reply's
    // non-empty "data" text; -10 for a failed request or any other reply. The
    // e-mail goes as "username" when the user name is empty.
    int GetToken(const Account& account, std::string& token);
    // Why a login failed: the service refused the name and password, or it
    // gave no usable answer (unreachable, empty or malformed reply).
    enum class LoginFailure { None, Credentials, Service };
    // 0 when logged in; otherwise the code, logged out.
    int Login(const Account& account);
    int Login(const Account& account, LoginFailure& failure);
    // Always 0: logged out, the stored password removed (the user name stays).
    int Logout();
    // The new account's id (above 0), -100 when the service cannot be reached,
    // -1000 for any other reply.
    int CreateAccount(const Account& account);
    // The new profile's id; -11 logged out, -100 unreachable, -1 without an id,
    // -1000 for any other reply.
    int CreateProfile(const UserProfile& profile);
    // 0 with `profile` read; -11, -100, -1 (no "data") or -1000.
    int GetProfile(int id, UserProfile& profile);
    // 0 with `list` replaced; -11, the HTTP client's code, -100 for an empty
    // reply, -1 for any other reply.
    int GetAllProfiles(std::vector<UserProfile>& list);
    // 0 when the service confirmed; -11, the HTTP client's code, -100, -1.
    int DeleteProfile(int id);

    bool IsLoggedIn() const;
    // A copy of the token; "-1" while logged out.
    std::string CurrentToken() const;
    // The current account (no password). False while logged out.
    bool GetCurrentAccount(Account& account) const;

private:
    // GetToken, also telling whether the service refused (a JSON object whose
    // "status" is not "success").
    int RequestToken(const Account& account, std::string& token, bool& refused);
    // The token for a call that needs a login; false while logged out.
    bool TokenForCall(std::string& token) const;
    void StoreCredentials(const std::string& user, const std::string& password);

    MediaManager& media_;
    SecretStore secrets_;

    mutable std::mutex mutex_;
    std::string token_ = kLoggedOutToken;
    bool loggedIn_ = false;
    Account account_;
};

}  // namespace ZORVA
