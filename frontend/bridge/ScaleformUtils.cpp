/*
 * Copies values handed over by the UI movie into plain C++ records, checking the type of each
 * member before reading it. A required value that is missing or of the wrong type is logged and
 * makes the reader return false, while optional filter members are passed over silently. Fields
 * are stored as they are read, so a failed call can leave its output partly filled and the caller
 * should use it only after true. Nothing is remembered between calls.
 */
#include "frontend/bridge/ScaleformUtils.h"

#include "Logger.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {
namespace ScaleformUtils {

namespace {

void Error(const char* text) { Logger::Instance().Log(LogLevelError, "%s", text); }

// Leaves `out` untouched when the member is absent or not a string, so whatever the caller put
// there beforehand stays as the default.
void ReadString(const UiValue& filter, const char* name, std::string& out) {
    UiValue member;
    if (filter.GetMember(name, &member) && member.IsString()) out = member.GetString();
}

void ReadBool(const UiValue& filter, const char* name, bool& out) {
    UiValue member;
    if (filter.GetMember(name, &member) && member.IsBool()) out = member.GetBool();
}

}  // namespace

bool GetFetchMediaEventFromGFxValue(const UiValue& value, FetchMediaEvent& out) {
    if (!value.IsObject()) {
        Error("Received invalid FetchMediaEvent from UI");
        return false;
    }
    UiValue parent;
    if (!value.GetMember("parentId", &parent)) {
        Error("Cannot get 'parentId' value from FetchMediaEvent");
        return false;
    }
    if (parent.IsNull()) {
        // The record holds the parent id as text whichever of the three accepted types the movie
        // sent, and null becomes "-1".
        out.parentId = "-1";
    } else if (parent.IsString()) {
        out.parentId = parent.GetString();
    } else if (parent.IsNumber()) {
        out.parentId = IntegerPartText(parent.GetNumber());
    } else {
        Error("Invalid type of 'parentId'");
        return false;
    }
    UiValue type;
    if (!value.GetMember("mediaType", &type) || !type.IsString()) {
        Error("Cannot get 'mediaType' value from FetchMediaEvent");
        return false;
    }
    out.mediaType = type.GetString();
    UiValue filter;
    // Undefined and null count the same as an absent filter. The filter fields then keep what
    // `out` held before, so hasFilter has to be checked before they are used.
    if (!value.GetMember("filter", &filter) || filter.IsUndefined() || filter.IsNull()) {
        out.hasFilter = false;
        return true;
    }
    out.hasFilter = true;
    ReadString(filter, "genre", out.genre);
    ReadString(filter, "watched", out.watched);
    ReadString(filter, "sort", out.sort);
    ReadString(filter, "recordType", out.recordType);
    ReadString(filter, "search", out.search);
    ReadString(filter, "dbStatus", out.dbStatus);
    ReadBool(filter, "doOnlineSearch", out.doOnlineSearch);
    ReadBool(filter, "doLibrarySearch", out.doLibrarySearch);
    return true;
}

bool GetSystemSettingsFromGFxValue(const UiValue& value, SystemSettings& out) {
    if (!value.IsObject()) {
        Error("Received invalid system settings from UI");
        return false;
    }
    struct Field {
        const char* name;
        bool* target;
        const char* error;
    };
    // Every row is required and rows are handled in order: if startFullScreen is missing,
    // startOnLogin has already been overwritten when the call returns false.
    const Field fields[] = {
        {"startOnLogin", &out.startOnLogin, "Cannot get 'startOnLogin' value from SystemSettings"},
        {"startFullScreen", &out.startFullScreen, "Cannot get 'startFullScreen' value from SystemSettings"},
        {"showBackgroundVideo", &out.showBackgroundVideo, "Cannot get 'showBackgroundVideo' value from SystemSettings"},
    };
    for (const Field& field : fields) {
        UiValue member;
        if (!value.GetMember(field.name, &member) || !member.IsBool()) {
            Error(field.error);
            return false;
        }
        *field.target = member.GetBool();
    }
    return true;
}

bool GetIntArrayFromGFxValue(const UiValue& array, std::vector<int>& out) {
    const unsigned size = array.GetArraySize();
    if (size == 0) {
        Error("GetIntArrayFromGFxValue received empty array");
        return false;
    }
    for (unsigned i = 0; i < size; ++i) {
        UiValue element;
        if (!array.GetElement(i, &element)) {
            Error("GetIntArrayFromGFxValue unable to retrieve play item infos");
            return false;
        }
        if (element.IsString()) {
            // Strings and numbers may be mixed in one array. Elements before a bad one stay
            // appended: for ["4", 7, true] the call returns false with two new entries in `out`.
            out.push_back(DecimalToInt(element.GetString()));
        } else if (element.IsNumber()) {
            out.push_back(TruncateToInt(element.GetNumber()));
        } else {
            Error("GetIntArrayFromGFxValue unable to determine variable type");
            return false;
        }
    }
    return true;
}

bool SetWin32FontProvider(MovieLoader& loader) {
    // Without a provider the loader is left as it was, and the caller cannot tell from the result;
    // only the log line marks success.
    if (auto provider = SystemFontProvider::Create()) {
        loader.SetFontProvider(provider);
        Logger::Instance().Log(LogLevelLog, "Successfully set font provider to Win32 font provider");
    }
    return true;
}

void DebugVisitMembers(const UiValue& value) {
    value.VisitMembers([](const std::string& name, const UiValue& member) {
        Logger::Instance().Log(LogLevelLog, "Visited member: %s (%d)", name.c_str(), member.GetTypeCode());
    });
}

}  // namespace ScaleformUtils
}  // namespace ZORVA
