/*
 * Creates the typed clients on one API and stops the alert worker before they are released.
 */
#include "services/api/ZServiceApi.h"

#include "services/api/AccountServiceApi.h"
#include "services/api/MetaServiceApi.h"
#include "services/api/SocialServiceApi.h"

namespace ZORVA {

ZServiceApi::ZServiceApi()
    : account_(std::make_shared<AccountServiceApi>(this)),
      meta_(std::make_shared<MetaServiceApi>(this)),
      social_(std::make_shared<SocialServiceApi>(this))
{
}

// Repeats the call derived destructors make first, so stopping must tolerate repetition.
ZServiceApi::~ZServiceApi() { StopClients(); }

void ZServiceApi::StopClients() {
    if (social_) social_->StopSocialAlert();
}

}  // namespace ZORVA
