#pragma once
// How the screens reach their collaborators through the main object: the
// script interface of the UI, the service API's account and social clients,
// the configuration. Each is null when the main object has none yet.
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserInterface.h"
#include "frontend/screens/ScreenHost.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {
namespace screens {

inline UIScriptInterface* Script() {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    return ui ? ui->GetScriptInterface() : nullptr;
}

inline ZServiceApi* Service() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? context->GetServiceApi() : nullptr;
}

inline AccountServiceApi* Accounts() {
    ZServiceApi* api = Service();
    return api ? api->GetAccountServiceApi() : nullptr;
}

inline SocialServiceApi* Social() {
    ZServiceApi* api = Service();
    return api ? api->GetSocialServiceApi() : nullptr;
}

inline ApplicationConfig* Config() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? &context->GetConfig() : nullptr;
}

inline void ReturnBool(bool value) {
    if (UIScriptInterface* script = Script()) script->SetReturnBool(value);
}

inline void ReturnString(const std::string& value) {
    if (UIScriptInterface* script = Script()) script->SetReturnString(value);
}

}  // namespace screens
}  // namespace ZORVA
