#include "frontend/screens/LogInScreens.h"

#include <string>
#include <vector>

#include "Logger.h"
#include "frontend/screens/ScreenAccess.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

using namespace screens;

namespace {
constexpr int kFacebookCheckButton = 2;
constexpr const char* kSignInServiceText =
    "ZORVA could not sign you in: the online service did not answer. Your user name and password were not checked; "
    "try again later.";
}

bool Screen_LogInSignIn::OnEvent(Event& event) {
    if (event.GetType() != Event_OnRequestSignIn::TypeId) return false;
    auto& request = static_cast<Event_OnRequestSignIn&>(event);
    AccountServiceApi* accounts = Accounts();
    if (!accounts || !accounts->Login(request.userName, request.password)) {
        Logger::Instance().Log(LogLevelError, "cannot login user '%s'", request.userName.c_str());
        // Wrong credentials are the sign-in screen's own message; a service
        // that did not answer is said in a box, so nobody retypes a right
        // password.
        const bool refused = accounts && accounts->LastLoginFailure() == AccountServiceApi::LoginFailure::Credentials;
        if (!refused) {
            if (UIScriptInterface* script = Script()) {
                script->DisplayErrorScreen(kSignInServiceText, false, {ErrorScreenButton{"Close", 0}}, false);
            }
        }
        ReturnBool(false);
        return true;
    }
    Logger::Instance().Log(LogLevelLog, "login user '%s' successfully", request.userName.c_str());
    if (UIScriptInterface* script = Script()) script->NotifySignedIn(true);
    ReturnBool(true);
    if (ApplicationConfig* config = Config()) {
        config->CurrentAccount = request.userName;
        config->SignInSkipped = false;
        config->StoreCredentials(request.userName, request.password);
        config->Save("");
    }
    return true;
}

bool Screen_LogInCreateProfile::OnEvent(Event& event) {
    if (event.GetType() != Event_OnCreateProfile::TypeId) return false;
    const std::string& name = static_cast<Event_OnCreateProfile&>(event).profileName;
    AccountServiceApi* accounts = Accounts();
    if (!accounts || !accounts->IsLoggedIn()) {
        Logger::Instance().Log(LogLevelWarn, "Create profile not possible, not logged in.");
        ReturnString("-1");
        return true;
    }
    const int id = accounts->CreateProfile(name);
    if (id < 1) {
        Logger::Instance().Log(LogLevelWarn, "Cannot create profile: %s", name.c_str());
        ReturnString("-1");
        return true;
    }
    std::vector<UserProfile> profiles;
    accounts->GetAllProfiles(profiles);
    for (const UserProfile& profile : profiles) {
        if (profile.id != id) continue;
        if (ScreenHost* host = ScreenHost::Instance()) host->SetCurrentProfile(profile);
        break;
    }
    if (UIScriptInterface* script = Script()) script->SetUserProfiles(profiles);
    ReturnString(std::to_string(id));
    return true;
}

void Screen_LogInFacebookProfile::ConfirmFacebookConnection(Event& event) {
    if (static_cast<Event_OnErrorScreenButtonPressed&>(event).buttonId != kFacebookCheckButton) return;
    SocialServiceApi* social = Social();
    UIScriptInterface* script = Script();
    if (script) script->ConfirmConnectedForEditProfilePage(social != nullptr && social->HasFacebookAccount());
}

bool Screen_LogInFacebookProfile::OnEvent(Event& event) {
    if (event.GetType() != Event_OnErrorScreenButtonPressed::TypeId) return false;
    ConfirmFacebookConnection(event);
    return true;
}

}  // namespace ZORVA
