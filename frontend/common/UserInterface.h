#pragma once
// The program's interface to a user interface (the UI host implements it).
#include <cstdint>
#include <string>

#include "frontend/common/IDHolder.h"

namespace ZORVA {

class EventHandler;
class UserData;
class UIScriptInterface;
class MediaPlayerUI;
class MetadataManager;

class UserInterface : public IDHolder {
public:
    ~UserInterface() override = default;
    virtual bool Init(EventHandler* handler, const std::string& uiFile) = 0;
    virtual void Shutdown() = 0;
    virtual void Start() = 0;
    virtual void OnResize(int width, int height) = 0;
    virtual void SetViewport(int width, int height) = 0;
    // The UI never reports an input event as consumed.
    virtual bool HandleEvent(UserData* event) = 0;
    virtual void Render(uint64_t now, uint64_t delta) = 0;
    virtual UIScriptInterface* GetScriptInterface() = 0;
    virtual bool IsInitialized() = 0;
    virtual void GetViewportSize(int* width, int* height) = 0;
    virtual MediaPlayerUI* CreateMediaPlayerUI() = 0;
    virtual MetadataManager* CreateMetadataManager() = 0;
};

}  // namespace ZORVA
