/*
 * Draws the current movie frame as one textured quad, letterboxed in the UI's part of the window,
 * through Direct3D 10 or 11 according to the Api argument. Create compiles the programs, fixes the
 * quad's corners and makes the frame texture, its view and the optional vignette. UploadFrame then
 * writes pixels into that texture, and Render draws whatever it holds through frameView_. Neither
 * has anything to work on until Create has succeeded, and Destroy releases what a complete or a
 * half-failed Create left in the members.
 */
#include "frontend/render/dx1x/MovieSurface2D_DX1x.h"

#include <cstring>

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ShaderPrograms_DX1x.h"

namespace ZORVA {

using dx1x::ReleaseAndClear;
using dx1x::FAILED;

namespace {

// One vertex is five 4-byte floats, 12 bytes of position and 8 of texture coordinates, so 20
// bytes; two triangles take 6 x 20 = 120. The input layout's offsets and the stride given in
// BindGeometry depend on this packing.
constexpr dx1x::UINT kQuadStride = 20;
constexpr dx1x::UINT kQuadBytes = 6 * kQuadStride;

}  // namespace

// The window is asked only when there is no UI host: a host that reports 0 x 0 gets no fallback.
// With neither host nor window both results are 0, so callers must test before dividing by them.
void UiViewportSize(WindowInterface* window, int& width, int& height) {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context != nullptr ? context->GetUI() : nullptr;
    if (ui != nullptr) {
        ui->GetViewportSize(&width, &height);
        return;
    }
    width = window != nullptr ? window->GetWidth() : 0;
    height = window != nullptr ? window->GetHeight() : 0;
}

// --- QuadProgram ----------------------------------------------------------------------

template <typename Api>
bool QuadProgram<Api>::BuildShaders(typename Api::Device* device) {
    // Stops at the first step that fails. Objects made by earlier steps stay in their members,
    // where Release finds them.
    Logger& logger = Logger::Instance();
    const std::string& source = ShaderSource_DX1x();
    dx1x::ID3DBlob* code = nullptr;
    if (!CompileShaderFromMemory(source, "VS", "vs_4_0", false, &code)) {
        logger.Log(LogLevelError, "Unable to compile vertex shader ('%s').", "VS");
        return false;
    }
    if (FAILED(Api::CreateVertexShader(device, code, &vertexShader))) {
        code->Release();
        logger.Log(LogLevelError, "Unable to create vertex shader");
        return false;
    }
    dx1x::D3D10_INPUT_ELEMENT_DESC layout[2];
    layout[0].SemanticName = "POSITION";
    layout[0].Format = dx1x::DXGI_FORMAT_R32G32B32_FLOAT;
    layout[0].AlignedByteOffset = 0;
    layout[1].SemanticName = "TEXCOORD";
    layout[1].Format = dx1x::DXGI_FORMAT_R32G32_FLOAT;
    layout[1].AlignedByteOffset = 12;
    // The layout is matched against the input signature inside the compiled vertex shader, so the
    // blob can be released only after this call, and the semantic names have to agree with the
    // shader's inputs.
    const dx1x::HRESULT made =
        device->CreateInputLayout(layout, 2, code->GetBufferPointer(), code->GetBufferSize(), &inputLayout);
    code->Release();
    if (FAILED(made)) {
        logger.Log(LogLevelError, "Unable to create input layout");
        return false;
    }
    // The pointer still refers to the vertex blob released above, so it is cleared before the
    // compiler is asked to fill it again.
    code = nullptr;
    if (!CompileShaderFromMemory(source, "PS", "ps_4_0", false, &code)) {
        logger.Log(LogLevelError, "Cannot compile pixel shader ('%s')", "PS");
        return false;
    }
    const dx1x::HRESULT pixel = Api::CreatePixelShader(device, code, &pixelShader);
    code->Release();
    if (FAILED(pixel)) {
        logger.Log(LogLevelError, "Cannot create pixel shader");
        return false;
    }
    return true;
}

template <typename Api>
bool QuadProgram<Api>::BuildQuad(typename Api::Device* device, const QuadEdges& e) {
    // Both triangles run clockwise on screen and share the diagonal from top left to bottom right.
    // Direct3D's default rasterizer state takes clockwise as front-facing, so the reverse order
    // would be culled. The second texture coordinate is 0 at the top edge, which puts the frame's
    // first row at the top.
    const float vertices[6][5] = {{e.left, e.top, 0, 0, 0},     {e.right, e.top, 0, 1, 0},
                                  {e.right, e.bottom, 0, 1, 1}, {e.left, e.top, 0, 0, 0},
                                  {e.right, e.bottom, 0, 1, 1}, {e.left, e.bottom, 0, 0, 1}};
    static_assert(sizeof vertices == kQuadBytes, "six vertices of five floats");
    dx1x::D3D10_BUFFER_DESC desc;
    desc.ByteWidth = kQuadBytes;
    desc.Usage = dx1x::D3D10_USAGE_DEFAULT;
    desc.BindFlags = dx1x::D3D10_BIND_VERTEX_BUFFER;
    dx1x::D3D10_SUBRESOURCE_DATA initial;
    initial.pSysMem = vertices;
    if (FAILED(device->CreateBuffer(&desc, &initial, &vertexBuffer))) {
        Logger::Instance().Log(LogLevelError, "Unable to create vertex buffer");
        return false;
    }
    return true;
}

template <typename Api>
bool QuadProgram<Api>::BuildSampler(typename Api::Device* device) {
    dx1x::D3D10_SAMPLER_DESC desc;
    // Clamping keeps linear filtering at the picture's border from mixing in pixels of the
    // opposite edge. The detail level is held at 0 because the frame texture has a single level.
    desc.Filter = dx1x::D3D10_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = dx1x::D3D10_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = 0;
    desc.ComparisonFunc = dx1x::D3D10_COMPARISON_NEVER;
    desc.MinLOD = 0;
    desc.MaxLOD = 0;
    if (FAILED(device->CreateSamplerState(&desc, &sampler))) {
        Logger::Instance().Log(LogLevelError, "Unable to create sampler state");
        return false;
    }
    return true;
}

template <typename Api>
void QuadProgram<Api>::BindGeometry(typename Api::Context* context) {
    // Sets the input stage only; shaders, textures and the sampler are left to the caller, which
    // must set them before it draws.
    context->IASetInputLayout(inputLayout);
    const dx1x::UINT stride = kQuadStride;
    const dx1x::UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetPrimitiveTopology(dx1x::D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

template <typename Api>
void QuadProgram<Api>::Release() {
    ReleaseAndClear(sampler);
    ReleaseAndClear(vertexBuffer);
    ReleaseAndClear(inputLayout);
    ReleaseAndClear(vertexShader);
    ReleaseAndClear(pixelShader);
}

// --- MovieSurface2D_DX1x -------------------------------------------------------------

template <typename Api>
bool MovieSurface2D_DX1x<Api>::Create(int videoWidth, int videoHeight) {
    Logger& logger = Logger::Instance();
    typename Api::Device* device = renderer_.GetDevice();
    WindowInterface* window = renderer_.GetWindow();
    // Sizes are checked before anything is stored: a width of -1 would otherwise turn into about
    // four billion when cast to UINT for the texture below.
    if (device == nullptr || window == nullptr || videoWidth <= 0 || videoHeight <= 0) return false;
    videoWidth_ = videoWidth;
    videoHeight_ = videoHeight;
    int vw = 0, vh = 0;
    UiViewportSize(window, vw, vh);
    // With an empty viewport there is no aspect ratio to work out, so sx_ and sy_ keep the values
    // they had.
    if (vw > 0 && vh > 0) {
        const auto scale = ComputeAspectScale(vw, vh, videoWidth, videoHeight);
        sx_ = scale.first;
        sy_ = scale.second;
    }
    if (Api::kLogsShaderCompile) logger.Log(LogLevelLog, "Trying to compile shaders:");
    if (!quad_.BuildShaders(device)) return false;
    // Built even while the vignette is off, because Render looks at vignette_ on each draw and
    // needs both pixel shaders ready.
    dx1x::ID3DBlob* code = nullptr;
    if (!CompileShaderFromMemory(ShaderSource_DX1x(), "MultiTexPS", "ps_4_0", false, &code)) {
        logger.Log(LogLevelError, "Cannot compile pixel shader ('%s')", "MultiTexPS");
        return false;
    }
    const dx1x::HRESULT made = Api::CreatePixelShader(device, code, &multiTexShader_);
    code->Release();
    if (FAILED(made)) {
        logger.Log(LogLevelError, "Cannot create MT pixel shader");
        return false;
    }

    // Centred on the UI viewport (the top left vw x vh of the window), at
    // the frame's aspect ratio. With a window wider than the UI the quad
    // stays inside the UI's columns.
    const int windowWidth = window->GetWidth();
    const int windowHeight = window->GetHeight();
    // f and g are the UI's shares of the window's height and width. Clip space is 2 units across,
    // so the UI's centre lies at x = -1 + g and y = 1 - f. For a 640 x 360 UI in a 1280 x 720
    // window both shares are 0.5 and the centre is (-0.5, 0.5); with all scales at 1 the quad
    // spans x from -1 to 0 and y from 0 to 1, the top left quarter.
    const float f = windowHeight > 0 ? static_cast<float>(vh) / windowHeight : 1.0f;
    const float g = windowWidth > 0 ? static_cast<float>(vw) / windowWidth : 1.0f;
    const float k = 1.0f - f;
    edges_.left = -1.0f + g - g * scale_ * sx_;
    edges_.right = -1.0f + g + g * scale_ * sx_;
    edges_.top = k + f * scale_ * sy_;
    edges_.bottom = k - f * scale_ * sy_;
    if (!quad_.BuildQuad(device, edges_)) return false;

    // Dynamic usage with CPU write access is what lets UploadFrame map the texture for each frame.
    // The format's four bytes per pixel are the factor 4 in its row size.
    dx1x::D3D10_TEXTURE2D_DESC desc;
    desc.Width = static_cast<dx1x::UINT>(videoWidth);
    desc.Height = static_cast<dx1x::UINT>(videoHeight);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = dx1x::DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = dx1x::D3D10_USAGE_DYNAMIC;
    desc.BindFlags = dx1x::D3D10_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = dx1x::D3D10_CPU_ACCESS_WRITE;
    desc.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &frameTexture_))) {
        logger.Log(LogLevelError, "Failed to create 2D texture");
        return false;
    }
    if (!quad_.BuildSampler(device)) return false;
    // A null description makes the view cover the whole texture in its own format.
    if (FAILED(device->CreateShaderResourceView(frameTexture_, nullptr, &frameView_))) {
        logger.Log(LogLevelError, "Failed to create shader resource view");
        return false;
    }

    // The vignette is requested at the video's size and in the frame's format, and with default
    // usage, since the CPU does not write it after loading.
    dx1x::D3DX10_IMAGE_LOAD_INFO load;
    load.Width = static_cast<dx1x::UINT>(videoWidth);
    load.Height = static_cast<dx1x::UINT>(videoHeight);
    load.Depth = 0;
    load.FirstMipLevel = 0;
    load.MipLevels = 1;
    load.Usage = dx1x::D3D10_USAGE_DEFAULT;
    load.BindFlags = dx1x::D3D10_BIND_SHADER_RESOURCE;
    load.CpuAccessFlags = 0;
    load.MiscFlags = 0;
    load.Format = dx1x::DXGI_FORMAT_R8G8B8A8_UNORM;
    load.Filter = 0;
    load.MipFilter = 0;
    load.pSrcInfo = nullptr;
    FrontEndContext* context = FrontEndContext::Instance();
    const std::string vignette = context != nullptr ? context->GetConfig().Vignette : std::string();
    // A failure here is only a warning: Render tests vignetteView_ and draws with the plain pixel
    // shader when it is null.
    if (FAILED(Api::LoadView(device, vignette.c_str(), &load, &vignetteView_)))
        logger.Log(LogLevelWarn, "Failed to create vignette resource view");
    return true;
}

template <typename Api>
void MovieSurface2D_DX1x<Api>::Destroy() {
    // Create releases nothing when it fails, so this is also the cleanup after a failed Create. It
    // must run before Create is called again, which would overwrite the pointers still held.
    ReleaseAndClear(quad_.sampler);
    ReleaseAndClear(frameView_);
    ReleaseAndClear(vignetteView_);
    ReleaseAndClear(frameTexture_);
    quad_.Release();
    ReleaseAndClear(multiTexShader_);
}

template <typename Api>
void MovieSurface2D_DX1x<Api>::Render(uint64_t, uint64_t, UserData* payload) {
    // The context arrives inside the payload. A null payload, or one made for the other Direct3D
    // version, fails the cast and nothing is drawn. The two time arguments play no part.
    auto* holder = dynamic_cast<typename Api::Payload*>(payload);
    typename Api::Context* context = holder != nullptr ? holder->Get() : nullptr;
    if (context == nullptr) return;
    quad_.BindGeometry(context);
    if (frameView_ == nullptr) return;
    context->VSSetShader(quad_.vertexShader);
    // The order of the views is the order of the texture slots: frame in slot 0, vignette in slot
    // 1. The plain path sets slot 0 alone.
    if (vignette_ && vignetteView_ != nullptr) {
        dx1x::ShaderResourceView* views[2] = {frameView_, vignetteView_};
        context->PSSetShader(multiTexShader_);
        context->PSSetShaderResources(0, 2, views);
    } else {
        context->PSSetShader(quad_.pixelShader);
        context->PSSetShaderResources(0, 1, &frameView_);
    }
    context->PSSetSamplers(0, 1, &quad_.sampler);
    context->Draw(6, 0);
}

template <typename Api>
bool MovieSurface2D_DX1x<Api>::UploadFrame(const uint8_t* data, size_t size) {
    // Returns false only when there is nothing to write to or the mapping fails; a dropped frame
    // still counts as handled.
    typename Api::Context* context = renderer_.GetContext();
    if (context == nullptr || frameTexture_ == nullptr) return false;
    void* bits = nullptr;
    dx1x::UINT rowPitch = 0;
    if (FAILED(Api::Map(context, frameTexture_, &bits, &rowPitch))) {
        Logger::Instance().Log(LogLevelError, "Failed to map texture...");
        return false;
    }
    // Frames shorter than the copy needs are dropped, as the Direct3D 9
    // surface does: the copy never reads past the frame or writes past the
    // texture.
    const size_t row = static_cast<size_t>(videoWidth_) * 4;
    const size_t pitch = rowPitch;
    const size_t height = static_cast<size_t>(videoHeight_);
    auto* out = static_cast<uint8_t*>(bits);
    // The driver may pad rows, and then each is copied separately. At 100 pixels a row has 400
    // bytes; with a pitch of 512, row 1 is read from byte 400 of the frame and written at byte 512
    // of the texture. Without padding one copy takes the whole picture.
    if (pitch > row) {
        if (data == nullptr || size < row * height) {
            Logger::Instance().Log(LogLevelWarn, "Inconsistent Data in Movie frame (1) -> DROPPED");
        } else {
            for (size_t y = 0; y < height; ++y) std::memcpy(out + y * pitch, data + y * row, row);
        }
    } else if (data == nullptr || size < height * pitch) {
        Logger::Instance().Log(LogLevelWarn, "Inconsistent Data in Movie frame (2) -> DROPPED");
    } else {
        std::memcpy(out, data, height * pitch);
    }
    // The dropped cases come through here too, because a mapped texture has to be unmapped before
    // it can be drawn.
    Api::Unmap(context, frameTexture_);
    this->MarkChanged();
    return true;
}

// The header declares these instances extern and the member bodies are in this file, so they must
// be instantiated here for other files to link.
template struct QuadProgram<Dx10Api>;
template struct QuadProgram<Dx11Api>;
template class MovieSurface2D_DX1x<Dx10Api>;
template class MovieSurface2D_DX1x<Dx11Api>;

}  // namespace ZORVA
