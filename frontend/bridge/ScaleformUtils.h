#pragma once
// Readers of the movie's values into the program's records, and two set-up
// and diagnostic helpers.
#include <string>
#include <vector>

#include "frontend/bridge/Events.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieLoader;

// A media request of the movie.
struct FetchMediaEvent {
    std::string parentId;
    std::string mediaType;
    std::string genre;
    std::string watched;
    std::string sort;
    std::string recordType;
    std::string search;
    std::string dbStatus;
    bool doOnlineSearch = false;
    bool doLibrarySearch = false;
    bool hasFilter = false;
};

namespace ScaleformUtils {

bool GetFetchMediaEventFromGFxValue(const UiValue& value, FetchMediaEvent& out);
bool GetSystemSettingsFromGFxValue(const UiValue& value, SystemSettings& out);
// Appends to `out`.
bool GetIntArrayFromGFxValue(const UiValue& array, std::vector<int>& out);
// Installs the system font provider on the loader when fontconfig finds
// fonts. Always true.
bool SetWin32FontProvider(MovieLoader& loader);
void DebugVisitMembers(const UiValue& value);

}  // namespace ScaleformUtils

}  // namespace ZORVA
