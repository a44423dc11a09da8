#pragma once
// Where the media server of this data home listens, for the programs that
// talk to it on the same machine (front-end, tray). The port is the server's
// own setting "ZService/ServerPort" in its ZMediaServer.conf; the file is only
// read, never written, and the process-wide settings store is not involved.
#include <string>

namespace ZORVA {

class ServerEndpoint {
public:
    static constexpr int kDefaultPort = 8898;

    // The configured port; kDefaultPort when the file or the setting is
    // missing, and with a WARN when the file does not parse or the value is
    // not an integer in 1..65535.
    static int Port();
    // "http://127.0.0.1:<port>/zorva/".
    static std::string BaseUrl();
    // "http://<host>:<port>/zorva/" for a host name or address.
    static std::string BaseUrlForHost(const std::string& host);
    // The server's configuration file.
    static std::string ConfigPath();
};

}  // namespace ZORVA
