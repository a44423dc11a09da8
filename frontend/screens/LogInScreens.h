#pragma once
// The sign-in and profile screens of the first start.
#include <functional>
#include <string>
#include <vector>

#include "frontend/screens/StateMachine.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

// How a sign-in made on the server request worker ended.
enum class SignInOutcome { SignedIn, Refused, NoAnswer };
struct SignInResult {
    SignInOutcome outcome = SignInOutcome::NoAnswer;
    // The account's profiles, when asked for and read after a sign-in.
    bool listed = false;
    std::vector<UserProfile> profiles;
};

// Signs in on the server request worker (then reads the account's profiles
// when `listProfiles`), so a server that is slow or does not answer never
// holds the frames; `done` runs on the UI thread on a later frame. False
// (nothing sent, `done` not run) when the worker is not there.
bool SignInLater(const std::string& user, const std::string& password, bool listProfiles,
                 std::function<void(const SignInResult&)> done);

// The user signs in: the movie's call returns at once (true: under way), and
// the invoker hears "SignInFinished" on a later frame. On success the
// account becomes current and its password is stored sealed.
class Screen_LogInSignIn : public EmptyState {
public:
    bool OnEvent(Event& event) override;
    // The end of a sign-in, on the UI thread: the screen may have gone.
    static void Finish(const std::string& user, const std::string& password, SignInOutcome outcome);
};

// A new profile of the signed-in account becomes the current one.
class Screen_LogInCreateProfile : public EmptyState {
public:
    bool OnEvent(Event& event) override;
};

// The Facebook link of a profile: button 2 of its error screen asks whether
// the link is there now.
class Screen_LogInFacebookProfile : public EmptyState {
public:
    bool OnEvent(Event& event) override;
    // Shared with the profile editor.
    static void ConfirmFacebookConnection(Event& event);
};

}  // namespace ZORVA
