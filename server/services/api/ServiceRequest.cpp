/*
 * Builds requests from a JSON value or from a query text; both forms end with a data object, empty
 * when there is nothing to put in.
 */
#include "services/api/ServiceRequest.h"

#include <map>

#include "ZNetwork/HttpClient.h"

namespace ZORVA {

ServiceRequest::ServiceRequest() : method("GET") {}

ServiceRequest::ServiceRequest(const std::string& service, const std::string& command,
                               const JsonValue& data, const std::string& method)
    : service(service), command(command), data(JsonObject::FromValue(data)), method(method)
{
}

ServiceRequest::ServiceRequest(const std::string& service, const std::string& command,
                               const std::string& query, const std::string& method)
    : service(service), command(command), method(method)
{
    if (query.empty())
        return;
    std::map<std::string, std::string> pairs;
    ParseQueryString(query, pairs);
    // Values stay strings whatever they look like: "id=5" gives {"id": "5"}, not the number 5.
    for (const auto& pair : pairs) {
        if (!pair.first.empty())
            data.SetString(pair.first, pair.second);
    }
}

}  // namespace ZORVA
