#pragma once
// The kit's process-wide start and stop, and the render configuration a
// backend's UI adapter hands the loader.
#include <memory>

namespace ZORVA {

class KitRenderer;

class KitSystem {
public:
    static void Start();
    static void Stop();
    static bool IsRunning();
    // How often Start has been called (tests).
    static int Starts();
};

struct KitRenderConfig {
    std::shared_ptr<KitRenderer> renderer;
    unsigned flags = 0;
};

}  // namespace ZORVA
