#pragma once
// Helpers of the front-end tests (header only: only front-end test programs
// link the front-end libraries). Windows are SDL's offscreen windows with a
// real llvmpipe OpenGL context; the main object is a test context that
// counts what the loop asks of it.
#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/ConsoleStream.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserData.h"
#include "frontend/common/UserInterface.h"
#include "frontend/kit/KitEvent.h"

namespace ZORVA {
namespace test {

// SDL unloads the OpenGL libraries when its video system stops, and libglvnd
// then unloads Mesa's vendor libraries. What those keep for the life of the
// process (glapi's copies of the dispatch names, the EGL display) is then
// referenced by nothing, and LeakSanitizer reports it at exit with stacks
// that end in modules no longer there, which no suppression can name. Under
// the sanitizer the vendor libraries are loaded once and never unloaded, as a
// process that keeps its window does: their memory stays reachable from them.
inline void KeepGlDriversLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool kept = [] {
        for (const char* name : {"libEGL_mesa.so.0", "libGLX_mesa.so.0"}) {
            // The handle stays open on purpose: a library kept is never closed.
            dlopen(name, RTLD_NOW | RTLD_NODELETE);
        }
        return true;
    }();
    (void)kept;
#endif
}

// Offscreen video with llvmpipe on two threads unless the caller chose.
inline void UseOffscreenVideo() {
    KeepGlDriversLoaded();
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
}

class RecordingScript : public UIScriptInterface {
public:
    bool SetFullScreenBtnVisible() override {
        calls.push_back("SetFullScreenBtnVisible");
        return true;
    }
    bool SetRestoreScreenBtnVisible() override {
        calls.push_back("SetRestoreScreenBtnVisible");
        return true;
    }
    std::vector<std::string> calls;
};

// A UI host that records the input events and resizes it is given.
class RecordingUI : public UserInterface {
public:
    bool Init(EventHandler*, const std::string&) override { return true; }
    void Shutdown() override {}
    void Start() override {}
    void OnResize(int width, int height) override { resizes.push_back({width, height}); }
    void SetViewport(int, int) override {}
    bool HandleEvent(UserData* data) override {
        if (auto* holder = dynamic_cast<SimpleRefDataHolder<KitEvent>*>(data)) events.push_back(holder->Get());
        return false;
    }
    void Render(uint64_t, uint64_t) override { ++renders; }
    void Advance(uint64_t, uint64_t) override { ++advances; }
    // Changing every frame unless a test says it stands still; `changeOnce`
    // is one change.
    bool NeedsRender(uint64_t) override {
        const bool changed = changing || changeOnce;
        changeOnce = false;
        return changed;
    }
    UIScriptInterface* GetScriptInterface() override { return &script; }
    bool IsInitialized() override { return initialized; }
    void GetViewportSize(int* width, int* height) override { *width = *height = 0; }
    MediaPlayerUI* CreateMediaPlayerUI() override { return nullptr; }
    MetadataManager* CreateMetadataManager() override { return nullptr; }

    bool initialized = true;
    bool changing = true;
    bool changeOnce = false;
    int renders = 0;
    int advances = 0;
    std::vector<KitEvent> events;
    std::vector<std::pair<int, int>> resizes;
    RecordingScript script;
};

// The main object of a test: installs itself and counts the loop's calls.
class TestContext : public FrontEndContext {
public:
    TestContext() { FrontEndContext::SetInstance(this); }
    ~TestContext() override { FrontEndContext::SetInstance(nullptr); }

    bool Init(ApplicationConfig& c) override {
        config = &c;
        ++inits;
        return initResult;
    }
    bool Update(uint64_t now, uint64_t delta) override {
        ++updates;
        if (onUpdate) onUpdate(now, delta);
        return true;
    }
    void Shutdown() override { ++shutdowns; }
    ApplicationConfig& GetConfig() override { return *config; }
    UserInterface* GetUI() override { return ui; }
    bool OnKeyUp(int key) override {
        keyUps.push_back(key);
        return boundKeys.count(key) > 0;
    }
    void OnWindowShown(bool shown) override { windowShown.push_back(shown); }

    bool initResult = true;
    int inits = 0;
    int updates = 0;
    int shutdowns = 0;
    ApplicationConfig* config = nullptr;
    UserInterface* ui = nullptr;
    std::set<int> boundKeys;
    std::vector<int> keyUps;
    std::vector<bool> windowShown;  // what the loop told of the window, in order
    std::function<void(uint64_t, uint64_t)> onUpdate;
};

// A debug console stand-in: the lines the console stream hands it.
class RecordingConsole : public ConsoleOutput {
public:
    void WriteLine(const char* line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    int Count(const std::string& needle) {
        int n = 0;
        for (const std::string& line : Lines()) n += line.find(needle) != std::string::npos;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace test
}  // namespace ZORVA
