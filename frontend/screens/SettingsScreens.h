#pragma once
// The settings screens: account pages, deauthorising the account, the
// profile editor, the system settings, and the channel screens (which
// handle nothing).
#include "frontend/screens/StateMachine.h"

namespace ZORVA {

class Screen_SettingAccountManagement : public EmptyState {
public:
    Screen_SettingAccountManagement();
    bool OnEvent(Event& event) override;
};

// The typed password must be the account's before the front-end forgets the
// sign-in.
class Screen_SettingDeauthoriseAccount : public EmptyState {
public:
    Screen_SettingDeauthoriseAccount();
    bool OnEvent(Event& event) override;
};

class Screen_SettingEditProfile : public EmptyState {
public:
    Screen_SettingEditProfile();
    bool OnEvent(Event& event) override;
};

class Screen_SettingSystemSettings : public EmptyState {
public:
    bool OnEvent(Event& event) override;
};

class Screen_Channels : public EmptyState {};
class Screen_ChannelsLoader : public EmptyState {};

// Whether two passwords are equal, in a time that tells nothing of where
// they differ or of their lengths.
bool SamePassword(const std::string& a, const std::string& b);

}  // namespace ZORVA
