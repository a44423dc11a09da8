#pragma once
// The base classes of the media manager's plug-ins. A plug-in has a name, a
// location and (when it belongs to the media manager) a priority that orders
// the manager's registry; the manager starts plug-ins from the highest
// priority down after its own initialisation and stops them at shutdown.
#include <string>

namespace ZORVA {

class MediaManager;

class Plugin {
public:
    virtual ~Plugin() = default;

    // True when the plug-in runs.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual const std::string& GetName() = 0;
    virtual const std::string& GetLocation() = 0;
};

// A plug-in built into the media manager. It keeps a pointer to the manager,
// which it does not own: the manager outlives its plug-ins.
class MediaManagerPlugin : public Plugin {
public:
    MediaManagerPlugin() = default;
    explicit MediaManagerPlugin(MediaManager* manager) : manager(manager) {}

    bool Start() override;
    void Stop() override;
    const std::string& GetName() override;
    // "__buildin__" for every built-in plug-in.
    const std::string& GetLocation() override;
    // The key under which the manager keeps the plug-in; higher starts first.
    virtual int GetPriority();

    // The manager calls this when it registers the plug-in.
    void SetMediaManager(MediaManager* newManager) { manager = newManager; }
    MediaManager* GetMediaManager() const { return manager; }

protected:
    MediaManager* manager = nullptr;
};

}  // namespace ZORVA
