#pragma once
// The renderer backend a front-end library is built with. Every library
// (libZExtenderLib_<renderer>.so) links the same front-end sources and
// exactly one definition of this function, from its backend's folder.
namespace ZORVA {

class Renderer;
class UIRenderer;

struct RendererBackend {
    Renderer* renderer = nullptr;      // lives as long as the library
    UIRenderer* uiRenderer = nullptr;  // lives as long as the library
};

RendererBackend GetRendererBackend();

}  // namespace ZORVA
