#pragma once
// A front-end library as a plug-in: its three exports behind Init, Run and
// Shutdown.
#include <string>

#include "launcher/PluginManager.h"

namespace ZORVA {

class ExtenderPlugin : public Plugin {
public:
    ExtenderPlugin(const std::string& name, const std::string& libraryName)
        : name_(name), libraryName_(libraryName) {}

    const std::string& GetName() const override { return name_; }
    const std::string& GetLibraryName() const override { return libraryName_; }

    // ExtenderInit's answer; the strings are borrowed for the call.
    virtual bool Init(void* instance, const char* launchPath, const char* osDescription, bool hosted) = 0;
    virtual void Run() = 0;
    virtual void Shutdown() = 0;

private:
    std::string name_;
    std::string libraryName_;
};

}  // namespace ZORVA
