// The software Direct3D device on one core: a 1280x720 frame as the
// Direct3D 9 front-end draws it (clear, a 1920x1080 video frame scaled into
// the window with bilinear filtering, the vignette multiplied over it, a
// translucent UI rectangle, present into the window's buffer), and the
// upload of one 1920x1080 frame into the dynamic frame texture; and the same
// frame as the Direct3D 10 and 11 renderers draw it (the video and vignette
// in one draw through the programmable stage, a UI rectangle by the kit
// renderer, present into a headless window). Goals: at most 33 ms a frame,
// at most 3 ms an upload.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/UserData.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/render/dx1x/MovieSurface2D_DX1x.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"
#include "frontend/render/swd3d/Device.h"
#include "frontend/window/HeadlessWindow.h"
#include "support/FrontEndTest.h"

namespace {

using namespace ZORVA::swd3d;

// Mirrors the vertex format set in BM_Frame: four position floats, a 32-bit colour and one texture
// coordinate pair, 28 bytes in all. The field order must stay in step with that format, and
// sizeof(Vertex) is the stride given to the draws.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Two triangles for a triangle list, both clockwise on screen, sharing the diagonal from top right
// to bottom left. Positions are already in window pixels (rhw 1, so no perspective), and the
// texture spans the rectangle once.
std::array<Vertex, 6> Quad(float x, float y, float w, float h, uint32_t diffuse = 0xFFFFFFFFu) {
    return {{{x, y, 0, 1, diffuse, 0, 0},
             {x + w, y, 0, 1, diffuse, 1, 0},
             {x, y + h, 0, 1, diffuse, 0, 1},
             {x + w, y, 0, 1, diffuse, 1, 0},
             {x + w, y + h, 0, 1, diffuse, 1, 1},
             {x, y + h, 0, 1, diffuse, 0, 1}}};
}

std::unique_ptr<Device> MakeDevice() {
    PresentParameters parameters;
    parameters.backBufferWidth = 1280;
    parameters.backBufferHeight = 720;
    // BM_Frame clears depth and stencil along with the colour, so the device needs a depth-stencil
    // buffer.
    parameters.enableAutoDepthStencil = true;
    std::unique_ptr<Device> device;
    // Direct3D 9 puts pixel centres on whole coordinates, where Direct3D 10 and 11 put them at one
    // half.
    Device::Create(DeviceKind::Software, parameters, PixelCentre::Integer, device);
    return device;
}

// Fills a texture with a repeatable pattern that varies from pixel to pixel. The product wraps
// modulo 2^32, the low 24 bits become the colour and alpha is forced opaque: seed 40503 at x = 1,
// y = 1 gives 40503 + 7919 = 48422, stored as 0xFF00BD26.
std::shared_ptr<Texture> FilledTexture(Device& device, int width, int height, uint32_t seed) {
    std::shared_ptr<Texture> texture;
    device.CreateTexture(width, height, 1, usage::kDynamic, Format::A8R8G8B8, Pool::Default, texture);
    LockedRect locked;
    texture->LockRect(0, locked, nullptr, lock::kDiscard);
    for (int y = 0; y < height; ++y) {
        // The pitch is in bytes and may exceed width * 4, so the row is found on a byte pointer
        // before the cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | ((x * seed + y * 7919u) & 0xFFFFFFu);
    }
    texture->UnlockRect(0);
    return texture;
}

// The frame upload of the Direct3D 9 video surface: whole rows when the
// pitch is wider than a row, else one block.
void Upload(Texture& texture, const std::vector<uint8_t>& frame, int width, int height) {
    LockedRect locked;
    // A failed lock leaves nothing to copy into and nothing to unlock.
    if (texture.LockRect(0, locked, nullptr, lock::kDiscard) != kOk) return;
    const size_t row = static_cast<size_t>(width) * 4;
    auto* bits = static_cast<uint8_t*>(locked.bits);
    // A 1920 pixel row takes 7,680 bytes. With a wider pitch each row is placed at its own offset
    // and the padding is left alone; one block would shift every row after the first.
    if (static_cast<size_t>(locked.pitch) > row) {
        for (int y = 0; y < height; ++y) std::memcpy(bits + static_cast<size_t>(y) * locked.pitch, &frame[y * row], row);
    } else {
        // With a pitch of 7,680 this copies 1080 * 7,680 = 8,294,400 bytes, exactly the size of
        // the frame.
        std::memcpy(bits, frame.data(), static_cast<size_t>(height) * locked.pitch);
    }
    texture.UnlockRect(0);
}

void BM_Frame(benchmark::State& state) {
    auto device = MakeDevice();
    auto video = FilledTexture(*device, 1920, 1080, 2654435761u);
    auto vignette = FilledTexture(*device, 1280, 720, 40503u);
    std::vector<uint8_t> window(1280 * 720 * 4);
    // Stands in for the window: rows are packed without padding, whatever the device's pitch. The
    // buffer holds 1280x720 pixels, so the back buffer must not be larger.
    device->SetPresentTarget([&](const uint8_t* rows, int width, int height, int pitch, Format) {
        for (int y = 0; y < height; ++y) std::memcpy(&window[y * width * 4], rows + y * pitch, width * 4);
    });
    // The video's 1920 texels fall on 1280 pixels, 1.5 texels a step, so the linear filter has
    // real work; the vignette maps one to one.
    const auto full = Quad(0, 0, 1280, 720);
    const auto panel = Quad(100, 500, 600, 120, 0xA0203040u);
    device->SetFvf(fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1);
    device->SetSamplerState(0, SamplerStateType::MagFilter, static_cast<uint32_t>(TextureFilter::Linear));
    device->SetSamplerState(0, SamplerStateType::MinFilter, static_cast<uint32_t>(TextureFilter::Linear));
    // The colour is the first argument alone, so the vertex colour does not tint the textures.
    device->SetTextureStageState(0, TextureStageStateType::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
    for (auto _ : state) {
        device->Clear(0, nullptr, clear::kTarget | clear::kZBuffer | clear::kStencil, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(RenderStateType::AlphaBlendEnable, 1);
        // One and Zero make the result the source itself: the video replaces the cleared colour
        // although blending is on.
        device->SetRenderState(RenderStateType::SrcBlend, static_cast<uint32_t>(Blend::One));
        device->SetRenderState(RenderStateType::DestBlend, static_cast<uint32_t>(Blend::Zero));
        device->SetTexture(0, video);
        device->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, full.data(), sizeof(Vertex));
        // Zero and SrcColor multiply what is there by the vignette: a channel of 200 under a
        // vignette value of 128 becomes about 200 * 128 / 255 = 100.
        device->SetRenderState(RenderStateType::SrcBlend, static_cast<uint32_t>(Blend::Zero));
        device->SetRenderState(RenderStateType::DestBlend, static_cast<uint32_t>(Blend::SrcColor));
        device->SetTexture(0, vignette);
        device->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, full.data(), sizeof(Vertex));
        // Ordinary translucency. The panel's alpha 0xA0 is 160 / 255, about 63%, so its blue of 64
        // over a channel of 200 gives about 115.
        device->SetRenderState(RenderStateType::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
        device->SetRenderState(RenderStateType::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
        device->SetTexture(0, nullptr);
        // With no texture bound, colour and alpha must both come from the vertices; the blend
        // reads that alpha.
        device->SetTextureStageState(0, TextureStageStateType::ColorArg1, static_cast<uint32_t>(TextureArg::Diffuse));
        device->SetTextureStageState(0, TextureStageStateType::AlphaArg1, static_cast<uint32_t>(TextureArg::Diffuse));
        device->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, panel.data(), sizeof(Vertex));
        // Put back for the next iteration, whose video and vignette draws would otherwise take the
        // white vertex colour instead of their textures.
        device->SetTextureStageState(0, TextureStageStateType::ColorArg1, static_cast<uint32_t>(TextureArg::Texture));
        device->SetTextureStageState(0, TextureStageStateType::AlphaArg1, static_cast<uint32_t>(TextureArg::Texture));
        device->SetRenderState(RenderStateType::AlphaBlendEnable, 0);
        device->EndScene();
        // Presenting hands the rows to the target set above, so the copy into the window buffer is
        // part of the measured frame.
        device->Present();
        benchmark::DoNotOptimize(window.data());
    }
    state.counters["goal_ms"] = 33;
}
// CPU time is taken for the whole process, so work done on any helper thread would count too.
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

void BM_UploadFrame(benchmark::State& state) {
    auto device = MakeDevice();
    std::shared_ptr<Texture> texture;
    device->CreateTexture(1920, 1080, 1, usage::kDynamic, Format::A8R8G8B8, Pool::Default, texture);
    std::vector<uint8_t> frame(1920 * 1080 * 4, 0x5A);
    for (auto _ : state) {
        Upload(*texture, frame, 1920, 1080);
        // Makes the compiler treat the written texture memory as observed, so the copies cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.counters["goal_ms"] = 3;
}
BENCHMARK(BM_UploadFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);

// The UI: one translucent panel drawn by the kit renderer.
class PanelUI : public ZORVA::test::RecordingUI {
public:
    void GetViewportSize(int* width, int* height) override {
        *width = 1280;
        *height = 720;
    }
    // Draws the same rectangle and colour as the panel in BM_Frame, which keeps the two frames
    // comparable. Does nothing until BM_FrameDx1x has set the kit renderer.
    void Render(uint64_t, uint64_t) override {
        if (!kit) return;
        kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0);
        kit->DrawRect(100, 500, 600, 120, 0xA0203040u);
        kit->EndDisplay();
    }
    std::shared_ptr<ZORVA::KitRenderer> kit;
};

// Reports itself as running and ignores quit requests and keys, so no window event can end a run.
class QuietHost : public ZORVA::WindowHost {
public:
    bool IsRunning() override { return true; }
    void Quit() override {}
    void OnKey(int, unsigned, bool, unsigned) override {}
};

// One body for both APIs. Set-up and the single frame upload come before the loop, so only drawing
// and presenting are measured; teardown runs in reverse order of set-up.
template <typename Api>
void BM_FrameDx1x(benchmark::State& state) {
    using namespace ZORVA;
    ApplicationConfig config;
    config.FullScreen = false;
    config.InitialWidth = 1280;
    config.Vignette = ZORVA_BINARY_DIR "/data/frontend/vignette.png";
    test::TestContext context;
    context.config = &config;
    PanelUI ui;
    context.ui = &ui;
    QuietHost host;
    Renderer_DX1x<Api> renderer;
    renderer.SetWindowHost(&host);
    // Supplies a headless window in place of a real one, wired to its host and renderer before it
    // is returned.
    renderer.SetWindowFactory([](Renderer& r, WindowHost* h) -> WindowInterface* {
        auto* window = new HeadlessWindow();
        window->SetHost(h);
        window->SetRenderer(&r);
        return window;
    });
    if (!renderer.Init(config)) {
        state.SkipWithError("no renderer");
        return;
    }
    ScaleformRenderer_DX1x<Api> adapter(renderer);
    SimpleDataHolder<KitRenderConfig> holder;
    adapter.Init(&holder);
    // The kit renderer is available from the holder once the adapter's Init has filled it.
    ui.kit = holder.Get().renderer;
    MovieSurface2D_DX1x<Api> surface(renderer);
    surface.Create(1920, 1080);
    surface.SetVignette(true);
    std::vector<uint8_t> frame(1920 * 1080 * 4);
    // Keeps bits 24 to 31 of the product, so neighbouring bytes differ: i = 1 gives 0x9E, i = 2
    // gives 0x3C.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    surface.UploadFrame(frame.data(), frame.size());
    renderer.AddRenderObject(&surface);
    for (auto _ : state) {
        renderer.BeginFrame();
        renderer.Render(0, 16);
        renderer.EndFrame();
    }
    // The renderer was given the address of a local surface, so it is taken off the list before
    // the surface is destroyed.
    renderer.RemoveRenderObject(&surface);
    surface.Destroy();
    adapter.Shutdown();
    // Drops the UI's share of the kit renderer before the renderer itself shuts down.
    ui.kit.reset();
    renderer.Shutdown();
    state.counters["goal_ms"] = 33;
}
BENCHMARK_TEMPLATE(BM_FrameDx1x, ZORVA::Dx10Api)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_FrameDx1x, ZORVA::Dx11Api)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
