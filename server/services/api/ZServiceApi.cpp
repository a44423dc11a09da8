#include "services/api/ZServiceApi.h"

#include "services/api/AccountServiceApi.h"
#include "services/api/MetaServiceApi.h"

namespace ZORVA {

ZServiceApi::ZServiceApi()
    : account_(std::make_shared<AccountServiceApi>(this)), meta_(std::make_shared<MetaServiceApi>(this))
{
}

ZServiceApi::~ZServiceApi() = default;

}  // namespace ZORVA
