#include "ZNetwork/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <stdexcept>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"

namespace fs = std::filesystem;

namespace ZORVA {

namespace {

const char* const kTempPrefix = ".zv_tmp_";
// Larger receive chunks keep big downloads cheap (fewer write calls).
const long kReceiveBufferSize = 512 * 1024;
const uint64_t kWritebackStep = 8u << 20;

void Log(int level, const char* format, const char* text) { Logger::Instance().Log(level, format, text); }

const char* SourceName() {
    const char* file = __FILE__;
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
    EasyHandle() : handle(curl_easy_init()) {}
    ~EasyHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* handle;
};

// A reply read into memory, cut off (and the transfer failed) beyond its cap.
struct ReplySink {
    std::string* body = nullptr;
    uint64_t received = 0;
    uint64_t maxBytes = 0;  // 0: no cap
    bool overflowed = false;

    static size_t Write(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<ReplySink*>(self);
        const size_t length = size * count;
        sink->received += length;
        if (sink->maxBytes > 0 && sink->received > sink->maxBytes) {
            sink->overflowed = true;
            return 0;  // aborts the transfer
        }
        sink->body->append(data, length);
        return length;
    }
};

size_t DropHeaders(char*, size_t size, size_t count, void*) { return size * count; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string HttpDate(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// A file name handed in with a task must name one entry of its folder.
bool IsSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void SetFileTime(int fd, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    futimens(fd, times);
}

std::string CurrentFolder() { return fs::current_path().string(); }

// Control characters of outside text are shown escaped, so a name cannot forge log lines.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// The per-call state shared with libcurl's callbacks.
struct HttpTransfer {
    explicit HttpTransfer(const HttpClient& client) : client(client) { errorText[0] = '\0'; }

    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<HttpTransfer*>(self)->client.iAborting.load() ? 1 : 0;
    }

    // Runs before each request of the transfer is sent, redirects included: a
    // call that began on https or a loopback address does not leave them
    // because a server said so.
    static int BeforeRequest(void* self, char* peerIp, char*, int peerPort, int) {
        auto* transfer = static_cast<HttpTransfer*>(self);
        char* current = nullptr;
        curl_easy_getinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &current);
        const std::string url = current != nullptr ? current : "";
        if (transfer->client.iRequestCheck &&
            !transfer->client.iRequestCheck(url, peerIp != nullptr ? peerIp : "", peerPort)) {
            transfer->refusedUrl = url;
            transfer->refusedByCheck = true;
            return CURL_PREREQFUNC_ABORT;
        }
        if (!transfer->keepToSafeUrls) return CURL_PREREQFUNC_OK;
        if (current != nullptr && IsHttpsOrLoopbackUrl(current)) return CURL_PREREQFUNC_OK;
        transfer->refusedUrl = url;
        return CURL_PREREQFUNC_ABORT;
    }

    // The settings of every request.
    bool Configure(CURL* handle, const std::string& url, const char* userAgent) {
        this->handle = handle;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
        // Only web URLs, also where a redirect points (no file://, no other schemes).
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        keepToSafeUrls = IsHttpsOrLoopbackUrl(url);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &HttpTransfer::BeforeRequest);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
        const long connectMs = client.iConnectTimeoutMs.load();
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         connectMs > 0 ? connectMs : client.iConnectTimeout.load() * 1000L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, client.iLowSpeedLimit.load());
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, client.iLowSpeedTime.load());
        const long totalMs = client.iTotalTimeoutMs.load();
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs > 0 ? totalMs : client.iTotalTimeout.load() * 1000L);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::Progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        return true;
    }

    void IntoString(std::string* body) {
        reply.body = body;
        reply.maxBytes = client.iMaxReplyBytes.load();
        if (reply.maxBytes > 0) {
            // A length announced beforehand is refused before any byte is read.
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(reply.maxBytes));
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ReplySink::Write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    }

    // libcurl's error text, or its generic text when the buffer stayed empty; an
    // overlong reply is named as such.
    std::string ErrorText(CURLcode code) const {
        if (reply.overflowed || code == CURLE_FILESIZE_EXCEEDED)
            return "reply larger than " + std::to_string(reply.maxBytes) + " bytes refused";
        if (refusedByCheck) return "request to " + HttpClient::UrlForLog(refusedUrl) + " refused by the caller's rule";
        if (!refusedUrl.empty())
            return "redirect to " + HttpClient::UrlForLog(refusedUrl) + " refused: neither https nor a loopback address";
        return errorText[0] ? errorText : curl_easy_strerror(code);
    }

    long ResponseCode() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    const HttpClient& client;
    CURL* handle = nullptr;
    ReplySink reply;
    char errorText[CURL_ERROR_SIZE];
    bool keepToSafeUrls = false;
    std::string refusedUrl;
    bool refusedByCheck = false;  // by the client's request check, not the https rule
};

namespace {

// Receives a download into a temporary file. The first body byte decides what the
// response is worth: only 200, or 206 answering our resume range, reach the file, so
// an error page never becomes the download.
struct FileSink {
    std::string path;
    uint64_t resumeOffset = 0;   // bytes already in the file; 0 for a fresh download
    bool allowPartial = false;
    bool stampFileTime = false;  // keep the file's time at the remote Last-Modified
    CURL* handle = nullptr;

    int fd = -1;
    bool decided = false;
    bool rejected = false;
    bool restarted = false;      // the server sent the whole file instead of the range
    bool unusableRange = false;  // a 206 whose range is not the rest of our partial file
    bool writeFailed = false;
    uint64_t rangeLast = 0;      // last byte of an accepted 206 range
    int64_t rangeTotal = -1;     // the range's total length; -1 for "*"
    long status = 0;
    std::string contentRange;
    int64_t fileTime = -1;
    uint64_t written = 0;
    uint64_t flushed = 0;

    ~FileSink() { Close(); }

    void Close() {
        if (fd >= 0) {
            if (stampFileTime && fileTime >= 0) SetFileTime(fd, fileTime);
            ::close(fd);
            fd = -1;
        }
    }

    static size_t Header(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<FileSink*>(self);
        std::string line(data, size * count);
        // A redirect brings several header blocks; only the last one describes the body.
        if (StartsWithNoCase(line, "HTTP/")) sink->contentRange.clear();
        if (StartsWithNoCase(line, "Content-Range:")) {
            std::string value = line.substr(std::strlen("Content-Range:"));
            size_t a = value.find_first_not_of(" \t");
            size_t b = value.find_last_not_of(" \t\r\n");
            sink->contentRange = a == std::string::npos ? "" : value.substr(a, b - a + 1);
        }
        return size * count;
    }

    static size_t Body(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<FileSink*>(self);
        size_t length = size * count;
        if (!sink->decided && !sink->Decide()) return 0;  // aborts the transfer
        return sink->Append(data, length) ? length : 0;
    }

    // Opens the file the way the response allows; false rejects the response.
    bool Decide() {
        decided = true;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t remoteTime = -1;
        if (curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &remoteTime) == CURLE_OK) fileTime = remoteTime;
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        if (status == 200) {
            restarted = resumeOffset > 0;
            flags |= O_TRUNC;
        } else if (status == 206) {
            if (resumeOffset == 0 || !ParseRange()) {
                unusableRange = true;
                rejected = true;
                return false;
            }
            flags |= O_APPEND;
        } else {
            rejected = true;
            return false;
        }
        fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0) {
            writeFailed = true;
            return false;
        }
        written = flushed = (flags & O_APPEND) ? resumeOffset : 0;  // file offsets
        return true;
    }

    // "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"): usable when it starts where the
    // partial file ends and stays inside the total.
    bool ParseRange() {
        if (!StartsWithNoCase(contentRange, "bytes ")) return false;
        const char* p = contentRange.c_str() + 6;
        auto number = [&p](uint64_t& value) {
            if (*p < '0' || *p > '9') return false;
            value = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                if (value > (UINT64_MAX - 9) / 10) return false;
                value = value * 10 + static_cast<uint64_t>(*p - '0');
            }
            return true;
        };
        uint64_t first = 0, last = 0, total = 0;
        if (!number(first) || *p++ != '-' || !number(last) || *p++ != '/') return false;
        if (*p == '*' && p[1] == '\0') {
            rangeTotal = -1;
        } else {
            if (!number(total) || *p != '\0' || last >= total || total > INT64_MAX) return false;
            rangeTotal = static_cast<int64_t>(total);
        }
        if (first != resumeOffset || last < first) return false;
        rangeLast = last;
        return true;
    }

    // After a clean end of the transfer: a 206 completes the file only when it carried its
    // whole range and that range reached the end of the remote file. A short range leaves
    // a longer partial file for the next try.
    bool RangeCompletesFile() const {
        if (status != 206) return true;
        if (written != rangeLast + 1) return false;
        return rangeTotal < 0 || static_cast<uint64_t>(rangeTotal) == rangeLast + 1;
    }

    bool Append(const char* data, size_t length) {
        const uint64_t chunk = length;
        while (length > 0) {
            ssize_t n = ::write(fd, data, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                writeFailed = true;
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        written += chunk;
        if (written - flushed >= kWritebackStep) {
            // Start writing back what arrived so far, so the final fsync of a big file has
            // little left to do.
            sync_file_range(fd, static_cast<off64_t>(flushed), static_cast<off64_t>(written - flushed),
                            SYNC_FILE_RANGE_WRITE);
            flushed = written;
        }
        // With the remote time on the partial file, a later resume can ask the server
        // whether the file is still the same one (If-Range), even after a crash.
        if (stampFileTime && fileTime >= 0) SetFileTime(fd, fileTime);
        return true;
    }

    // An accepted response with an empty body still yields its (empty) file.
    bool EnsureOpenForEmptyBody() {
        if (decided) return fd >= 0;
        return Decide();
    }

    bool Sync() { return fd < 0 || ::fsync(fd) == 0; }
};

}  // namespace

// ---------------------------------------------------------------- HttpClient

HttpClient::HttpClient() {
    InitCurlOnce();
    Limits defaults;
    iConnectTimeout = defaults.connectTimeout;
    iLowSpeedLimit = defaults.lowSpeedLimit;
    iLowSpeedTime = defaults.lowSpeedTime;
    iTotalTimeout = defaults.totalTimeout;
    iConnectTimeoutMs = defaults.connectTimeoutMs;
    iTotalTimeoutMs = defaults.totalTimeoutMs;
    iMaxReplyBytes = defaults.maxReplyBytes;
}

HttpClient::~HttpClient() = default;

void HttpClient::SetCallback(DownloadDoneCallback callback, void* userData) {
    iUserData = userData;
    iCallback = callback;
}

void HttpClient::SetLimits(const Limits& limits) {
    iConnectTimeout = limits.connectTimeout;
    iLowSpeedLimit = limits.lowSpeedLimit;
    iLowSpeedTime = limits.lowSpeedTime;
    iTotalTimeout = limits.totalTimeout;
    iConnectTimeoutMs = limits.connectTimeoutMs;
    iTotalTimeoutMs = limits.totalTimeoutMs;
    iMaxReplyBytes = limits.maxReplyBytes;
}

HttpClient::Limits HttpClient::GetLimits() const {
    Limits limits;
    limits.connectTimeout = iConnectTimeout.load();
    limits.lowSpeedLimit = iLowSpeedLimit.load();
    limits.lowSpeedTime = iLowSpeedTime.load();
    limits.totalTimeout = iTotalTimeout.load();
    limits.connectTimeoutMs = iConnectTimeoutMs.load();
    limits.totalTimeoutMs = iTotalTimeoutMs.load();
    limits.maxReplyBytes = iMaxReplyBytes.load();
    return limits;
}

void HttpClient::AbortTransfers() { iAborting = true; }

void HttpClient::ResumeTransfers() { iAborting = false; }

int HttpClient::Get(const std::string& url, std::string* body) {
    EasyHandle easy;
    if (!easy.handle) {
        Logger::Instance().Log(1, "[HttpClient] Error: failed to init cURL");
        return kRequestFailed;
    }
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
    std::string scratch;
    transfer.IntoString(body ? body : &scratch);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Logger::Instance().Log(1, "[%s:%d] %s", SourceName(), __LINE__, transfer.ErrorText(rc).c_str());
        return kRequestFailed;
    }
    long status = transfer.ResponseCode();
    if (status != 200) {
        Logger::Instance().Log(1, "Error returned: Invalid HTTP response code = %d", static_cast<int>(status));
        return kBadStatus;
    }
    return kOk;
}

int HttpClient::PostForm(const std::string& url, const std::map<std::string, std::string>& fields,
                         std::string* body) {
    return PostString(url, EncodeForm(fields), body);
}

int HttpClient::PostString(const std::string& url, const std::string& data, std::string* body) {
    return Post(url, data.data(), static_cast<int>(data.size()), body);
}

int HttpClient::Post(const std::string& url, const char* data, int length, std::string* body) {
    EasyHandle easy;
    if (!easy.handle) {
        Logger::Instance().Log(1, "[HttpClient] Failed to init curl\n");
        return kRequestFailed;
    }
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_POST, 1L);
    const bool empty = data == nullptr || length <= 0;
    curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDS, empty ? "" : data);
    curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDSIZE, empty ? 0L : static_cast<long>(length));
    std::string scratch;
    transfer.IntoString(body ? body : &scratch);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        return kRequestFailed;
    }
    return kOk;
}

int HttpClient::Delete(const std::string& url, std::string* body) {
    EasyHandle easy;
    if (!easy.handle) {
        Logger::Instance().Log(1, "[HttpClient] Failed to init curl\n");
        return kRequestFailed;
    }
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    std::string scratch;
    transfer.IntoString(body ? body : &scratch);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        return kRequestFailed;
    }
    return kOk;
}

int HttpClient::DownloadFile(const std::string& url, const std::string& name, const std::string& folderIn) {
    EasyHandle easy;
    if (!easy.handle) return kRequestFailed;
    if (!IsSingleComponent(name)) {
        Log(1, "[HttpClient] Error: invalid file name '%s'", Printable(name).c_str());
        return kRequestFailed;
    }
    std::string folder;
    try {
        folder = (folderIn.empty() || folderIn == ".") ? CurrentFolder() : folderIn;
    } catch (const std::exception& e) {
        Log(1, "[HttpClient] %s\n", e.what());
        return kRequestFailed;
    }
    if (!CheckCreateDirectory(folder)) {
        Log(1, "[HttpClient] Error: cannot create temp location at '%s'", folder.c_str());
        return kRequestFailed;
    }
    const std::string temp = JoinPath(folder, "." + name);
    const std::string target = JoinPath(folder, name);

    FileSink sink;
    sink.path = temp;
    sink.handle = easy.handle;
    // Creating the file up front reports an unwritable folder before any request.
    {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Log(1, "Cannot create temp file: %s", temp.c_str());
            return kRequestFailed;
        }
        ::close(fd);
    }

    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &FileSink::Body);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, &FileSink::Header);
    curl_easy_setopt(easy.handle, CURLOPT_HEADERDATA, &sink);

    Logger::Instance().Log(3, "[HttpClient] Downloading ...");
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc == CURLE_OK && !sink.EnsureOpenForEmptyBody() && !sink.writeFailed) sink.rejected = true;
    if (rc != CURLE_OK || sink.rejected || sink.writeFailed) {
        if (sink.rejected) {
            Logger::Instance().Log(1, "Error returned: Invalid HTTP response code = %d",
                                   static_cast<int>(sink.status));
        } else {
            Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        }
        sink.Close();
        // What arrived of a 200 answer stays; an error answer leaves nothing behind.
        if (sink.rejected || !sink.decided) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
        return kRequestFailed;
    }
    bool synced = sink.Sync();
    sink.Close();
    std::error_code ec;
    if (!synced || (fs::rename(temp, target, ec), ec)) {
        Log(1, "[HttpClient] Can't rename downloaed file: %s\n",
            ec ? ec.message().c_str() : std::strerror(errno));
        return kRequestFailed;
    }
    Log(3, "[HttpClient] download successfully, file: %s", target.c_str());
    return kOk;
}

int HttpClient::DownloadBlock(DownloadTask& task) {
    int result = kTaskFailed;
    // File-system errors up to the transfer leave as exceptions; DoDownloadTask maps them.
    std::string folder = (task.iFolder.empty() || task.iFolder == ".") ? CurrentFolder() : task.iFolder;
    if (!IsSingleComponent(task.iFileName)) {
        Log(1, "[HttpClient] Error: invalid file name '%s'", Printable(task.iFileName).c_str());
        return kTaskFailed;
    }
    if (!fs::exists(folder)) fs::create_directories(folder);
    const std::string target = JoinPath(folder, task.iFileName);
    const std::string temp = JoinPath(folder, kTempPrefix + task.iFileName);
    // A forced task fetches again and replaces the target only when the new copy is complete.
    if (!task.iForceDownload && fs::exists(target)) return kTaskCompleted;

    uint64_t offset = 0;
    int64_t partialTime = -1;
    if (fs::exists(temp)) {
        offset = fs::file_size(temp);
        struct stat st;
        if (::stat(temp.c_str(), &st) == 0) partialTime = st.st_mtime;
    }

    const bool credentials = !task.iUserName.empty() || !task.iPassword.empty();
    if (credentials && !StartsWithNoCase(task.iUrl, "https://")) {
        Log(1, "[HttpClient] Error: credentials are sent over https only: %s", UrlForLog(task.iUrl).c_str());
        return kTaskFailed;
    }

    EasyHandle easy;
    if (!easy.handle) return kTaskFailed;

    FileSink sink;
    sink.path = temp;
    sink.resumeOffset = offset;
    sink.stampFileTime = true;
    sink.handle = easy.handle;
    struct curl_slist* headers = nullptr;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(nullptr, &curl_slist_free_all);

    try {
        HttpTransfer transfer(*this);
        transfer.Configure(easy.handle, task.iUrl, task.iUserAgent.c_str());
        if (!task.iPostFields.empty()) {
            curl_easy_setopt(easy.handle, CURLOPT_POST, 1L);
            const std::string form = EncodeForm(task.iPostFields);
            curl_easy_setopt(easy.handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
        }
        if (task.iTimeout > 0) curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT, static_cast<long>(task.iTimeout));
        if (task.iConnectTimeout > 0)
            curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(task.iConnectTimeout));
        curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy.handle, CURLOPT_FILETIME, 1L);
        curl_easy_setopt(easy.handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &FileSink::Body);
        curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, &FileSink::Header);
        curl_easy_setopt(easy.handle, CURLOPT_HEADERDATA, &sink);
        if (offset > 0) {
            // The partial file carries the remote file's time; a server whose file has
            // changed since then answers with the whole new file instead of the rest.
            const std::string range = std::to_string(offset) + "-";
            curl_easy_setopt(easy.handle, CURLOPT_RANGE, range.c_str());
            headers = curl_slist_append(headers, ("If-Range: " + HttpDate(partialTime)).c_str());
            headerList.reset(headers);
            curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, headers);
        }
        if (!task.iReferer.empty()) curl_easy_setopt(easy.handle, CURLOPT_REFERER, task.iReferer.c_str());
        if (credentials) {
            curl_easy_setopt(easy.handle, CURLOPT_USERNAME, task.iUserName.c_str());
            curl_easy_setopt(easy.handle, CURLOPT_PASSWORD, task.iPassword.c_str());
            curl_easy_setopt(easy.handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        }

        CURLcode rc = curl_easy_perform(easy.handle);
        if (rc == CURLE_OK && !sink.EnsureOpenForEmptyBody() && !sink.writeFailed) sink.rejected = true;
        const bool shortRange = rc == CURLE_OK && !sink.rejected && !sink.writeFailed && !sink.RangeCompletesFile();
        if (sink.restarted) {
            Log(3, "[HttpClient] Server sent the whole file, download restarted: %s",
                UrlForLog(task.iUrl).c_str());
        }
        if (rc != CURLE_OK || sink.rejected || sink.writeFailed || shortRange) {
            if (sink.unusableRange) {
                Logger::Instance().Log(1, "[HttpClient] Unusable range '%s' for a resume from %s: %s",
                                       Printable(sink.contentRange).c_str(), std::to_string(offset).c_str(),
                                       UrlForLog(task.iUrl).c_str());
            } else if (sink.rejected) {
                Logger::Instance().Log(1, "[HttpClient] Invalid HTTP response code = %d: %s",
                                       static_cast<int>(sink.status), UrlForLog(task.iUrl).c_str());
            } else if (shortRange) {
                Logger::Instance().Log(1, "[HttpClient] Range '%s' ends before the file does: %s",
                                       Printable(sink.contentRange).c_str(), UrlForLog(task.iUrl).c_str());
            } else {
                Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
            }
            sink.Close();
            if (sink.status == 416 || sink.unusableRange) {
                // The partial file is no prefix the server will continue; start afresh next time.
                std::error_code ec;
                fs::remove(temp, ec);
            }
            return kTaskFailed;  // a partial file stays for a later resume
        }

        bool synced = sink.Sync();
        sink.Close();
        if (!synced) throw fs::filesystem_error("fsync", temp, std::error_code(errno, std::generic_category()));
        try {
            fs::rename(temp, target);  // replaces an existing target in one step
            result = kTaskCompleted;
        } catch (const fs::filesystem_error& e) {
            Log(1, "filesystem_error in HttpClient download. %s\n", e.what());
            if (fs::exists(target)) return kTaskFailed;
            try {
                fs::copy_file(temp, target, fs::copy_options::none);
                result = kTaskCompleted;
                fs::remove(temp);
            } catch (const fs::filesystem_error& e2) {
                Log(1, "filesystem_error in HttpClient download. %s\n", e2.what());
            }
        }
    } catch (const std::exception& e) {
        Log(1, "Error in HttpClient download. %s\n", e.what());
        result = kTaskFailed;
    }
    return result;
}

int HttpClient::DoDownloadTask(DownloadTask& task) {
    int result = kTaskFailed;
    try {
        Log(3, "Downloading Task : [%s]\n", Printable(task.iFileName).c_str());
        result = DownloadBlock(task);
    } catch (const std::exception& e) {
        Log(1, "Error in DownloadBlock. %s\n", e.what());
        result = kTaskFailed;
    } catch (...) {
        Log(1, "Error in DownloadBlock. %s\n", "unknown exception");
        result = kTaskFailed;
    }
    DownloadDoneCallback callback = iCallback.load();
    if (callback) {
        try {
            const int idAndResult[2] = {task.iTaskId, result};
            callback(idAndResult, iUserData.load());
        } catch (const std::exception& e) {
            Log(1, "Error in DownloadBlock. %s\n", e.what());
        }
    }
    return result;
}

int64_t HttpClient::GetContentLength(const std::string& url) {
    EasyHandle easy;
    if (!easy.handle) return 0;
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, &DropHeaders);
    curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, 10L);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

int HttpClient::GetTaskFileInfo(DownloadTask& task, RemoteFileInfo* info) {
    EasyHandle easy;
    if (!easy.handle) return kProbeFailed;
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, task.iUrl, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, &DropHeaders);
    curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, 10L);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        return kProbeFailed;
    }
    RemoteFileInfo local;
    RemoteFileInfo& out = info ? *info : local;
    curl_off_t fileTime = -1;
    curl_easy_getinfo(easy.handle, CURLINFO_FILETIME_T, &fileTime);
    out.iFileTime = static_cast<int64_t>(fileTime);
    curl_off_t length = -1;
    curl_easy_getinfo(easy.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    out.iContentLength64 = length < 0 ? -1 : static_cast<int64_t>(length);
    // The int field cannot hold a larger file; such a length reads as unknown there.
    out.iContentLength = length < 0 ? -1 : length > INT_MAX ? 0 : static_cast<int>(length);
    char* contentType = nullptr;
    if (curl_easy_getinfo(easy.handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        out.iContentType = contentType;
    out.iResponseCode = static_cast<int>(transfer.ResponseCode());
    out.iFileTimeText = FormatLocalTime(out.iFileTime, "%Y-%m-%d %H:%M:%S");
    task.iRemoteInfo = out;
    return kProbeAnswered;
}

int HttpClient::GetRemoteFileInfo(const std::string& url, RemoteFileInfo* info) {
    DownloadTask task;
    task.iUrl = url;
    return GetTaskFileInfo(task, info);
}

int HttpClient::CheckUrl(const std::string& url, std::string* headers) {
    EasyHandle easy;
    if (!easy.handle) return kProbeFailed;
    HttpTransfer transfer(*this);
    transfer.Configure(easy.handle, url, kDefaultUserAgent);
    curl_easy_setopt(easy.handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_HEADER, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, 10L);
    std::string scratch;
    transfer.IntoString(headers ? headers : &scratch);
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        Log(1, "[HttpClient] %s\n", transfer.ErrorText(rc).c_str());
        return kProbeFailed;
    }
    return transfer.ResponseCode() == 200 ? kProbeAnswered : kProbeFailed;
}

std::string HttpClient::EncodeForm(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& field : fields) {
        if (!out.empty()) out += '&';
        out += field.first;
        out += '=';
        out += UrlEscape(field.second);
    }
    return out;
}

std::string HttpClient::UrlForLog(const std::string& url) {
    std::string shown = url.substr(0, url.find_first_of("?#"));
    // "scheme://user:password@host/..." keeps only "scheme://host/...".
    size_t schemeEnd = shown.find("://");
    size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    size_t authorityEnd = shown.find('/', authorityStart);
    size_t at = shown.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= authorityStart) shown.erase(authorityStart, at + 1 - authorityStart);
    return Printable(shown);
}

// ---------------------------------------------------------------- URL helpers

std::string UrlEscape(const std::string& text) {
    InitCurlOnce();
    EasyHandle easy;  // older libcurl needs a handle here
    char* escaped = curl_easy_escape(easy.handle, text.data(), static_cast<int>(text.size()));
    if (!escaped) return "";
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string JoinUrl(const std::string& base, const std::string& path) {
    const std::locale locale;
    size_t first = 0;
    size_t last = base.size();
    while (first < last && std::isspace(base[first], locale)) ++first;
    while (last > first && std::isspace(base[last - 1], locale)) --last;
    std::string out = base.substr(first, last - first);
    if (path.empty()) return out;
    // An empty base gives "/" + path, so the result is always a path.
    if (out.empty() || out.back() != '/') out += '/';
    return out + path;
}

std::string MakeUrl(const std::string& base, const std::string& path,
                    const std::map<std::string, std::string>& query) {
    std::string url = JoinUrl(base, path);
    if (!query.empty()) url += "?" + HttpClient::EncodeForm(query);
    return url;
}

std::string MakeUrl(const std::string& base, const std::map<std::string, std::string>& query) {
    return MakeUrl(base, "", query);
}

namespace {


}  // namespace

bool IsLoopbackHost(std::string host) {
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

bool IsHttpsOrLoopbackUrl(const std::string& url) {
    InitCurlOnce();
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    bool allowed = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            if (strcasecmp(scheme, "https") == 0) {
                allowed = true;
            } else if (strcasecmp(scheme, "http") == 0) {
                allowed = IsLoopbackHost(host);
            }
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return allowed;
}

std::string JsonToFormData(const JsonObject& object) { return HttpClient::EncodeForm(object.ToStringMap()); }

int ParseQueryString(const std::string& query, std::map<std::string, std::string>& out) {
    if (query.empty()) return static_cast<int>(out.size());
    InitCurlOnce();
    EasyHandle easy;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        std::string key = piece.substr(0, eq);
        std::string value;
        if (eq != std::string::npos) {
            size_t next = piece.find('=', eq + 1);
            std::string raw = piece.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            int length = 0;
            char* decoded = curl_easy_unescape(easy.handle, raw.data(), static_cast<int>(raw.size()), &length);
            if (!decoded) continue;
            value.assign(decoded, static_cast<size_t>(length));
            curl_free(decoded);
        }
        out.emplace(key, value);  // the first occurrence of a key wins
    }
    return static_cast<int>(out.size());
}

}  // namespace ZORVA
