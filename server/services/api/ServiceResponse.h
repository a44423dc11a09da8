#pragma once
// The reply a service command fills. Only the body goes on the wire; the code
// and the text stay with in-process callers. The body is the JSON envelope:
//   success: {"status": "success", "data": ...}
//   error:   {"status": "error", "error": "message"}
// or an object of the command's own. Copies share the body object.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

class ServiceResponse {
public:
    enum ContentType : int {
        kTextPlain = 0,
        kTextJavascript = 4,  // any other value: text/html
    };

    // Code 200, text/javascript, empty text, a new empty body.
    ServiceResponse();
    // `body` is shared, not copied.
    explicit ServiceResponse(const JsonObject& body, int code = 200);

    // "status" = text (added or replaced).
    void SetStatus(const std::string& status);
    // "status" = "error", "error" = message.
    void SetError(const std::string& message);
    // "data" = the value, shared.
    void SetData(const JsonObject& data);
    void SetData(const JsonValue& data);
    void SetData(const std::string& text);
    void SetDataArray(const JsonArray& data);

    // The text of "status"; throws KeyNotFound when the body has none.
    std::string GetStatus() const;
    // "data", shared; a missing member is first added as "".
    JsonValue GetData();
    // The text of "error"; "" when the body has none.
    std::string GetError() const;

    // The Content-Type header text of contentType.
    std::string GetContentTypeText() const;

    int code;
    int contentType;
    std::string text;
    JsonObject body;
};

}  // namespace ZORVA
