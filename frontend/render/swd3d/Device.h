#pragma once
// The software Direct3D device: resources in memory, the state the
// fixed-function pipeline reads, triangle-list drawing of pre-transformed
// vertices, clear, present, state blocks and the lost-device model. It is
// the one implementation behind the Direct3D 9, 10 and 11 front-ends; it
// draws into memory and hands finished frames to a present target.
//
// Every call checks its arguments and the device's state and answers
// kErrInvalidCall instead of touching anything it should not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/render/swd3d/DeviceState.h"
#include "frontend/render/swd3d/Rasterizer.h"
#include "frontend/render/swd3d/Surface.h"
#include "frontend/render/swd3d/Texture.h"
#include "frontend/render/swd3d/Types.h"
#include "frontend/render/swd3d/VertexBuffer.h"

namespace ZORVA {
namespace swd3d {

class Device;

// A saved copy of the whole device state (Capture) that can be put back
// (Apply). Lives in the default pool.
class StateBlock : public Resource {
public:
    explicit StateBlock(std::shared_ptr<Device*> device);
    // Both answer kErrInvalidCall once the device is gone.
    Result Capture();
    Result Apply();

private:
    std::shared_ptr<Device*> device_;  // null inside when the device is gone
    DeviceState state_;
};

enum class DeviceKind {
    Software,  // draws
    Null,      // accepts every call and draws nothing
};

struct PresentParameters {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    Format backBufferFormat = Format::A8R8G8B8;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::D24S8;
};

// Receives each presented frame: rows top first, `pitch` bytes apart, in the
// back buffer's format.
using PresentTarget = std::function<void(const uint8_t* rows, int width, int height, int pitch, Format format)>;

class Device {
public:
    // The back buffer is at least 1 x 1 and of a colour format; the depth
    // format, when asked for, D24S8.
    static Result Create(DeviceKind kind, const PresentParameters& parameters, PixelCentre centre,
                         std::unique_ptr<Device>& out);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceKind Kind() const { return kind_; }
    const PresentParameters& Parameters() const { return parameters_; }

    // Resources. Sizes at least 1; levels 0 makes a full chain.
    Result CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool,
                         std::shared_ptr<Texture>& out);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              std::shared_ptr<VertexBuffer>& out);
    Result CreateStateBlock(std::shared_ptr<StateBlock>& out);

    // State.
    Result SetRenderState(RenderStateType type, uint32_t value);
    Result GetRenderState(RenderStateType type, uint32_t& value) const;
    Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value);
    Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value);
    // A null texture unbinds the stage.
    Result SetTexture(uint32_t stage, std::shared_ptr<Texture> texture);
    Result SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride);
    Result SetFvf(uint32_t fvf);
    // The viewport must lie inside the back buffer; a zero width or height
    // is allowed and draws and clears nothing.
    Result SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const { return state_.viewport; }
    const DeviceState& State() const { return state_; }

    // Drawing. Clear acts on the viewport (and the rectangles, when given).
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    Result BeginScene();
    Result EndScene();
    // Triangle lists from the stream source and the vertex format.
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // The same from the caller's memory.
    Result DrawPrimitiveUp(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    // Already decoded vertices (the Direct3D 10 and 11 front-ends).
    Result DrawRasterTriangles(const RasterVertex* vertices, size_t triangleCount);
    // Hands the back buffer to the present target.
    Result Present();
    void SetPresentTarget(PresentTarget target) { presentTarget_ = std::move(target); }

    // Lost-device model. LoseDevice (a test, or the window's owner) loses
    // the device: the next TestCooperativeLevel answers kErrDeviceLost, later
    // ones kErrDeviceNotReset until Reset succeeds. Meanwhile drawing does
    // nothing and Present answers kErrDeviceLost.
    void LoseDevice();
    Result TestCooperativeLevel();
    // Refused while any resource of the default pool (textures, vertex
    // buffers, state blocks) is still held outside the device. On success
    // the back buffer and depth buffer are made anew and every state is back
    // at its default.
    Result Reset(const PresentParameters& parameters);
    // How many default-pool resources are still alive.
    size_t LiveDefaultPoolResources();

    Surface& BackBuffer() { return *backBuffer_; }
    Surface* DepthStencil() { return depthStencil_.get(); }
    bool SaveBackBufferPng(const std::string& path) const { return backBuffer_->SavePng(path); }

private:
    friend class StateBlock;
    Device(DeviceKind kind, const PresentParameters& parameters, PixelCentre centre);
    static Result CheckParameters(const PresentParameters& parameters);
    void MakeBuffers();
    void Track(const std::shared_ptr<Resource>& resource);
    Result DrawVertices(const uint8_t* data, uint32_t stride, uint32_t fvf, uint32_t primitiveCount);
    bool BoundResourceLocked() const;

    enum class Cooperation { Ok, Lost, NotReset };

    DeviceKind kind_;
    PresentParameters parameters_;
    PixelCentre centre_;
    std::unique_ptr<Surface> backBuffer_;
    std::unique_ptr<Surface> depthStencil_;
    DeviceState state_;
    bool inScene_ = false;
    Cooperation cooperation_ = Cooperation::Ok;
    PresentTarget presentTarget_;
    std::vector<std::weak_ptr<Resource>> defaultPool_;
    std::shared_ptr<Device*> self_;  // shared with state blocks
    std::vector<RasterVertex> scratch_;
};

}  // namespace swd3d
}  // namespace ZORVA
