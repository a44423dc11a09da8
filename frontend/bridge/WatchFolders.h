#pragma once
// The settings pages' view of the server's watch folders and library counts:
// list, add (through the main window's folder picker) and remove watch
// folders, and the recognised, pending, unknown and download counts. The
// counts and the list are read from what the server status worker keeps
// (ZServiceApiManager::Status), so asking for them never waits on the
// server; adding and removing talk to the Controller service on requests of
// their own. Answers go to the movie through the UI host's script interface.
// UI thread only, except the two readers the worker runs.
#include <string>
#include <vector>

#include "frontend/kit/UiValue.h"

namespace ZORVA {

class UserData;
struct MediaCounts;
struct WatchFolderInfo;

class WatchFolders {
public:
    // The server's watch folders (path and status only). False when the
    // request fails or the reply holds no list; true for an empty list.
    static bool GetWatchFolderList(std::vector<WatchFolderInfo>& folders);
    // The server's library counts; false (logged) when the request fails or
    // the reply lacks one of them.
    static bool ReadMediaStatus(MediaCounts& counts);

    // Hands the list (empty after a failure) to the callback object; before
    // the worker's first answer, once that arrives.
    static void GetAllWatchFolders(const UiValue& callback);
    static bool HasWatchFolders();
    // Asks the user for a folder and has the server watch it.
    static void OnAddWatchfolder(UserData* callback);
    static void OnDeleteWatchfolder(const std::string& path);
    static void GetMediaStatus();
    // UI thread, after each round of the status worker: answers what was
    // asked before anything was known.
    static void StatusArrived();
    // Forgets what is still owed (the movie goes).
    static void DropPending();

    // Folders on removable, fixed and network drives can be watched: null
    // for those location kinds, else the text shown to the user.
    static const char* LocationRefusal(int locationKind);
};

}  // namespace ZORVA
