#pragma once
// The start screen: checks the movie's version, finds the media server
// (without holding up the frames), signs the stored account in and runs the
// main object's second start stage, then tells the movie it is ready.
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/screens/LogInScreens.h"
#include "frontend/screens/StateMachine.h"

namespace ZORVA {

class Screen_Intro : public State {
public:
    static constexpr int kExpectedVersion = 10040;  // 0.99 build 14
    static constexpr int kTriesPerProbe = 5;
    static constexpr uint64_t kTryIntervalMs = 1000;
    static constexpr int kConnectTimeoutMs = 500;

    bool OnEnter() override;
    void OnExit() override;
    void Update(uint64_t now, uint64_t delta) override;
    bool OnEvent(Event& event) override;

    bool ServerFound() const { return serverFound_; }

private:
    void TryServer(uint64_t now);
    void SignIn();
    // The stored account's sign-in has ended (on the request worker).
    void SignedIn(const std::string& name, const std::string& password, const SignInResult& result);

    // The stored account's sign-in under way on the request worker; its
    // result is set on the UI thread and read by the next Update (the
    // screen may have gone by then).
    struct PendingSignIn {
        bool done = false;
        SignInResult result;
    };
    std::shared_ptr<PendingSignIn> pendingSignIn_;
    std::string signInName_;
    std::string signInPassword_;

    bool serverFound_ = false;
    bool signInTried_ = false;
    bool stageTwoStarted_ = false;
    bool readyNoticePending_ = false;
    // The Retry/Exit screen of a refused stored password is up.
    bool signInFailureShown_ = false;
    // The Retry/Exit screen of a server that ended at its start is up.
    bool serverFailureShown_ = false;
    uint64_t nextProbeTime_ = 0;
    int triesInProbe_ = 0;
};

}  // namespace ZORVA
