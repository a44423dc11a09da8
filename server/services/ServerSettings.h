#pragma once
// The media server's settings record, read from and written back to its JSON
// configuration file (conf/ZMediaServer.conf). Keys with "/" name members of
// nested objects ("ZService/ServerPort").
#include <string>

namespace ZORVA {

class ServerSettings {
public:
    // The online service's API base address used when the file names none. The
    // name never resolves, so an unconfigured server sends its library data
    // nowhere; every online step fails quietly.
    static constexpr const char* kDefaultOnlineBaseUrl = "https://api.zorva.invalid/api/";

    // Loads `path` into the configuration store (ConfigManager must be
    // initialised) and reads every field, each with its default. A missing
    // file is reported on standard error and written with the defaults; a
    // file that exists but cannot be read is reported and left as it is.
    // DBFile defaults to the server's db folder joined with "zorva.db"; its
    // folder is created.
    void Load(const std::string& path);
    // Stores the fields under their keys and writes the store to `path`
    // atomically, readable by this user only. False when it was not written.
    bool Save(const std::string& path);

    std::string AppName = "ZMediaServer";   // not stored
    std::string Version = "0.9.5";          // not stored
    std::string DBFile;
    bool LogToFile = true;
    std::string LogFile = "ZMediaServer.log";
    std::string LogLevel = "DEBUG";
    // Read and saved, never used for listening: the server listens on
    // 127.0.0.1 only.
    std::string ServerAddr = "0.0.0.0";
    int ServerPort = 8898;
    std::string FriendlyName = "ZORVA Media Server";  // not stored
    std::string OnlineBaseUrl = kDefaultOnlineBaseUrl;
    int MaxPosters = 5;
    int MaxBackdrops = 5;
};

}  // namespace ZORVA
