#pragma once
// One row of `watch_folders`.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct WatchFolderInfo {
    int id = -1;
    std::string path;
    std::string scan_time;
    std::string status;  // the watch-folder importer's state text
    std::string type;
    int num_imported = 0;
    int num_queued = 0;
    int num_total = 0;
    int num_unknown = 0;
    std::string update_time;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
