#pragma once
// The online account. The password is kept for logging in again, but the
// writers never put it on the wire: replies carry "password": "" (the member
// stays because the factory requires it).
#include <optional>
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct Account {
    int id = 0;
    std::string username;
    std::string email;
    std::string password;
    std::string token;

    Account() = default;
    Account(int id, const std::string& username, const std::string& email,
            const std::string& password)
        : id(id), username(username), email(email), password(password) {}

    // All five members; members missing or of another type leave their fields.
    void ReadJson(const JsonObject& json);
    // All five members, "password" always empty.
    JsonObject ToJsonObject() const;
    JsonValue ToJsonValue() const;

    // None for a value that is not an object or lacks "id", "username", "email"
    // or "password"; "token" may be absent.
    static std::optional<Account> FromJsonValue(const JsonValue& value);

    bool operator==(const Account& other) const {
        return id == other.id && username == other.username && email == other.email &&
               password == other.password && token == other.token;
    }
    bool operator!=(const Account& other) const { return !(*this == other); }
};

}  // namespace ZORVA
