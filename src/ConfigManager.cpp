/*
 * Keeps one JSON settings tree in memory and moves it between threads and disk files. The public
 * setters and getters take mutex_ and then use two private walkers: Set follows a "/" path and
 * builds missing objects, while Find follows it read-only and hands back the parent object and
 * last name for a typed lookup. Load and Save are linked by protectedFiles_: a failed Load can put
 * a file there, and Save refuses it until a later Load succeeds or Release clears the set. Init
 * must come first, because store_ is null until then.
 */
#include "ConfigManager.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "FileSystem.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// One spelling per file, so that "conf/../conf/a.json" and "conf/a.json" match.
std::string FileKey(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Without a current directory to resolve against, the path as given still serves as a key.
    if (error)
        return path;
    // The clean-up is purely textual: with /srv as current directory, "conf/../conf/a.json"
    // becomes "/srv/conf/a.json". Links are not resolved, so two links to one file have different
    // keys.
    return absolute.lexically_normal().string();
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// An empty or blank file holds no settings worth keeping; anything else that
// failed to load (or cannot even be read) might.
bool HoldsText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened counts as holding text, so Save will leave it alone.
    if (!in)
        return true;
    char c = 0;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return true;
    }
    // The loop ends at the end of the file or on a read error; bad() tells them apart, and an
    // error again counts as text.
    return in.bad();
}

}  // namespace

ConfigManager& ConfigManager::Instance()
{
    static ConfigManager instance;
    return instance;
}

ConfigManager::ConfigManager() = default;

ConfigManager::~ConfigManager() = default;

bool ConfigManager::Init()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Init starts over with an empty object, dropping settings that were not saved.
    store_ = std::make_unique<JsonObject>();
    initialized_ = true;
    return true;
}

void ConfigManager::Release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    store_.reset();
    initialized_ = false;
    protectedFiles_.clear();
}

bool ConfigManager::IsInitialized() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return initialized_;
}

// The caller must hold mutex_; it is not recursive, so locking again here would deadlock.
void ConfigManager::Set(const std::string& path, const JsonValue& value)
{
    if (!store_)
        return;
    // This relies on a copied JsonObject referring to the same members as its source; otherwise
    // the writes below would not reach store_.
    JsonObject current = *store_;
    std::string rest = path;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            current.SetValue(rest, value);
            return;
        }
        // Leading and repeated slashes are skipped, so "//a///b" means "a/b". After "a/" nothing
        // is left to name a value, and the loop ends without storing one.
        if (slash == 0) {
            const size_t start = rest.find_first_not_of('/');
            rest = start == std::string::npos ? std::string() : rest.substr(start);
            continue;
        }
        const std::string head = rest.substr(0, slash);
        JsonObject next;
        // The new object is attached first and filled on later rounds. For "ZService/ServerPort"
        // the slash is at 8: head is "ZService", and the next round stores under "ServerPort".
        if (!current.GetObject(head, next))
            current.SetObject(head, next);
        current = next;
        rest = rest.substr(slash + 1);
    }
}

// Also needs mutex_ held, and for as long as `holder` is used, since it may share data with the
// store. True means only that the parent was reached; whether `name` exists there is left to the
// caller's typed getter.
bool ConfigManager::Find(const std::string& path, JsonObject& holder, std::string& name) const
{
    if (!store_)
        return false;
    JsonObject current = *store_;
    std::string rest = path;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            holder = current;
            name = rest;
            return true;
        }
        if (slash == 0) {
            const size_t start = rest.find_first_not_of('/');
            rest = start == std::string::npos ? std::string() : rest.substr(start);
            continue;
        }
        JsonObject next;
        if (!current.GetObject(rest.substr(0, slash), next))
            return false;
        current = next;
        rest = rest.substr(slash + 1);
    }
    // Reached when no last name remains: an empty path, only slashes, or a path ending in "/".
    return false;
}

void ConfigManager::SetString(const std::string& path, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonValue stored;
    stored = value;
    Set(path, stored);
}

void ConfigManager::SetInt(const std::string& path, int value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonValue stored;
    stored = value;
    Set(path, stored);
}

void ConfigManager::SetDouble(const std::string& path, double value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonValue stored;
    stored = value;
    Set(path, stored);
}

void ConfigManager::SetBool(const std::string& path, bool value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonValue stored;
    stored = value;
    Set(path, stored);
}

void ConfigManager::SetArray(const std::string& path, const JsonArray& value)
{
    // Copied before locking, so that a large array does not keep other threads waiting.
    const JsonValue copy = value.DeepCopy();
    std::lock_guard<std::mutex> lock(mutex_);
    Set(path, copy);
}

int ConfigManager::GetInt(const std::string& path, int defaultValue) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonObject holder;
    std::string name;
    int value = 0;
    // The lookup runs only after Find succeeded, and `value` is returned only when both did.
    return Find(path, holder, name) && holder.GetInt(name, value) ? value : defaultValue;
}

double ConfigManager::GetDouble(const std::string& path, double defaultValue) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonObject holder;
    std::string name;
    double value = 0;
    return Find(path, holder, name) && holder.GetDouble(name, value) ? value : defaultValue;
}

bool ConfigManager::GetBool(const std::string& path, bool defaultValue) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonObject holder;
    std::string name;
    bool value = false;
    return Find(path, holder, name) && holder.GetBool(name, value) ? value : defaultValue;
}

std::string ConfigManager::GetString(const std::string& path, const std::string& defaultValue) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    JsonObject holder;
    std::string name;
    std::string value;
    return Find(path, holder, name) && holder.GetString(name, value) ? value : defaultValue;
}

std::string ConfigManager::GetString(const std::string& path) const
{
    // Takes no lock itself, because the overload it calls does.
    return GetString(path, std::string());
}

bool ConfigManager::GetArray(const std::string& path, JsonArray& out) const
{
    JsonValue copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        JsonObject holder;
        std::string name;
        JsonArray found;
        if (!Find(path, holder, name) || !holder.GetArray(name, found))
            return false;
        // The deep copy must be made under the lock; once it is released, another thread may
        // change the stored array.
        copy = found.DeepCopy();
    }
    out = JsonArray::FromValue(copy);
    return true;
}

bool ConfigManager::Save(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_ || path.empty())
        return false;
    if (protectedFiles_.count(FileKey(path)) != 0) {
        Logger::Instance().Log(LogLevelWarn,
                               "[ZORVA::ConfigManager::Save] %s could not be loaded; not overwriting it",
                               path.c_str());
        return false;
    }
    return WriteFileAtomic(path, store_->ToStyledString() + "\n");
}

bool ConfigManager::Load(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_ || path.empty() || !PathExists(path))
        return false;
    const std::string key = FileKey(path);
    JsonValue loaded;
    if (!loaded.LoadFromFile(path) || loaded.IsNull()) {
        // Checked again because the file may have vanished since the first test. A blank file is
        // not protected, so a later Save may fill it.
        if (PathExists(path) && HoldsText(path))
            protectedFiles_.insert(key);
        return false;
    }
    // A good load ends the protection left by an earlier failure.
    protectedFiles_.erase(key);
    *store_ = JsonObject::FromValue(loaded);
    return true;
}

}  // namespace ZORVA
