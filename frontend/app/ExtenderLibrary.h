#pragma once
// What the front-end library's three exports do: installs the renderer
// backend, the main object and the UI bridge's parts, prepares the library's
// log queue and the HTTP library, and runs the application. The exports call
// the library's object; tests make their own over their own application and
// main object.
#include <memory>

namespace ZORVA {

class InstanceLock;
class WinApplication;
class ZORVAExtender;

class ExtenderLibrary {
public:
    static ExtenderLibrary& Instance();

    ExtenderLibrary(WinApplication& application, ZORVAExtender& extender);
    ~ExtenderLibrary();
    ExtenderLibrary(const ExtenderLibrary&) = delete;
    ExtenderLibrary& operator=(const ExtenderLibrary&) = delete;

    // UTF-8 texts, null read as empty; `instance` is unused here. False when
    // the front-end cannot run (also for every call after the first).
    bool Init(void* instance, const char* launchPath, const char* osDescription, bool hosted);
    // Returns when the frame loop ends; at once after a failed Init.
    void Run();
    // Stops everything Init started; the HTTP library is cleaned up last,
    // when no thread can use it any more.
    void Shutdown();

private:
    WinApplication& application_;
    ZORVAExtender& extender_;
    bool initCalled_ = false;
    bool httpLibraryStarted_ = false;
    // Held while the library runs: only its holder writes to the library's
    // log queue, so a queue found at start was left by a process that died.
    std::unique_ptr<InstanceLock> logLock_;
};

// Called once when the library is loaded (the event type ids).
void OnExtenderLibraryLoad();

}  // namespace ZORVA
