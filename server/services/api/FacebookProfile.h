#pragma once
// A Facebook user's profile. accessToken is the user's Graph API credential:
// every Graph call made for the user carries it, so it is never logged.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct FacebookProfile {
    std::string id;
    std::string url;
    std::string name;
    std::string image;  // picture address
    std::string accessToken;
    std::string link;
    std::string first_name;
    std::string last_name;
    std::string birthday;
    std::string gender;
    std::string email;
    std::string about;
    std::string locale;
    std::string updated_time;
    int timezone = 0;

    FacebookProfile() = default;
    explicit FacebookProfile(const JsonObject& json) { ReadJson(json); }

    // Every member under its field's name; members missing or of another type
    // leave their fields as they are.
    void ReadJson(const JsonObject& json);
    JsonObject ToJsonObject() const;

    bool operator==(const FacebookProfile& other) const;
    bool operator!=(const FacebookProfile& other) const { return !(*this == other); }
};

}  // namespace ZORVA
