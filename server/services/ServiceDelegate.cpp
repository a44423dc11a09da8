/*
 * Keeps the lower-cased command table, dispatches requests through it, and offers JSON calls to
 * outside and in-process services. Start fills the table by way of the derived class's
 * RegisterCommands, and HandleRequest then only reads it. An outside reply travels as text from
 * HttpClient into a DataCallback, where DataHandler can parse it into the response.
 */
#include "services/ServiceDelegate.h"

#include "LogTexts.h"
#include "Logger.h"
#include "ZNetwork/HttpClient.h"
#include "services/ZServiceNativeApi.h"

namespace ZORVA {

namespace {

// Changes only A to Z, so the result does not depend on the locale and bytes of other characters
// pass unchanged.
std::string ToLowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

ServiceDelegate::ServiceDelegate() = default;

ServiceDelegate::ServiceDelegate(ZService* host)
    : host_(host), api_(std::make_unique<ZServiceNativeApi>(host))
{
}

ServiceDelegate::~ServiceDelegate() = default;

bool ServiceDelegate::Start()
{
    RegisterCommands();
    return true;
}

void ServiceDelegate::Stop() {}

int ServiceDelegate::HandleRequest(const ServiceRequest& request, ServiceResponse& response)
{
    // RegisterCommand lowers its keys in the same way, so "GetMediaStatus" and "getmediastatus"
    // find one entry.
    const auto found = commands_.find(ToLowerAscii(request.command));
    if (found == commands_.end())
        return kServiceCommandNotFound;
    return found->second->Invoke(request, response);
}

void ServiceDelegate::ListCommands(std::vector<std::string>& list) const
{
    list.clear();
    for (const auto& entry : commands_)
        list.push_back(entry.first);
}

void ServiceDelegate::RegisterCommand(const std::string& name, std::shared_ptr<callback_t> callback)
{
    commands_[ToLowerAscii(name)] = std::move(callback);
}

int ServiceDelegate::HttpGetJson(const std::string& url, const DataCallback& callback)
{
    // Each call has a client of its own, so calls on several threads share no HttpClient object.
    HttpClient client;
    std::string reply;
    const int result = client.Get(url, &reply);
    if (result != 0)
        return result;
    return callback(&reply);
}

int ServiceDelegate::HttpPostJson(const std::string& url, const std::string& body, const DataCallback& callback)
{
    HttpClient client;
    std::string reply;
    const int result = client.PostString(url, body, &reply);
    if (result != 0)
        return result;
    return callback(&reply);
}

int ServiceDelegate::CallService(const ServiceRequest& request, ServiceResponse& response)
{
    if (!api_)
        return kServiceInvalidCallback;
    return api_->CallService(request, response);
}

int ServiceDelegate::DataHandler(const std::string* text, void* user)
{
    if (text == nullptr || user == nullptr)
        return kServiceOk;
    ServiceResponse& response = *static_cast<ServiceResponse*>(user);
    const JsonValue parsed = JsonValue::Parse(*text);
    if (!parsed.IsObject()) {
        Logger::Instance().Log(LogLevelWarn, "[ServiceDelegate] Invalid data received! %s:", ReplyForLog(*text).c_str());
        response.SetError("Invalid data received!");
        return kServiceInvalidData;
    }
    // The whole response is replaced, so anything a handler had put in it before is gone.
    response = ServiceResponse(JsonObject::FromValue(parsed), 200);
    return kServiceOk;
}

int ServiceDelegate::InvalidCallback()
{
    Logger::Instance().Log(LogLevelError, "[FATAL] invalid object or function!");
    return kServiceInvalidCallback;
}

}  // namespace ZORVA
