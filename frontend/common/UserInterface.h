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
    // Draws the UI. Without an Advance in the same frame it also moves the
    // UI's time on by `delta` first.
    virtual void Render(uint64_t now, uint64_t delta) = 0;
    // Moves the UI's time on by `delta` ms (animations, timers) without
    // drawing; the frame loop does so every frame, and draws only when
    // NeedsRender says the picture changed.
    virtual void Advance(uint64_t /*now*/, uint64_t /*delta*/) {}
    // Whether the UI's picture changed since it was last drawn.
    virtual bool NeedsRender(uint64_t /*now*/) { return true; }
    virtual UIScriptInterface* GetScriptInterface() = 0;
    virtual bool IsInitialized() = 0;
    virtual void GetViewportSize(int* width, int* height) = 0;
    virtual MediaPlayerUI* CreateMediaPlayerUI() = 0;
    virtual MetadataManager* CreateMetadataManager() = 0;
};

}  // namespace ZORVA
