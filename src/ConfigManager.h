#pragma once
// The process-wide settings store: one JSON object, read from and written to a
// JSON file, addressed by key paths whose "/" separates nested objects
// ("ZService/ServerPort", "Media/MaxPosters", "LogLevel").
//
// Every operation locks, so any thread may use it. Values never leave the store
// shared: getters return copies.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "JsonValue.h"

namespace ZORVA {

class ConfigManager {
public:
    static ConfigManager& Instance();
    virtual ~ConfigManager();

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // Starts with an empty store. Before Init and after Release the setters do
    // nothing, the getters give their defaults, Load and Save give false.
    bool Init();
    void Release();
    bool IsInitialized() const;

    // Each adds or replaces the value at `path`; a member on the way that is not
    // an object is replaced by one.
    void SetString(const std::string& path, const std::string& value);
    void SetInt(const std::string& path, int value);
    void SetDouble(const std::string& path, double value);
    void SetBool(const std::string& path, bool value);
    // Stores a copy: later changes to `value` do not reach the store.
    void SetArray(const std::string& path, const JsonArray& value);

    // The value at `path`, or `defaultValue` when the path leads to nothing the
    // typed getter accepts (GetDouble takes doubles only, GetInt also numeric
    // text). The default is never stored.
    int GetInt(const std::string& path, int defaultValue) const;
    double GetDouble(const std::string& path, double defaultValue) const;
    bool GetBool(const std::string& path, bool defaultValue) const;
    std::string GetString(const std::string& path, const std::string& defaultValue) const;
    std::string GetString(const std::string& path) const;
    // A copy of the array at `path`; false (and `out` unchanged) when there is none.
    bool GetArray(const std::string& path, JsonArray& out) const;

    // Replaces the file atomically with the store's styled text and one more line
    // end. Refuses (false) to write over a file that Load found but could not
    // read, so a damaged configuration is never lost to the defaults.
    bool Save(const std::string& path);
    // The store becomes the file's object (an empty object when the file holds
    // another JSON value); false with the store unchanged when the file is
    // missing, unreadable, unparsable or holds only null.
    bool Load(const std::string& path);

private:
    ConfigManager();

    void Set(const std::string& path, const JsonValue& value);
    bool Find(const std::string& path, JsonObject& holder, std::string& name) const;

    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::unique_ptr<JsonObject> store_;
    // Files that exist but failed to load; Save leaves them alone.
    std::set<std::string> protectedFiles_;
};

}  // namespace ZORVA
