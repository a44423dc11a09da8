#pragma once
// The registry of front-end libraries by renderer name and the plug-ins
// loaded from it. Libraries are looked for only in one folder, by absolute
// path: for the process-wide manager, the folder of the running program.
#include <list>
#include <map>
#include <string>

#include "launcher/PluginManager.h"

namespace ZORVA {

class LibraryLoader;

class ExtenderPluginManager : public PluginManager {
public:
    // The process-wide manager, over the folder of the running program.
    static ExtenderPluginManager& Instance();

    // `libraryFolder` holds the libraries ("" finds none); `loader` (not
    // owned) defaults to the system's.
    explicit ExtenderPluginManager(const std::string& libraryFolder, LibraryLoader* loader = nullptr);
    // Plug-ins still loaded are deleted but their libraries stay loaded.
    ~ExtenderPluginManager() override;
    ExtenderPluginManager(const ExtenderPluginManager&) = delete;
    ExtenderPluginManager& operator=(const ExtenderPluginManager&) = delete;

    // False when a name or file is empty or the name is taken; the file is a
    // plain file name inside the library folder.
    bool RegisterPlugin(const std::string& name, const std::string& libraryName) override;
    // An ExtenderPlugin on success.
    Plugin* LoadPlugin(const std::string& name) override;
    // Unloads and deletes a plug-in this manager loaded; anything else is
    // left alone.
    void UnloadPlugin(Plugin* plugin) override;

    const std::list<Plugin*>& LoadedPlugins() const { return loaded_; }
    const std::string& LibraryFolder() const { return libraryFolder_; }

private:
    std::string libraryFolder_;
    LibraryLoader& loader_;
    std::map<std::string, std::string> registry_;
    std::list<Plugin*> loaded_;
};

}  // namespace ZORVA
