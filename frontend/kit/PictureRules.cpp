#include "frontend/kit/PictureRules.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "FileSystem.h"
#include "platform/UserDirs.h"
#include "ZNetwork/HttpClient.h"
#include "services/api/ServerEndpoint.h"

namespace ZORVA {

namespace {

// The server's cache as its picture addresses name it (relative to its data
// folder).
constexpr const char kServerPicturePrefix[] = "/cache/";
// Photos of a large library; past this many, further ones are not shown
// rather than the set growing without end.
constexpr size_t kMaxLibraryFiles = 200000;

struct LibraryFiles {
    std::mutex mutex;
    std::unordered_set<std::string> paths;
};

LibraryFiles& Library() {
    static LibraryFiles* files = new LibraryFiles;  // used by picture threads up to the process's end
    return *files;
}

bool IsLibraryFile(const std::string& path) {
    LibraryFiles& files = Library();
    std::lock_guard<std::mutex> lock(files.mutex);
    return files.paths.count(path) != 0;
}

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::string();
    return buffer;
}

bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

struct UrlParts {
    std::string scheme, host, path, query, fragment, user;
    long port = 0;
};

// libcurl's own reading of the address, so the host judged is the one a
// request goes to.
bool ParseUrl(const std::string& url, UrlParts& out) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, std::string& into, unsigned flags = 0) {
        char* text = nullptr;
        if (curl_url_get(parsed, which, &text, flags) == CURLUE_OK && text != nullptr) into = text;
        curl_free(text);
    };
    if (ok) {
        part(CURLUPART_SCHEME, out.scheme);
        part(CURLUPART_HOST, out.host);
        part(CURLUPART_PATH, out.path);
        part(CURLUPART_QUERY, out.query);
        part(CURLUPART_FRAGMENT, out.fragment);
        part(CURLUPART_USER, out.user);
        std::string port;
        part(CURLUPART_PORT, port, CURLU_DEFAULT_PORT);
        out.port = std::strtol(port.c_str(), nullptr, 10);
        ok = !out.scheme.empty() && !out.host.empty();
    }
    curl_url_cleanup(parsed);
    return ok;
}

// A host that is this machine by name or address, loopback or not.
bool IsThisMachine(std::string host) {
    if (IsLoopbackHost(host)) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (IsLocalPeerAddress(host)) return true;
    // "localhost." and any name under .localhost are this machine too.
    std::string lower;
    for (char c : host) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    return lower == "localhost" || (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0);
}

// A path of the server's cache: no way up and out of it, nothing encoded
// that could become a separator or a dot.
bool IsServerPicturePath(const std::string& path) {
    if (path.compare(0, sizeof kServerPicturePrefix - 1, kServerPicturePrefix) != 0) return false;
    std::string lower;
    for (char c : path) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* bad : {"%2e", "%2f", "%5c", "%00", "\\", "//"}) {
        if (lower.find(bad) != std::string::npos) return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "." || segment == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return path.back() != '/';
}

}  // namespace

bool IsLocalPeerAddress(const std::string& ip) {
    in_addr v4{};
    if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
        const uint32_t address = ntohl(v4.s_addr);
        return (address >> 24) == 127 || address == 0;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, ip.c_str(), &v6) != 1) return false;
    if (std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0 || std::memcmp(&v6, &in6addr_any, sizeof v6) == 0)
        return true;
    // ::ffff:a.b.c.d
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, mapped, sizeof mapped) == 0) return v6.s6_addr[12] == 127 || (v6.s6_addr[12] == 0 &&
           v6.s6_addr[13] == 0 && v6.s6_addr[14] == 0 && v6.s6_addr[15] == 0);
    return false;
}

PictureRules PictureRules::ForThisUser() {
    // The folders as the programs make them, not made here: one that is not
    // there yet holds no picture.
    const std::string root = JoinPath(UserDirs::DataHome(), UserDirs::kRootName);
    std::vector<std::string> folders;
    for (const char* program : {"ZMediaServer", "ZORVA"})
        folders.push_back(JoinPath(JoinPath(root, program), UserDirs::kCacheName));
    return PictureRules(ServerEndpoint::Port(), folders);
}

PictureRules::PictureRules(int serverPort, std::vector<std::string> folders)
    : serverPort_(serverPort), folders_(std::move(folders)) {}

void PictureRules::AllowLibraryFile(const std::string& path) {
    if (path.empty() || path[0] != '/') return;
    LibraryFiles& files = Library();
    std::lock_guard<std::mutex> lock(files.mutex);
    if (files.paths.size() >= kMaxLibraryFiles) return;
    files.paths.insert(path);
}

PictureRules::Source PictureRules::Judge(const std::string& address, std::string& target,
                                         std::string& reason) const {
    target.clear();
    reason.clear();
    if (address.empty()) {
        reason = "no address";
        return kRefused;
    }
    if (address.find('\0') != std::string::npos) {
        reason = "refused: not an address";
        return kRefused;
    }
    if (address[0] == '/') return JudgeFile(address, target, reason);
    return JudgeWeb(address, reason);
}

PictureRules::Source PictureRules::JudgeFile(const std::string& address, std::string& target,
                                             std::string& reason) const {
    const std::string resolved = Resolved(address);
    if (resolved.empty()) {
        reason = "no such file";
        return kRefused;
    }
    bool allowed = false;
    for (const std::string& folder : folders_) {
        // Resolved each time: a program makes its cache when it first needs it.
        const std::string real = Resolved(folder);
        if (!real.empty() && real != "/" && Inside(resolved, real)) allowed = true;
    }
    // A photo of the library is shown from where the library has it.
    if (!allowed) allowed = IsLibraryFile(address);
    if (!allowed) {
        reason = "refused: a local file outside the picture caches";
        return kRefused;
    }
    target = resolved;
    return kLocalFile;
}

PictureRules::Source PictureRules::JudgeWeb(const std::string& address, std::string& reason) const {
    UrlParts url;
    if (!ParseUrl(address, url)) {
        reason = "refused: not a picture address";
        return kRefused;
    }
    const bool https = strcasecmp(url.scheme.c_str(), "https") == 0;
    const bool http = strcasecmp(url.scheme.c_str(), "http") == 0;
    if (!https && !http) {
        reason = "refused: neither http nor https";
        return kRefused;
    }
    if (!url.user.empty()) {
        reason = "refused: an address with a user name";
        return kRefused;
    }
    if (!IsThisMachine(url.host)) {
        if (https) return kWeb;
        reason = "refused: plain http to another host";
        return kRefused;
    }
    // This machine: the media server's pictures and nothing else (not its
    // services, not another program's port).
    if (!http || !IsLoopbackHost(url.host) || url.port != serverPort_) {
        reason = "refused: a local address that is not the media server's";
        return kRefused;
    }
    if (!url.query.empty() || !url.fragment.empty() || !IsServerPicturePath(url.path)) {
        reason = "refused: not one of the media server's pictures";
        return kRefused;
    }
    return kWeb;
}

bool PictureRules::MayConnect(const std::string& url, const std::string& ip, int port) const {
    std::string reason;
    if (JudgeWeb(url, reason) != kWeb) return false;
    if (!IsLocalPeerAddress(ip)) return true;
    // Connected to this machine: only the media server, asked by a loopback
    // address (JudgeWeb checked the rest of it).
    UrlParts parts;
    return ParseUrl(url, parts) && IsLoopbackHost(parts.host) && port == serverPort_;
}

}  // namespace ZORVA
