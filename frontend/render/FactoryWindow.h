#pragma once
// The window of a renderer that draws into memory: made by the factory its
// library installed, and kept only once it has been created.
#include "frontend/common/WindowInterface.h"

namespace ZORVA {

class ApplicationConfig;

template <typename Factory, typename OwnerRenderer>
WindowInterface* CreateFactoryWindow(const Factory& factory, OwnerRenderer& owner, WindowHost* host,
                                     ApplicationConfig& config) {
    if (!factory) return nullptr;
    WindowInterface* window = factory(owner, host);
    if (window != nullptr && !window->Create(config)) {
        delete window;
        window = nullptr;
    }
    return window;
}

}  // namespace ZORVA
