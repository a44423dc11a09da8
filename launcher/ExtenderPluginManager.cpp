/*
 * Maps renderer names to library files and turns a registered name into a loaded, bound plug-in.
 * Registration must come first, because loading looks the name up in the registry alone. Plug-ins
 * that loaded are kept in a list, and that list also decides which pointers unloading accepts.
 */
#include "launcher/ExtenderPluginManager.h"

#include <algorithm>

#include "Logger.h"
#include "launcher/ExtenderPlugin_Linux.h"
#include "launcher/LibraryLoader.h"
#include "platform/ChildProcess.h"

namespace ZORVA {

ExtenderPluginManager& ExtenderPluginManager::Instance() {
    // Built on the first call, so the program's folder is read once and kept for the rest of the
    // process.
    static ExtenderPluginManager manager(ChildProcess::OwnProgramDirectory());
    return manager;
}

ExtenderPluginManager::ExtenderPluginManager(const std::string& libraryFolder, LibraryLoader* loader)
    : libraryFolder_(libraryFolder), loader_(loader ? *loader : LibraryLoader::System()) {}

ExtenderPluginManager::~ExtenderPluginManager() {
    for (Plugin* plugin : loaded_) delete plugin;
}

bool ExtenderPluginManager::RegisterPlugin(const std::string& name, const std::string& libraryName) {
    if (name.empty() || libraryName.empty() || registry_.count(name) > 0) return false;
    registry_.emplace(name, libraryName);
    Logger::Instance().Log(LogLevelLog, "Registered extender plugin '%s' (%s)", name.c_str(), libraryName.c_str());
    return true;
}

Plugin* ExtenderPluginManager::LoadPlugin(const std::string& name) {
    if (name.empty()) return nullptr;
    const auto entry = registry_.find(name);
    if (entry == registry_.end()) {
        Logger::Instance().Log(LogLevelError, "Cannot find extender plugin by the name of '%s'", name.c_str());
        return nullptr;
    }
    // Without a folder there is no absolute path, and the loader refuses
    // anything else.
    const std::string path = libraryFolder_.empty() ? entry->second : libraryFolder_ + "/" + entry->second;
    // Each call makes a new object, even for a name that is already loaded.
    auto* plugin = new ExtenderPlugin_Linux(name, entry->second, path, loader_);
    if (!plugin->Load()) {
        delete plugin;
        return nullptr;
    }
    loaded_.push_back(plugin);
    Logger::Instance().Log(LogLevelLog, "Successfully loaded plugin '%s'", name.c_str());
    return plugin;
}

void ExtenderPluginManager::UnloadPlugin(Plugin* plugin) {
    const auto found = std::find(loaded_.begin(), loaded_.end(), plugin);
    if (plugin == nullptr || found == loaded_.end()) return;
    // The pointer was matched by address alone, so one not in the list is never dereferenced. It
    // leaves the list before the delete, so the list holds no dangling entry.
    loaded_.erase(found);
    plugin->Unload();
    delete plugin;
}

}  // namespace ZORVA
