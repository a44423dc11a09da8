/*
 * Fills and reads the reply envelope held in body. The setters replace their own members and leave
 * the others, so SetData after SetError keeps the status at "error" until SetStatus is called.
 */
#include "services/api/ServiceResponse.h"

namespace ZORVA {

ServiceResponse::ServiceResponse() : code(200), contentType(kTextJavascript) {}

ServiceResponse::ServiceResponse(const JsonObject& body, int code)
    : code(code), contentType(kTextJavascript), body(body)
{
}

void ServiceResponse::SetStatus(const std::string& status)
{
    body.SetString("status", status);
}

void ServiceResponse::SetError(const std::string& message)
{
    SetStatus("error");
    body.SetString("error", message);
}

void ServiceResponse::SetData(const JsonObject& data)
{
    body.SetObject("data", data);
}

void ServiceResponse::SetData(const JsonValue& data)
{
    body.SetValue("data", data);
}

void ServiceResponse::SetData(const std::string& text)
{
    body.SetString("data", text);
}

void ServiceResponse::SetDataArray(const JsonArray& data)
{
    body.SetArray("data", data);
}

std::string ServiceResponse::GetStatus() const
{
    return body.At("status").AsString();
}

JsonValue ServiceResponse::GetData()
{
    // Operator [] adds the member when it is absent, which is why this getter is not const and why
    // reading can change a body shared with copies.
    return body["data"];
}

std::string ServiceResponse::GetError() const
{
    std::string error;
    // The text stays empty when the member is absent or not a string.
    body.GetString("error", error);
    return error;
}

std::string ServiceResponse::GetContentTypeText() const
{
    switch (contentType) {
    case kTextPlain: return "text/plain";
    case kTextJavascript: return "text/javascript";
    default: return "text/html";
    }
}

}  // namespace ZORVA
