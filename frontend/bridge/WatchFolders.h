#pragma once
// The settings pages' view of the server's watch folders and library counts:
// list, add (through the main window's folder picker) and remove watch
// folders, and the recognised, pending, unknown and download counts. Each
// talks to the server's Controller or Status service and answers the movie
// through the UI host's script interface. UI thread only; every call blocks
// for its server requests.
#include <string>
#include <vector>

namespace ZORVA {

class UserData;
struct WatchFolderInfo;

class WatchFolders {
public:
    // The server's watch folders (path and status only). False when the
    // request fails or the reply holds no list; true for an empty list.
    static bool GetWatchFolderList(std::vector<WatchFolderInfo>& folders);
    // Hands the list (empty after a failure) to the callback object.
    static void GetAllWatchFolders(UserData* callback);
    static bool HasWatchFolders();
    // Asks the user for a folder and has the server watch it.
    static void OnAddWatchfolder(UserData* callback);
    static void OnDeleteWatchfolder(const std::string& path);
    static void GetMediaStatus();

    // Folders on removable, fixed and network drives can be watched: null
    // for those location kinds, else the text shown to the user.
    static const char* LocationRefusal(int locationKind);
};

}  // namespace ZORVA
