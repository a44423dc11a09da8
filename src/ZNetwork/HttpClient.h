#pragma once
// Blocking HTTP and HTTPS requests over libcurl, one easy handle per call, so one
// client may serve several threads at once. Results are integer codes (see Result).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ZNetwork/DownloadTask.h"
#include "ZNetwork/RemoteFileInfo.h"

namespace ZORVA {

class JsonObject;

// Called after each task download with {task id, result code} and the user data.
typedef void (*DownloadDoneCallback)(const int* idAndResult, void* userData);

class HttpClient {
public:
    enum Result {
        kOk = 0,
        kRequestFailed = -100,
        kBadStatus = -101,        // Get only: a status other than 200
        kTaskCompleted = 101,
        kTaskFailed = 102,
        kProbeFailed = 107,
        kProbeAnswered = 108,
    };

    // Limits applied to every request. A stalled peer must not hold a worker
    // for ever, so a transfer slower than lowSpeedLimit bytes/s for lowSpeedTime
    // seconds is dropped. A peer that trickles a byte a second passes that check;
    // totalTimeout bounds the whole request for callers that need an answer in
    // time. maxReplyBytes bounds a reply read into memory (Get, Post, Delete,
    // CheckUrl; file downloads are not affected): a larger one fails the request.
    struct Limits {
        long connectTimeout = 10;  // seconds
        long lowSpeedLimit = 1;    // bytes per second
        long lowSpeedTime = 60;    // seconds
        long totalTimeout = 0;     // seconds; 0: none
        uint64_t maxReplyBytes = 0;  // 0: no cap
        // Finer limits for callers that must answer quickly (a window waiting on
        // a local server): when above 0 they replace the limits in seconds.
        long connectTimeoutMs = 0;
        long totalTimeoutMs = 0;
    };

    HttpClient();
    virtual ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Not to be called while a DoDownloadTask runs.
    void SetCallback(DownloadDoneCallback callback, void* userData);

    void SetLimits(const Limits& limits);
    Limits GetLimits() const;

    // Asked before each request of this client goes out, redirects included,
    // with the request's URL and the address and port it is connected to;
    // false ends the transfer before anything is sent. For callers whose
    // addresses come from outside and must not reach some places whatever
    // a name resolves to or a server redirects to. Set before any request.
    using RequestCheck = std::function<bool(const std::string& url, const std::string& ip, int port)>;
    void SetRequestCheck(RequestCheck check) { iRequestCheck = std::move(check); }

    // Every transfer of this client, running or started later, fails at its next
    // progress check (about once a second at the latest) until ResumeTransfers.
    void AbortTransfers();
    void ResumeTransfers();
    bool IsAborting() const { return iAborting.load(); }

    virtual int Get(const std::string& url, std::string* body);
    virtual int PostForm(const std::string& url, const std::map<std::string, std::string>& fields,
                         std::string* body);
    virtual int PostString(const std::string& url, const std::string& data, std::string* body);
    virtual int Post(const std::string& url, const char* data, int length, std::string* body);
    virtual int Delete(const std::string& url, std::string* body);
    // Fetches url into folder/name; 0 only when the server answered 200 and the file
    // is in place.
    virtual int DownloadFile(const std::string& url, const std::string& name, const std::string& folder);
    // 101 or 102. Throws std::filesystem errors met before the transfer.
    virtual int DownloadBlock(DownloadTask& task);
    // 101 or 102, then the callback; never throws.
    virtual int DoDownloadTask(DownloadTask& task);
    virtual int64_t GetContentLength(const std::string& url);
    virtual int GetTaskFileInfo(DownloadTask& task, RemoteFileInfo* info);
    virtual int GetRemoteFileInfo(const std::string& url, RemoteFileInfo* info);
    virtual int CheckUrl(const std::string& url, std::string* headers);

    // key=escaped value pairs in key order, joined with "&".
    static std::string EncodeForm(const std::map<std::string, std::string>& fields);

    // The URL as it may appear in a log: no user information, query or fragment, and
    // control characters escaped.
    static std::string UrlForLog(const std::string& url);

private:
    friend struct HttpTransfer;

    std::atomic<DownloadDoneCallback> iCallback{nullptr};
    std::atomic<void*> iUserData{nullptr};
    std::atomic<bool> iAborting{false};
    std::atomic<long> iConnectTimeout;
    std::atomic<long> iLowSpeedLimit;
    std::atomic<long> iLowSpeedTime;
    std::atomic<long> iTotalTimeout;
    std::atomic<long> iConnectTimeoutMs;
    std::atomic<long> iTotalTimeoutMs;
    std::atomic<uint64_t> iMaxReplyBytes;
    RequestCheck iRequestCheck;
};

// libcurl's escaping: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string UrlEscape(const std::string& text);
// The trimmed base, a "/" unless it ends with one, then the path (nothing when empty).
std::string JoinUrl(const std::string& base, const std::string& path);
std::string MakeUrl(const std::string& base, const std::string& path,
                    const std::map<std::string, std::string>& query);
std::string MakeUrl(const std::string& base, const std::map<std::string, std::string>& query);
std::string JsonToFormData(const JsonObject& object);
// localhost, 127.0.0.0/8 or ::1 (brackets allowed around an IPv6 address).
bool IsLoopbackHost(std::string host);
// True for an https URL, or an http URL whose host is a loopback name or address
// (localhost, 127.0.0.0/8, ::1): where credentials may be sent. libcurl's own
// parser reads the host, so the host judged is the one a request would go to.
bool IsHttpsOrLoopbackUrl(const std::string& url);
// Adds the pairs of a query string (values unescaped, first occurrence wins); returns
// the map's size.
int ParseQueryString(const std::string& query, std::map<std::string, std::string>& out);

}  // namespace ZORVA
