#pragma once
// The typed client of the "Meta" service, held by a ZServiceApi and calling
// through it.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

class ZServiceApi;

class MetaServiceApi {
public:
    explicit MetaServiceApi(ZServiceApi* api);

    MetaServiceApi(const MetaServiceApi&) = delete;
    MetaServiceApi& operator=(const MetaServiceApi&) = delete;

    // The current account's token; "" when there is none.
    std::string GetToken();

    // Asks for recognition of a media object: its JSON (an objects row, with
    // its detail merged in when the caller has it) goes to Meta/RecognizeMedia
    // as a POST. The service adds the token itself. The call's result.
    int RecognizeMedia(const JsonObject& object);
    // Any record with ToJsonObject (a MediaObject).
    template <typename Record>
    int RecognizeMedia(const Record& record)
    {
        return RecognizeMedia(record.ToJsonObject());
    }

private:
    ZServiceApi* api_;
};

}  // namespace ZORVA
