#pragma once
// The front-end application behind the library's exports: configuration,
// log, the media server beside it, and the frame loop.
#include <string>

namespace ZORVA {

class LogStream;

class Application {
public:
    virtual ~Application() = default;
    // `instance` is the host program's handle (unused on this platform); the
    // strings are borrowed for the call.
    virtual bool Init(void* instance, const std::string* launchPath, const std::string* osDescription,
                      bool hosted) = 0;
    virtual void Run() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsMainProgram() = 0;
    virtual std::string GetLaunchPath() = 0;
    virtual void EnableScreensaver(bool enable) = 0;
    virtual LogStream& GetLogStream() = 0;
    // True once the media server this application started has ended without
    // another one running: `reason` then says how it ended and what it wrote
    // to its error output. No further start is tried until RetryServerStart.
    virtual bool ServerStartFailed(std::string& /*reason*/) { return false; }
    virtual void RetryServerStart() {}
};

}  // namespace ZORVA
