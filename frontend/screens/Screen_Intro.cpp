#include "frontend/screens/Screen_Intro.h"

#include <memory>
#include <string>
#include <vector>

#include "Logger.h"
#include "SecretStore.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/screens/ScreenAccess.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

using namespace screens;

namespace {

constexpr const char* kExpectedVersionText = "0.99:14";
constexpr int kRetryButton = 0;
constexpr int kExitButton = 1;

bool IsSealed(const std::string& stored) { return SecretStore::IsSealed(stored); }

}  // namespace

bool Screen_Intro::OnEnter() {
    int major = 0, minor = 0, build = 0;
    if (UIScriptInterface* script = Script()) script->GetUIVersion(major, minor, build);
    const int value = major * 10000 + minor * 100 + build * 10;
    if (value == kExpectedVersion) return true;
    const std::string got = std::to_string(major) + "." + std::to_string(minor) + ":" + std::to_string(build);
    if (value < kExpectedVersion) {
        const std::string text = std::string("Wrong version of UI, expected: ") + kExpectedVersionText + " but got: " + got;
        Logger::Instance().Log(LogLevelError, "%s", text.c_str());
        if (UIScriptInterface* script = Script()) script->DisplayError(text, false, true);
        return false;
    }
    const std::string text =
        std::string("UI version newer than expected, expected: ") + kExpectedVersionText + " but got: " + got;
    Logger::Instance().Log(LogLevelWarn, "%s", text.c_str());
    if (UIScriptInterface* script = Script()) script->DisplayError(text, true, false);
    return true;
}

void Screen_Intro::OnExit() {
    if (ScreenHost* host = ScreenHost::Instance()) host->ShowBGVideo(true);
}

void Screen_Intro::Update(uint64_t now, uint64_t) {
    if (!serverFound_) {
        TryServer(now);
        return;
    }
    if (!signInTried_) {
        SignIn();
        return;
    }
    if (pendingSignIn_) {
        if (!pendingSignIn_->done) return;
        const SignInResult result = pendingSignIn_->result;
        pendingSignIn_.reset();
        SignedIn(signInName_, signInPassword_, result);
        signInPassword_.clear();
        return;
    }
    if (!stageTwoStarted_) {
        stageTwoStarted_ = true;
        ScreenHost* host = ScreenHost::Instance();
        if (host && host->InitStage2()) {
            readyNoticePending_ = true;
        } else {
            Logger::Instance().Log(LogLevelError, "Initialization stage 2 of ZORVA failed.");
        }
        return;
    }
    if (readyNoticePending_) {
        readyNoticePending_ = false;
        if (UIScriptInterface* script = Script()) script->NotifyUIReady();
    }
}

// One try a second of frame time, so frames keep coming while the server
// starts; five tries make one probe, reported as a whole.
void Screen_Intro::TryServer(uint64_t now) {
    // A server that ended at its start will not answer: say why instead of
    // probing on.
    std::string reason;
    FrontEndContext* context = FrontEndContext::Instance();
    if (context && context->ServerStartFailed(reason)) {
        if (serverFailureShown_) return;
        serverFailureShown_ = true;
        const std::string text = "The media server could not start (" + reason + ").";
        Logger::Instance().Log(LogLevelError, "%s", text.c_str());
        if (UIScriptInterface* script = Script()) {
            script->DisplayErrorScreen(text, true, {{"Retry", kRetryButton}, {"Exit", kExitButton}}, false);
        }
        return;
    }
    if (now < nextProbeTime_) return;
    nextProbeTime_ = now + kTryIntervalMs;
    ++triesInProbe_;
    Logger::Instance().Log(LogLevelLog, "Trying to find ZService ...");
    ZServiceApi* api = Service();
    serverFound_ = api != nullptr && api->Connect(kConnectTimeoutMs);
    if (serverFound_) {
        // The library's counts and watch folders are then known by the time
        // the menus ask for them.
        if (ServerStatusWorker* status = ZServiceApiManager::Instance().Status()) status->Refresh();
    }
    if (serverFound_ || triesInProbe_ >= kTriesPerProbe) {
        Logger::Instance().Log(LogLevelLog, "ZService%sfound", serverFound_ ? " " : " NOT ");
        triesInProbe_ = 0;
    }
}

void Screen_Intro::SignIn() {
    signInTried_ = true;
    ApplicationConfig* config = Config();
    AccountServiceApi* accounts = Accounts();
    std::string name, password;
    // Without a stored account the movie offers its own sign-in screen.
    if (!config || !accounts || config->CurrentAccount.empty() || !config->GetCurrentCredentials(name, password) || name.empty() || password.empty()) {
        return;
    }
    auto pending = std::make_shared<PendingSignIn>();
    const bool sent = SignInLater(name, password, true, [pending](const SignInResult& result) {
        pending->result = result;
        pending->done = true;
    });
    if (!sent) {
        SignedIn(name, password, SignInResult());
        return;
    }
    // The frames go on while it runs; the start-up waits for its end.
    pendingSignIn_ = pending;
    signInName_ = name;
    signInPassword_ = password;
}

void Screen_Intro::SignedIn(const std::string& name, const std::string& password, const SignInResult& result) {
    ApplicationConfig* config = Config();
    UIScriptInterface* script = Script();
    if (result.outcome != SignInOutcome::SignedIn) {
        Logger::Instance().Log(LogLevelError, "Cannot login user '%s'", name.c_str());
        signInFailureShown_ = true;
        // Only a refusal is about the name and password.
        const bool refused = result.outcome == SignInOutcome::Refused;
        const char* text = refused ? "Cannot log in. Please ensure your username and password are correct."
                                   : "Cannot log in: the online service did not answer. Please try again later.";
        if (script) script->DisplayErrorScreen(text, true, {{"Retry", kRetryButton}, {"Exit", kExitButton}}, false);
        return;
    }
    Logger::Instance().Log(LogLevelLog, "Login user '%s' successfully", name.c_str());
    // A password kept in the old scrambled form is sealed now that it is
    // known to be right.
    JsonObject account;
    std::string stored;
    if (config && config->FindAccount(name, account) && account.GetString("Password", stored) && !IsSealed(stored)) {
        config->StoreCredentials(name, password);
        config->Save("");
    }
    if (!script) return;
    script->NotifySignedIn(true);
    Logger::Instance().Log(LogLevelDebug, "Sending profile infos to UI");
    // A list that could not be read is sent empty, as an empty answer was.
    script->SetUserProfiles(result.profiles);
}

bool Screen_Intro::OnEvent(Event& event) {
    if (event.GetType() != Event_OnErrorScreenButtonPressed::TypeId) return false;
    const int button = static_cast<Event_OnErrorScreenButtonPressed&>(event).buttonId;
    if (serverFailureShown_) {
        if (button != kRetryButton) return false;
        serverFailureShown_ = false;
        nextProbeTime_ = 0;
        triesInProbe_ = 0;
        if (FrontEndContext* context = FrontEndContext::Instance()) context->RetryServerStart();
        return true;
    }
    if (!signInFailureShown_ || button != kRetryButton) return false;
    // Retry: the stored password is tried again at the next frame after the
    // screen is gone.
    signInFailureShown_ = false;
    signInTried_ = false;
    return true;
}

}  // namespace ZORVA
