#pragma once
// The server's client for the online account and metadata service: one JSON API
// under a base address ("Online/BaseUrl"). It builds method addresses, sends GETs
// and POSTs, turns replies into service responses and keeps successful GET replies
// for an hour when the caller asks for it.
//
//   std::string url = OnlineApiHelper::MakeUrl("searchMovie") + "?" + JsonToFormData(params);
//   ServiceResponse response;
//   int result = OnlineApiHelper::SendRequest(url, response, true);  // 0: the service's envelope
//
// Every online method carries a password or a token, so a request goes only to
// https, or to plain http on a loopback host (tests); any other address is refused
// with -205 before a connection is made. Every request has a total time limit
// ("Online/TimeoutSeconds", 30 by default) and a reply cap of 8 MiB.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "JsonValue.h"
#include "ZNetwork/HttpClient.h"

namespace ZORVA {

class ServiceResponse;

class OnlineApiHelper {
public:
    static constexpr int kCacheSeconds = 3600;
    static constexpr size_t kCacheMaxBytes = size_t(64) << 20;
    static constexpr uint64_t kMaxReplyBytes = uint64_t(8) << 20;
    static constexpr int kDefaultTimeoutSeconds = 30;
    static constexpr const char* kTimeoutKey = "Online/TimeoutSeconds";

    static void SetBaseUrl(const std::string& url);
    static std::string GetBaseUrl();
    // The base address joined with the method name.
    static std::string MakeUrl(const std::string& method);

    // GET. With useCache a live cached reply answers without a request, and a
    // reply whose "status" is "success" is kept for an hour. 0 when the reply was
    // a JSON object (the response then holds it whole) or the text "false" (an
    // error envelope); -201 for any other reply, -205 for an address the rule
    // refuses, or the HTTP client's code (-100, -101).
    static int SendRequest(const std::string& url, ServiceResponse& response, bool useCache);
    // POST of the body unchanged; never cached.
    static int SendRequest(const std::string& url, const std::string& body, ServiceResponse& response);
    static int SendRequest(const std::string& url, const char* body, int length, ServiceResponse& response);
    // POST of url-encoded fields, the raw reply in `reply` for callers that read it
    // themselves. The same address rule, limits and abort as the others.
    static int PostForm(const std::string& url, const std::map<std::string, std::string>& fields,
                        std::string& reply);

    // A reply parsed without logging it (a reply may carry a token); null when
    // the text is not JSON.
    static JsonValue ParseReply(const std::string& text);

    // Turns a reply text into the response (result codes as SendRequest).
    static int DataHandler(const std::string* text, ServiceResponse* response);

    // The address rule: https, or http on 127.0.0.0/8, ::1 or localhost.
    static bool IsAllowedUrl(const std::string& url);

    // Ends every online call in flight (each fails with -100 within about a
    // second) and fails those started later, until ResumeAll.
    static void AbortAll();
    static void ResumeAll();

    // The limits of every online request, the time limit read from the settings.
    static HttpClient::Limits RequestLimits();

    // Drops every cached reply (tests).
    static void ClearCache();
};

}  // namespace ZORVA
