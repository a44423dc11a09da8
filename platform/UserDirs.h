#pragma once
// Where a user's data lives. The programs keep everything under
// <DataHome>/ZORVA/<program>/ with the sub-folders conf, logs, cache
// (cache/photo) and db; the file-system helpers (GetAppDataDir and friends)
// build and create those folders on top of this.
#include <string>

namespace ZORVA {

class UserDirs {
public:
    // $APPDATA when set (the tests point it at a temporary folder), else
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. The
    // XDG locations are created (mode 0700) when missing. Never ends in "/".
    static std::string DataHome();

    // Names of the folders inside DataHome().
    static constexpr const char* kRootName = "ZORVA";
    static constexpr const char* kConfName = "conf";
    static constexpr const char* kLogsName = "logs";
    static constexpr const char* kCacheName = "cache";
    static constexpr const char* kPhotoName = "photo";
    static constexpr const char* kDbName = "db";

    // The calling user's home folder: $HOME, else the password database; ""
    // when neither knows it.
    static std::string HomeDir();
};

}  // namespace ZORVA
