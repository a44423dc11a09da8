/*
 * Builds a new device's starting state: member initialisers supply most values, and only the depth
 * test, first stage and viewport size are set here.
 */
#include "frontend/render/swd3d/DeviceState.h"

namespace ZORVA {
namespace swd3d {

DeviceState DeviceState::Defaults(uint32_t width, uint32_t height, bool depthBuffer) {
    DeviceState state;
    state.render.zEnable = depthBuffer;
    state.stages[0].colorOp = TextureOp::Modulate;
    state.stages[0].alphaOp = TextureOp::SelectArg1;
    state.viewport.width = width;
    state.viewport.height = height;
    return state;
}

}  // namespace swd3d
}  // namespace ZORVA
