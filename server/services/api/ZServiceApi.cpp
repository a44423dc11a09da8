#include "services/api/ZServiceApi.h"

#include "services/api/AccountServiceApi.h"

namespace ZORVA {

ZServiceApi::ZServiceApi() : account_(std::make_shared<AccountServiceApi>(this)) {}

ZServiceApi::~ZServiceApi() = default;

}  // namespace ZORVA
