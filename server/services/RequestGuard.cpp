/*
 * Decides from a request's Host, Origin and Sec-Fetch-Site values whether it may reach the
 * loopback service, and separately checks JSONP callback names. IsAllowed applies the three header
 * tests in turn, and the first failure refuses the request. Host and Origin share the same
 * helpers: both are trimmed, lower-cased, split into name and port, then compared with the
 * loopback names and the server's port. Nothing is kept between calls.
 */
#include "services/RequestGuard.h"


namespace ZORVA {

namespace {

std::string ToLowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsLoopbackName(const std::string& lowerName)
{
    return lowerName == "127.0.0.1" || lowerName == "localhost" || lowerName == "[::1]";
}

// 1 to 5 decimal digits; -1 otherwise.
int ParsePort(const std::string& text)
{
    // The length cap keeps the sum below 100000, so it cannot overflow; 65536 to 99999 are turned
    // down at the end.
    if (text.empty() || text.size() > 5)
        return -1;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : -1;
}

// Splits "name[:port]" (name possibly "[v6]"); false when malformed.
bool SplitHostPort(const std::string& text, std::string& name, int& port)
{
    // Stays -1 when no port is written, which the callers replace with their own default.
    port = -1;
    size_t nameEnd = 0;
    if (!text.empty() && text[0] == '[') {
        // Colons inside the brackets belong to the address: "[::1]:8080" gives the name "[::1]"
        // and port 8080.
        nameEnd = text.find(']');
        if (nameEnd == std::string::npos)
            return false;
        ++nameEnd;
    } else {
        nameEnd = text.find(':');
        if (nameEnd == std::string::npos)
            nameEnd = text.size();
    }
    name = text.substr(0, nameEnd);
    if (nameEnd == text.size())
        return !name.empty();
    if (text[nameEnd] != ':')
        return false;
    // A colon with nothing after it, as in "localhost:", is malformed rather than a missing port.
    port = ParsePort(text.substr(nameEnd + 1));
    return port >= 0 && !name.empty();
}

}  // namespace

bool RequestGuard::IsLoopbackHost(const char* host, int serverPort)
{
    // Must come first, as a std::string cannot be built from a null pointer.
    if (host == nullptr)
        return false;
    std::string name;
    int port = -1;
    if (!SplitHostPort(TrimBlanks(host), name, port))
        return false;
    if (!IsLoopbackName(ToLowerAscii(name)))
        return false;
    if (port < 0)
        return serverPort == 80;
    return port == serverPort;
}

bool RequestGuard::IsLoopbackOrigin(const std::string& origin, int serverPort)
{
    const std::string text = ToLowerAscii(TrimBlanks(origin));
    std::string rest;
    int defaultPort = 0;
    if (text.compare(0, 7, "http://") == 0) {
        rest = text.substr(7);
        defaultPort = 80;
    } else if (text.compare(0, 8, "https://") == 0) {
        rest = text.substr(8);
        defaultPort = 443;
    } else {
        return false;
    }
    std::string name;
    int port = -1;
    if (!SplitHostPort(rest, name, port) || !IsLoopbackName(name))
        return false;
    return (port < 0 ? defaultPort : port) == serverPort;
}

bool RequestGuard::IsAllowed(const char* host, const char* origin, const char* fetchSite, int serverPort)
{
    if (!IsLoopbackHost(host, serverPort))
        return false;
    // An absent Origin passes, but one that is present and empty fails, having no scheme.
    if (origin != nullptr && !IsLoopbackOrigin(origin, serverPort))
        return false;
    if (fetchSite != nullptr) {
        const std::string site = ToLowerAscii(TrimBlanks(fetchSite));
        // Other values, such as "same-origin" or "none", pass; the Host and Origin tests have
        // already been met.
        if (site == "cross-site" || site == "same-site")
            return false;
    }
    return true;
}

bool RequestGuard::IsValidCallbackName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        // Digits and dots count only from the second character: "a.b1" passes, "1a" and ".a" do
        // not.
        const bool more = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '.'));
        if (!more)
            return false;
    }
    return true;
}

}  // namespace ZORVA
