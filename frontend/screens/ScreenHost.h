#pragma once
// What the screens ask of the front-end's main object beyond FrontEndContext
// (configuration, UI, service API): the second start stage, the current
// profile, the system settings and the background video. The main object
// installs itself; screens reach it through Instance().
#include "frontend/bridge/Events.h"

namespace ZORVA {

struct UserProfile;

class ScreenHost {
public:
    virtual ~ScreenHost() = default;

    // The second start stage, once the UI is up and the server was sought.
    virtual bool InitStage2() = 0;
    virtual void SetCurrentProfile(const UserProfile& profile) = 0;
    // With `refresh` the values are read from the configuration first.
    virtual SystemSettings GetSystemSettings(bool refresh) = 0;
    // With `save` the values are written to the configuration file.
    virtual void SetSystemSettings(const SystemSettings& settings, bool save) = 0;
    virtual void ShowBGVideo(bool show) = 0;

    // The process's main object; null until one is installed.
    static ScreenHost* Instance();
    static void SetInstance(ScreenHost* host);
};

}  // namespace ZORVA
