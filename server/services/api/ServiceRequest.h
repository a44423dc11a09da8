#pragma once
// One call of a service command, as the HTTP host, the in-process API and the
// client APIs build it. A value type: copies share the data object (JSON values
// are reference counted), so a handler that changes the data of a copy changes
// the original's data too. Deep-copy the data before handing a request to
// another thread.
#include <functional>
#include <string>

#include "JsonValue.h"

namespace ZORVA {

class ServiceRequest {
public:
    // Empty service and command, a new empty data object, method "GET".
    ServiceRequest();
    // `data` is shared when it is a JSON object; anything else (null included)
    // gives a new empty object.
    ServiceRequest(const std::string& service, const std::string& command, const JsonValue& data,
                   const std::string& method = "GET");
    // GET parameters: each pair of the query text with a non-empty key becomes a
    // string member (value unescaped, the first of repeated keys wins).
    ServiceRequest(const std::string& service, const std::string& command,
                   const std::string& query, const std::string& method = "GET");

    std::string service;  // as the caller sent it (case kept)
    std::string command;  // as the caller sent it; may contain "/"
    JsonObject data;
    std::string uri;      // request path for HTTP requests, empty in process
    std::string method;   // "GET", "POST" or "DELETE"
    // Set by the HTTP host: true once the client has closed its connection.
    // Empty in process. Called on the handler's thread only.
    std::function<bool()> clientGone;

    // The client has given up on the answer: long work may stop.
    bool Abandoned() const { return clientGone && clientGone(); }
};

}  // namespace ZORVA
