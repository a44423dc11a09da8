#pragma once
// The launcher's plug-in layer: a registry of plug-in names and library
// files, and plug-in objects that load a library and bind what it exports.
#include <string>

namespace ZORVA {

class Plugin {
public:
    virtual ~Plugin() = default;
    // Loads the library and binds its entry points; false (logged) when
    // either fails, with nothing left loaded.
    virtual bool Load() = 0;
    // Releases the library; a failure is logged, the plug-in counts as
    // unloaded either way.
    virtual void Unload() = 0;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetLibraryName() const = 0;
};

class PluginManager {
public:
    virtual ~PluginManager() = default;
    virtual bool RegisterPlugin(const std::string& name, const std::string& libraryName) = 0;
    // A loaded plug-in owned by the manager until UnloadPlugin; null on failure.
    virtual Plugin* LoadPlugin(const std::string& name) = 0;
    virtual void UnloadPlugin(Plugin* plugin) = 0;
};

}  // namespace ZORVA
