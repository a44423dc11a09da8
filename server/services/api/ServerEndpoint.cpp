/*
 * Finds the media server's port in its configuration file and builds base addresses from it. Both
 * address methods go through Port, which reads the file again on each call, so a changed setting
 * shows at the next call.
 */
#include "services/api/ServerEndpoint.h"

#include <sstream>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// A configuration file is small; anything larger is not ours.
constexpr size_t kMaxConfigBytes = 1 << 20;

}  // namespace

std::string ServerEndpoint::ConfigPath() { return JoinPath(GetConfDir("ZMediaServer"), "ZMediaServer.conf"); }

int ServerEndpoint::Port() {
    const std::string path = ConfigPath();
    if (!Exists(path)) return kDefaultPort;
    std::string text;
    std::string error;
    // A file that cannot be read gives an empty JsonValue, which fails the same IsObject test as
    // text that does not parse.
    const JsonValue parsed = ReadRegularFile(path, text, kMaxConfigBytes, true)
                                 ? JsonValue::ParseUntrusted(text, 32, &error)
                                 : JsonValue();
    if (!parsed.IsObject()) {
        Logger::Instance().Log(LogLevelWarn, "[ServerEndpoint] Cannot read %s, using port %d", path.c_str(),
                               kDefaultPort);
        return kDefaultPort;
    }
    JsonObject service;
    if (!JsonObject::FromValue(parsed).GetObject("ZService", service) || !service.HasKey("ServerPort")) {
        return kDefaultPort;
    }
    JsonValue value;
    service.GetValue("ServerPort", value);
    int port = 0;
    // The type is tested apart from GetInt, which also takes numbers held as text: "8898" in
    // quotes is refused here. 70000 is an integer but above 65535, so it gives kDefaultPort as
    // well.
    if (value.GetType() != JsonTypeInt || !service.GetInt("ServerPort", port) || port < 1 || port > 65535) {
        Logger::Instance().Log(LogLevelWarn, "[ServerEndpoint] ZService/ServerPort in %s is not a port (%s), using %d",
                               path.c_str(), value.AsString().c_str(), kDefaultPort);
        return kDefaultPort;
    }
    return port;
}

std::string ServerEndpoint::BaseUrlForHost(const std::string& host) {
    return "http://" + host + ":" + std::to_string(Port()) + "/zorva/";
}

std::string ServerEndpoint::BaseUrl() { return BaseUrlForHost("127.0.0.1"); }

}  // namespace ZORVA
