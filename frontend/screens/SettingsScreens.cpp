/*
 * Handles the settings screens' events: account pages, deauthorising the account, editing profiles
 * and system settings. Most handlers only pass the request on to the account client, the UI script
 * or the screen host. Deauthorising is the one with an order to keep: the password is checked
 * first, and only then come the logout, the notice to the UI and the change to the stored
 * configuration. Handlers return true for events they recognise, even when a collaborator is
 * absent.
 */
#include "frontend/screens/SettingsScreens.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <string>

#include "Logger.h"
#include "Utils.h"
#include "frontend/screens/LogInScreens.h"
#include "frontend/screens/ScreenAccess.h"
#include "services/api/Account.h"

namespace ZORVA {

using namespace screens;

// Both texts are hashed to 32 bytes, so passwords of different lengths can be compared at one
// fixed size. CRYPTO_memcmp does not stop at the first differing byte, so its running time does
// not tell where they differ.
bool SamePassword(const std::string& a, const std::string& b) {
    unsigned char hashA[SHA256_DIGEST_LENGTH];
    unsigned char hashB[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), hashA);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), hashB);
    return CRYPTO_memcmp(hashA, hashB, sizeof hashA) == 0;
}

Screen_SettingAccountManagement::Screen_SettingAccountManagement() {
    Logger::Instance().Log(LogLevelLog, "Screen_SettingAccountManagement: screen object created");
}

bool Screen_SettingAccountManagement::OnEvent(Event& event) {
    const int type = event.GetType();
    if (type != Event_OnEditAccountDetails::TypeId && type != Event_OnEditBillingDetails::TypeId) return false;
    // Without an account client no page is opened, but the event is still taken.
    if (!Accounts()) return true;
    ShellOpen(type == Event_OnEditAccountDetails::TypeId ? AccountServiceApi::GetAccountPageUrl()
                                                         : AccountServiceApi::GetHelpPageUrl());
    return true;
}

Screen_SettingDeauthoriseAccount::Screen_SettingDeauthoriseAccount() {
    Logger::Instance().Log(LogLevelLog, "Screen_SettingDeauthoriseAccount: screen object created");
}

// The server never hands out a stored password, so the typed one is checked
// against the front-end's own stored credential or, without one, by signing
// in with it.
bool Screen_SettingDeauthoriseAccount::OnEvent(Event& event) {
    // The verdict reaches the UI through ReturnBool; the handler's own return value only says that
    // the event was taken.
    if (event.GetType() != Event_OnCheckAdminPassword::TypeId) return false;
    const std::string& typed = static_cast<Event_OnCheckAdminPassword&>(event).password;
    AccountServiceApi* accounts = Accounts();
    ApplicationConfig* config = Config();
    Account account;
    if (accounts) accounts->GetCurrentAccount(account);
    // The fallback name is needed both to match the stored credential and to sign in.
    if (account.username.empty() && accounts) account.username = accounts->GetAccount().username;

    bool right = false;
    std::string storedName, storedPassword;
    // The stored password counts only if it belongs to the account being deauthorised. Once it
    // does, it alone decides: a mismatch is not tried again at the server.
    if (config && !config->CurrentAccount.empty() && config->GetCurrentCredentials(storedName, storedPassword) &&
        storedName == account.username && !storedPassword.empty()) {
        right = SamePassword(typed, storedPassword);
    } else if (accounts && !account.username.empty() && !typed.empty()) {
        // An empty password or user name is never sent; the check then simply fails.
        right = accounts->Login(account.username, typed);
    }
    if (!right) {
        Logger::Instance().Log(LogLevelError, "cannot deauthorize user '%s' - wrong password",
                               account.username.c_str());
        // Returns before anything is changed, so a wrong password leaves the session and the
        // configuration as they were.
        ReturnBool(false);
        return true;
    }
    Logger::Instance().Log(LogLevelLog, "deauthorized user '%s'", account.username.c_str());
    if (accounts) accounts->Logout();
    if (UIScriptInterface* script = Script()) script->NotifySignedIn(false);
    ReturnBool(true);
    if (config) {
        // The entry stays with its profiles; only the password goes, as the
        // server forgets its own at the logout.
        JsonObject entry;
        if (config->FindAccount(account.username, entry)) entry.SetString("Password", "");
        // With no current account, the start screen skips its automatic sign-in at the next start.
        // The save has to follow this line to include it.
        config->CurrentAccount.clear();
        config->Save("");
    }
    return true;
}

Screen_SettingEditProfile::Screen_SettingEditProfile() {
    Logger::Instance().Log(LogLevelLog, "Screen_SettingEditProfile: screen object created");
}

bool Screen_SettingEditProfile::OnEvent(Event& event) {
    const int type = event.GetType();
    UIScriptInterface* script = Script();
    if (type == Event_OnEditPorfileScreenInit::TypeId) {
        auto& init = static_cast<Event_OnEditPorfileScreenInit&>(event);
        if (script) {
            // Two separate answers to the same UI object: whether the profile is connected, and
            // its picture.
            script->NotifyConnectedToFacebook(init.uiObject, init.profileId);
            script->SendFacebookProfilePicture(init.uiObject, init.profileId);
        }
        return true;
    }
    if (type == Event_OnDeleteProfile::TypeId) {
        auto& deletion = static_cast<Event_OnDeleteProfile&>(event);
        if (script) script->DeleteProfile(deletion.uiObject, deletion.profileId);
        return true;
    }
    if (type == Event_OnChangeProfileName::TypeId) {
        Logger::Instance().Log(LogLevelWarn, "Received Event_OnChangeProfileName - NOT YET IMPLEMENTED");
        return true;
    }
    if (type == Event_OnErrorScreenButtonPressed::TypeId) {
        // The error screen's buttons belong here to the Facebook connection question, so the
        // log-in screen's shared function decides what a press means.
        Screen_LogInFacebookProfile::ConfirmFacebookConnection(event);
        return true;
    }
    return false;
}

bool Screen_SettingSystemSettings::OnEvent(Event& event) {
    ScreenHost* host = ScreenHost::Instance();
    if (event.GetType() == Event_OnSystemSettingsChanged::TypeId) {
        // True has the host write the new values to the configuration file as well.
        if (host) host->SetSystemSettings(static_cast<Event_OnSystemSettingsChanged&>(event).settings, true);
        return true;
    }
    if (event.GetType() == Event_OnGetSystemSettings::TypeId) {
        UIScriptInterface* script = Script();
        if (script && host) {
            // True makes the host read the configuration again first, so the UI shows what is
            // stored there and not an older copy.
            script->SetSystemSettings(static_cast<Event_OnGetSystemSettings&>(event).uiObject,
                                      host->GetSystemSettings(true));
        }
        return true;
    }
    return false;
}

}  // namespace ZORVA
