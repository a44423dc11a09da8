/*
 * Ties screen names to functions that make a new state object on demand, so registering builds no
 * screen at all.
 */
#include "frontend/screens/StartScreens.h"

#include "frontend/screens/LogInScreens.h"
#include "frontend/screens/Screen_Intro.h"
#include "frontend/screens/SettingsScreens.h"

namespace ZORVA {

// Must run before RegisterStates, which copies the creators into the factory; a class set later
// does not reach the machine until RegisterStates runs again.
void RegisterStartScreenClasses() {
    SetScreenClass("Intro", &CreateState<Screen_Intro>);
    SetScreenClass("SettingsAccount", &CreateState<Screen_SettingAccountManagement>);
    SetScreenClass("SettingsDeauthoriseAccount", &CreateState<Screen_SettingDeauthoriseAccount>);
    SetScreenClass("SettingsEditProfile", &CreateState<Screen_SettingEditProfile>);
    SetScreenClass("SettingsSystem", &CreateState<Screen_SettingSystemSettings>);
    SetScreenClass("OnlineChannels", &CreateState<Screen_Channels>);
    SetScreenClass("OnlineChannelsLoader", &CreateState<Screen_ChannelsLoader>);
    SetScreenClass("LogInSignIn", &CreateState<Screen_LogInSignIn>);
    SetScreenClass("LogInProfileCreate", &CreateState<Screen_LogInCreateProfile>);
    SetScreenClass("LogInProfileFaceBook", &CreateState<Screen_LogInFacebookProfile>);
}

}  // namespace ZORVA
