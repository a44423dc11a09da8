#pragma once
// The sign-in and profile screens of the first start.
#include "frontend/screens/StateMachine.h"

namespace ZORVA {

// The user signs in: on success the account becomes current and its
// password is stored sealed.
class Screen_LogInSignIn : public EmptyState {
public:
    bool OnEvent(Event& event) override;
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
