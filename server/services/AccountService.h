#pragma once
// The "Account" service: login, logout, account creation and the account's
// profiles, over the account manager it is given. Its replies carry the token
// (and profiles their Facebook access token), so the host never wraps them for
// JSONP; they never carry the password.
#include "services/ServiceDelegate.h"

namespace ZORVA {

class AccountManager;

class AccountService : public ServiceDelegate {
public:
    explicit AccountService(AccountManager& manager);
    ~AccountService() override;

    // The process-wide service over the server's account manager.
    static AccountService& GetInstance();

    bool AllowsJsonp() const override { return false; }

protected:
    void RegisterCommands() override;

    int Login(const ServiceRequest& request, ServiceResponse& response);
    int Logout(const ServiceRequest& request, ServiceResponse& response);
    int CreateAccount(const ServiceRequest& request, ServiceResponse& response);
    int CreateProfile(const ServiceRequest& request, ServiceResponse& response);
    int GetProfile(const ServiceRequest& request, ServiceResponse& response);
    int GetAllProfiles(const ServiceRequest& request, ServiceResponse& response);
    int DeleteProfile(const ServiceRequest& request, ServiceResponse& response);
    int GetCurrentAccount(const ServiceRequest& request, ServiceResponse& response);

private:
    AccountManager& manager_;
};

}  // namespace ZORVA
