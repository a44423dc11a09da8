/*
 * Converts an account to and from JSON. Reading takes the password but writing blanks it, so an
 * account with a password does not compare equal after a round trip.
 */
#include "services/api/Account.h"

#include "services/api/RecordFields.h"

namespace ZORVA {

void Account::ReadJson(const JsonObject& json) {
    RecordFields::ReadInt(json, "id", id);
    RecordFields::ReadString(json, "username", username);
    RecordFields::ReadString(json, "email", email);
    RecordFields::ReadString(json, "password", password);
    RecordFields::ReadString(json, "token", token);
}

JsonObject Account::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetString("username", username);
    json.SetString("email", email);
    json.SetString("password", "");
    json.SetString("token", token);
    return json;
}

JsonValue Account::ToJsonValue() const {
    return ToJsonObject();
}

std::optional<Account> Account::FromJsonValue(const JsonValue& value) {
    if (!value.IsObject()) return std::nullopt;
    const JsonObject json = JsonObject::FromValue(value);
    // Only presence is checked, so the empty password that ToJsonObject writes passes; a value
    // without that member would be refused.
    for (const char* key : {"id", "username", "email", "password"})
        if (!json.HasKey(key)) return std::nullopt;
    Account account;
    account.ReadJson(json);
    return account;
}

}  // namespace ZORVA
