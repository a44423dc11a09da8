/*
 * Translates account and profile requests into calls on AccountManager and its results into
 * response bodies. RegisterCommands ties each command name to a handler; a handler reads the
 * request members it needs, calls the manager and sets either an error or the "success" status
 * with its data. The service keeps no login state of its own, so the manager decides who is logged
 * in. Some handlers return the manager's failure code, while others report a failure in the body
 * alone.
 */
#include "services/AccountService.h"

#include <string>
#include <vector>

#include "services/AccountManager.h"
#include "services/api/Account.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

namespace {

// A missing member reads as 0 or "".
int IntMember(const ServiceRequest& request, const char* name)
{
    int value = 0;
    request.data.GetInt(name, value);
    return value;
}

std::string StringMember(const ServiceRequest& request, const char* name)
{
    std::string value;
    request.data.GetString(name, value);
    return value;
}

// The id has no effect on the two users of this function: Login replaces it with the one from the
// token, and CreateAccount does not send it.
Account AccountFrom(const ServiceRequest& request)
{
    return Account(IntMember(request, "id"), StringMember(request, "username"), StringMember(request, "email"),
                   StringMember(request, "password"));
}

}  // namespace

AccountService::AccountService(AccountManager& manager) : manager_(manager) {}

AccountService::~AccountService() = default;

AccountService& AccountService::GetInstance()
{
    // The manager is obtained first, during the first call, and only a reference to it is kept.
    static AccountService instance(AccountManager::GetInstance());
    return instance;
}

void AccountService::RegisterCommands()
{
    RegisterHandler("Login", &AccountService::Login);
    RegisterHandler("Logout", &AccountService::Logout);
    RegisterHandler("CreateAccount", &AccountService::CreateAccount);
    RegisterHandler("CreateProfile", &AccountService::CreateProfile);
    RegisterHandler("GetProfile", &AccountService::GetProfile);
    RegisterHandler("GetAllProfiles", &AccountService::GetAllProfiles);
    RegisterHandler("DeleteProfile", &AccountService::DeleteProfile);
    RegisterHandler("GetCurrentAccount", &AccountService::GetCurrentAccount);
}

int AccountService::Login(const ServiceRequest& request, ServiceResponse& response)
{
    AccountManager::LoginFailure failure = AccountManager::LoginFailure::None;
    const int result = manager_.Login(AccountFrom(request), failure);
    Account current;
    // Login and this read take the manager's lock separately, so a Logout from another thread can
    // fall between them. The result is then kServiceOk without an account, and the request is
    // answered as failed with reason "service" and code -10.
    if (result != kServiceOk || !manager_.GetCurrentAccount(current)) {
        response.SetError("Login failed");
        // The person is told whether to check the name and password or to
        // try again later.
        response.body.SetString("reason", failure == AccountManager::LoginFailure::Credentials ? "credentials" : "service");
        return result != kServiceOk ? result : -10;
    }
    response.SetStatus("success");
    // `current` is the manager's copy, whose password was cleared at login, so the password from
    // the request is not echoed back.
    response.SetData(current.ToJsonObject());
    return kServiceOk;
}

int AccountService::Logout(const ServiceRequest&, ServiceResponse&)
{
    // Succeeds without a login too, and leaves the response body untouched.
    return manager_.Logout();
}

int AccountService::CreateAccount(const ServiceRequest& request, ServiceResponse& response)
{
    const int result = manager_.CreateAccount(AccountFrom(request));
    // Ids are above 0, so one test catches the negative codes as well as an id of 0.
    if (result <= 0) {
        response.SetError("Cannot create account");
        return result;
    }
    response.SetStatus("success");
    return kServiceOk;
}

int AccountService::CreateProfile(const ServiceRequest& request, ServiceResponse& response)
{
    UserProfile profile;
    // The manager sends only the name to the service, so this id does not influence the new
    // profile.
    profile.id = IntMember(request, "id");
    profile.name = StringMember(request, "name");
    const int id = manager_.CreateProfile(profile);
    if (id <= 0) {
        response.SetError("Cannot create profile");
        // The failure shows only in the body: codes such as -11 for logged out or -100 for
        // unreachable are dropped, unlike in CreateAccount, which returns them.
        return kServiceOk;
    }
    response.SetStatus("success");
    response.body.SetInt("id", id);
    return kServiceOk;
}

int AccountService::GetProfile(const ServiceRequest& request, ServiceResponse& response)
{
    UserProfile profile;
    // Without an "id" member the service is asked for profile 0. `profile` is put into the
    // response only when the manager reports success.
    const int result = manager_.GetProfile(IntMember(request, "id"), profile);
    if (result != kServiceOk) {
        response.SetError("Error to get profile!");
        return result;
    }
    response.SetStatus("success");
    response.SetData(profile.ToJsonObject());
    return kServiceOk;
}

int AccountService::GetAllProfiles(const ServiceRequest&, ServiceResponse& response)
{
    std::vector<UserProfile> profiles;
    const int result = manager_.GetAllProfiles(profiles);
    if (result != kServiceOk) {
        response.SetError("Cannot get all profile!");
        return result;
    }
    // An account without profiles gives an empty array and the success status, not an error.
    JsonArray data;
    for (const UserProfile& profile : profiles)
        data.Append(profile.ToJsonObject());
    response.SetStatus("success");
    response.SetDataArray(data);
    return kServiceOk;
}

int AccountService::DeleteProfile(const ServiceRequest& request, ServiceResponse& response)
{
    // As in GetProfile, a missing "id" is sent on as 0, and the service's answer decides the
    // outcome.
    const int result = manager_.DeleteProfile(IntMember(request, "id"));
    if (result != kServiceOk) {
        response.SetError("Cannot to delete profile");
        return result;
    }
    response.SetStatus("success");
    return kServiceOk;
}

int AccountService::GetCurrentAccount(const ServiceRequest&, ServiceResponse& response)
{
    Account current;
    if (!manager_.GetCurrentAccount(current)) {
        response.SetError("Not login");
        // Being logged out is an ordinary answer to this question, so the call itself returns
        // kServiceOk and the body carries the error.
        return kServiceOk;
    }
    response.SetStatus("success");
    response.SetData(current.ToJsonObject());
    return kServiceOk;
}

}  // namespace ZORVA
