#include "services/ServerSettings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Logger.h"

namespace ZORVA {

namespace {

namespace fs = std::filesystem;

// The file holds the account service's address and may later hold more; it is
// the user's own. The atomic replacement keeps the mode of the file it
// replaces, so the file is made private before the first write.
void MakePrivate(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error)) {
        std::ofstream create(path, std::ios::app);
        if (!create)
            return;
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error)
        Logger::Instance().Log(LogLevelWarn, "[ServerSettings] cannot restrict %s: %s", path.c_str(),
                               error.message().c_str());
}

std::string ParentOf(const std::string& file)
{
    return fs::path(file).parent_path().string();
}

}  // namespace

void ServerSettings::Load(const std::string& path)
{
    ConfigManager& config = ConfigManager::Instance();
    std::error_code error;
    const bool existed = fs::exists(path, error);
    const bool loaded = config.Load(path);
    if (!loaded)
        std::fprintf(stderr, "ERROR: Cannot open config file: %s!\n", path.c_str());

    DBFile = config.GetString("DBFile", "");
    if (DBFile.empty())
        DBFile = JoinPath(GetDbDir(AppName), "zorva.db");
    const std::string folder = ParentOf(DBFile);
    if (!folder.empty())
        CheckCreateDirectory(folder);

    LogLevel = config.GetString("LogLevel", LogLevel);
    LogToFile = config.GetBool("LogToFile", LogToFile);
    LogFile = config.GetString("LogFile", LogFile);
    ServerAddr = config.GetString("ZService/ServerAddr", ServerAddr);
    ServerPort = config.GetInt("ZService/ServerPort", ServerPort);
    OnlineBaseUrl = config.GetString("Online/BaseUrl", OnlineBaseUrl);
    MaxPosters = config.GetInt("Media/MaxPosters", MaxPosters);
    MaxBackdrops = config.GetInt("Media/MaxBackdrops", MaxBackdrops);

    // A damaged file is kept for the user to mend (the store refuses to write
    // over it); only a missing one gets the defaults at once.
    if (!loaded && !existed)
        Save(path);
}

bool ServerSettings::Save(const std::string& path)
{
    ConfigManager& config = ConfigManager::Instance();
    config.SetString("DBFile", DBFile);
    config.SetString("LogLevel", LogLevel);
    config.SetBool("LogToFile", LogToFile);
    config.SetString("LogFile", LogFile);
    config.SetString("ZService/ServerAddr", ServerAddr);
    config.SetInt("ZService/ServerPort", ServerPort);
    config.SetString("Online/BaseUrl", OnlineBaseUrl);
    config.SetInt("Media/MaxPosters", MaxPosters);
    config.SetInt("Media/MaxBackdrops", MaxBackdrops);
    MakePrivate(path);
    return config.Save(path);
}

}  // namespace ZORVA
