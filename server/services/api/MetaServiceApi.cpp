/*
 * Reads the current account's token and sends media objects for recognition, both through the
 * ZServiceApi it was given.
 */
#include "services/api/MetaServiceApi.h"

#include "services/api/AccountServiceApi.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

MetaServiceApi::MetaServiceApi(ZServiceApi* api) : api_(api) {}

std::string MetaServiceApi::GetToken()
{
    if (api_ == nullptr || api_->GetAccountServiceApi() == nullptr)
        return "";
    Account account;
    if (!api_->GetAccountServiceApi()->GetCurrentAccount(account))
        return "";
    return account.token;
}

int MetaServiceApi::RecognizeMedia(const JsonObject& object)
{
    if (api_ == nullptr)
        return kServiceNotAvailable;
    // A request shares the data object it is given, so the deep copy keeps a handler's changes
    // away from the caller's object.
    ServiceRequest request("Meta", "RecognizeMedia", object.DeepCopy(), "POST");
    ServiceResponse response;
    return api_->CallService(request, response);
}

}  // namespace ZORVA
