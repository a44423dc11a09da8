/*
 * Opens one library through the loader it was given, binds its three exports and forwards calls to
 * them. The handle and the three function pointers are set together by a successful load and
 * cleared together afterwards, so a bound pointer implies an open library. Load has to succeed
 * before the forwarding calls have any effect.
 */
#include "launcher/ExtenderPlugin_Linux.h"

#include "Logger.h"
#include "launcher/LibraryLoader.h"

namespace ZORVA {

namespace {

// The cast is unchecked: `Function` must match the signature the library really exports under
// `name`. A missing symbol comes back as null.
template <typename Function>
Function Bind(LibraryLoader& loader, void* library, const char* name) {
    return reinterpret_cast<Function>(loader.Symbol(library, name));
}

}  // namespace

ExtenderPlugin_Linux::ExtenderPlugin_Linux(const std::string& name, const std::string& libraryName,
                                           const std::string& libraryPath, LibraryLoader& loader)
    : ExtenderPlugin(name, libraryName), libraryPath_(libraryPath), loader_(loader) {}

bool ExtenderPlugin_Linux::Load() {
    Logger& logger = Logger::Instance();
    std::string error;
    library_ = loader_.Open(libraryPath_, error);
    if (library_ == nullptr) {
        logger.Log(LogLevelError, "Unable to load plugin '%s' (%s)", GetName().c_str(), GetLibraryName().c_str());
        logger.Log(LogLevelError, "Loader: %s: %s", libraryPath_.c_str(), error.c_str());
        return false;
    }
    init_ = Bind<ExtenderInitFunction>(loader_, library_, kExtenderInitName);
    run_ = Bind<ExtenderRunFunction>(loader_, library_, kExtenderRunName);
    shutdown_ = Bind<ExtenderShutdownFunction>(loader_, library_, kExtenderShutdownName);
    // All three are needed; a library with two of them is closed again and refused.
    if (init_ && run_ && shutdown_) return true;

    logger.Log(LogLevelError, "Unable to load the required functions from the plugin '%s' (%s)", GetName().c_str(),
               GetLibraryName().c_str());
    logger.Log(LogLevelError, "Loader: %s", libraryPath_.c_str());
    // A library that is no front-end is not kept in the process.
    if (!loader_.Close(library_, error)) logger.Log(LogLevelError, "Unable to unload plugin '%s'", GetName().c_str());
    // Clears the pointers into the closed library, so a later Run or Shutdown does nothing instead
    // of jumping into unmapped code.
    Forget();
    return false;
}

void ExtenderPlugin_Linux::Unload() {
    std::string error;
    // The handle is dropped even when closing fails, so the close is not tried again with it.
    if (!loader_.Close(library_, error)) {
        Logger::Instance().Log(LogLevelError, "Unable to unload plugin '%s'", GetName().c_str());
        Logger::Instance().Log(LogLevelError, "Loader: %s", error.c_str());
    }
    Forget();
}

bool ExtenderPlugin_Linux::Init(void* instance, const char* launchPath, const char* osDescription, bool hosted) {
    // False means either that nothing is bound or that the library's own start refused; the caller
    // cannot tell which.
    return init_ != nullptr && init_(instance, launchPath, osDescription, hosted);
}

void ExtenderPlugin_Linux::Run() {
    if (run_ != nullptr) run_();
}

void ExtenderPlugin_Linux::Shutdown() {
    if (shutdown_ != nullptr) shutdown_();
}

void ExtenderPlugin_Linux::Forget() {
    library_ = nullptr;
    init_ = nullptr;
    run_ = nullptr;
    shutdown_ = nullptr;
}

}  // namespace ZORVA
