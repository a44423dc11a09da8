#pragma once
// Rules that keep the loopback service interface for local programs. Any web page
// in a browser can send requests to a loopback port, and a page on a rebound DNS
// name can even read the replies; such requests carry a foreign Host, an Origin
// of the page or a Sec-Fetch-Site that says so. curl, the front-end and the tray
// controller send none of that and pass.
#include <string>

namespace ZORVA {

class RequestGuard {
public:
    // The Host header names the loopback interface ("127.0.0.1", "localhost" in
    // any case, "[::1]") with the server's port; without a port only when the
    // server listens on 80. A missing header (null) fails.
    static bool IsLoopbackHost(const char* host, int serverPort);
    // "http" or "https" :// a loopback name with the server's port (written,
    // or the scheme's default 80 or 443), and nothing else. A page of another
    // local web server (another port) fails, as do "null" and everything else.
    static bool IsLoopbackOrigin(const std::string& origin, int serverPort);
    // The request may reach a service: a loopback Host, no Origin or a loopback
    // one of this port, and no Sec-Fetch-Site of "cross-site" or "same-site".
    // Null means the header is absent.
    static bool IsAllowed(const char* host, const char* origin, const char* fetchSite, int serverPort);
    // A JSONP callback that is a plain script name: [A-Za-z_$][A-Za-z0-9_$.]*, at
    // most 64 characters.
    static bool IsValidCallbackName(const std::string& name);
};

}  // namespace ZORVA
