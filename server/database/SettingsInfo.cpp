/*
 * Builds one settings row's JSON object, passing empty texts on too.
 */
#include "database/SettingsInfo.h"

namespace ZORVA {

JsonObject SettingsInfo::ToJsonObject() const {
    JsonObject json;
    json.SetString("key", key);
    json.SetString("value", value);
    return json;
}

}  // namespace ZORVA
