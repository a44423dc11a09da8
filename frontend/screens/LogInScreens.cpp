/*
 * Handles the events of the sign-in, profile creation and Facebook screens and reports the results
 * to the UI script. Sign-in goes from the UI thread to the request worker, which calls the account
 * service and posts the outcome back to the UI thread, where Finish stores the account and
 * notifies the script. Profile creation and the Facebook check instead call their services
 * directly while handling the event.
 */
#include "frontend/screens/LogInScreens.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Logger.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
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

bool SignInLater(const std::string& user, const std::string& password, bool listProfiles,
                 std::function<void(const SignInResult&)> done) {
    ZServiceApiManager& manager = ZServiceApiManager::Instance();
    // The strings and the callback are captured by value because the job runs after this call may
    // have returned. The service is looked up inside the job, so a missing one ends as NoAnswer
    // and still reaches the callback.
    return manager.Post([user, password, listProfiles, done] {
        ZServiceApiManager& requests = ZServiceApiManager::Instance();
        std::shared_ptr<ZServiceApi> api = requests.GetApi();
        AccountServiceApi* accounts = api ? api->GetAccountServiceApi() : nullptr;
        SignInResult result;
        if (accounts) {
            // As long as the screen waited for it when it was asked on the UI thread.
            ZServiceRemoteApi::ShortLimit limit(ServerStatusWorker::kRoundLimitMs);
            // The outcome starts as NoAnswer and changes just for a success or a credentials
            // failure, so other login failures are reported as an unanswered request and not as a
            // wrong password.
            if (accounts->Login(user, password)) {
                result.outcome = SignInOutcome::SignedIn;
                // A negative count means the read failed; an account with zero profiles still
                // counts as listed.
                if (listProfiles) result.listed = accounts->GetAllProfiles(result.profiles) >= 0;
            } else if (accounts->LastLoginFailure() == AccountServiceApi::LoginFailure::Credentials) {
                result.outcome = SignInOutcome::Refused;
            }
        }
        requests.PostToUi([done, result] { done(result); });
    });
}

bool Screen_LogInSignIn::OnEvent(Event& event) {
    if (event.GetType() != Event_OnRequestSignIn::TypeId) return false;
    auto& request = static_cast<Event_OnRequestSignIn&>(event);
    const std::string user = request.userName;
    const std::string password = request.password;
    // The callback captures the two strings and not the screen, which may be gone when the answer
    // comes; Finish is static for the same reason.
    const bool started =
        Accounts() != nullptr && SignInLater(user, password, false, [user, password](const SignInResult& result) {
            Finish(user, password, result.outcome);
        });
    ReturnBool(started);
    // The callback does not run when nothing was started, so the end of the sign-in has to be
    // reported from here.
    if (!started) Finish(user, password, SignInOutcome::NoAnswer);
    return true;
}

void Screen_LogInSignIn::Finish(const std::string& user, const std::string& password, SignInOutcome outcome) {
    UIScriptInterface* script = Script();
    if (outcome != SignInOutcome::SignedIn) {
        Logger::Instance().Log(LogLevelError, "cannot login user '%s'", user.c_str());
        // Wrong credentials are the sign-in screen's own message; a service
        // that did not answer is said in a box, so nobody retypes a right
        // password.
        const bool refused = outcome == SignInOutcome::Refused;
        if (script && !refused) {
            script->DisplayErrorScreen(kSignInServiceText, false, {ErrorScreenButton{"Close", 0}}, false);
        }
        if (script) script->NotifySignInFinished(false, refused);
        return;
    }
    Logger::Instance().Log(LogLevelLog, "login user '%s' successfully", user.c_str());
    // Without a configuration the sign-in still counts and the script is told, but nothing is
    // remembered.
    if (ApplicationConfig* config = Config()) {
        config->CurrentAccount = user;
        config->SignInSkipped = false;
        config->StoreCredentials(user, password);
        config->Save("");
    }
    if (script) {
        script->NotifySignedIn(true);
        script->NotifySignInFinished(true, false);
    }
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
    // Profile ids start at 1; anything lower is a failure, which the script sees as the string
    // "-1".
    if (id < 1) {
        Logger::Instance().Log(LogLevelWarn, "Cannot create profile: %s", name.c_str());
        ReturnString("-1");
        return true;
    }
    std::vector<UserProfile> profiles;
    accounts->GetAllProfiles(profiles);
    // CreateProfile gives back just an id, so the full profile is found by that id in a freshly
    // read list. The same list then refreshes the script's profiles.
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
    // The cast relies on the caller having checked the event type, as OnEvent below does; another
    // caller must do the same.
    if (static_cast<Event_OnErrorScreenButtonPressed&>(event).buttonId != kFacebookCheckButton) return;
    SocialServiceApi* social = Social();
    UIScriptInterface* script = Script();
    // A missing social service is reported as not connected, so the page still gets an answer.
    if (script) script->ConfirmConnectedForEditProfilePage(social != nullptr && social->HasFacebookAccount());
}

bool Screen_LogInFacebookProfile::OnEvent(Event& event) {
    if (event.GetType() != Event_OnErrorScreenButtonPressed::TypeId) return false;
    ConfirmFacebookConnection(event);
    // Presses of the error screen's other buttons also return true, though nothing is done for
    // them.
    return true;
}

}  // namespace ZORVA
