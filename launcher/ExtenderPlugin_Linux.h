#pragma once
// A front-end library loaded by absolute path (the folder the manager was
// given, normally the launcher's own) with its three exports bound.
#include <string>

#include "frontend/common/ExtenderExports.h"
#include "launcher/ExtenderPlugin.h"

namespace ZORVA {

class LibraryLoader;

class ExtenderPlugin_Linux : public ExtenderPlugin {
public:
    // `libraryPath` is the absolute path of `libraryName`.
    ExtenderPlugin_Linux(const std::string& name, const std::string& libraryName, const std::string& libraryPath,
                         LibraryLoader& loader);
    // The library stays loaded: only Unload releases it.
    ~ExtenderPlugin_Linux() override = default;

    bool Load() override;
    void Unload() override;
    bool Init(void* instance, const char* launchPath, const char* osDescription, bool hosted) override;
    void Run() override;
    void Shutdown() override;

    const std::string& GetLibraryPath() const { return libraryPath_; }

private:
    void Forget();

    std::string libraryPath_;
    LibraryLoader& loader_;
    void* library_ = nullptr;
    ExtenderInitFunction init_ = nullptr;
    ExtenderRunFunction run_ = nullptr;
    ExtenderShutdownFunction shutdown_ = nullptr;
};

}  // namespace ZORVA
