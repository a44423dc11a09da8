#pragma once
// The OpenGL renderer, independent of the window system: fixed-function
// OpenGL on the context the window side made current.
#include <cstdint>

#include "frontend/render/Renderer.h"

namespace ZORVA {

class ShaderManager_GL : public ShaderManager {
public:
    bool LoadShaders() override { return false; }
};

class Renderer_GL : public RendererCommon {
public:
    Renderer_GL();
    ~Renderer_GL() override;

    // The OpenGL state only; the window side calls it once its context is
    // current.
    bool Init(ApplicationConfig& config) override;
    void Shutdown() override {}
    void BeginFrame() override;
    void Render(uint64_t now, uint64_t delta) override;
    void EndFrame() override {}
    void Resize(int width, int height) override;
    ShaderManager* GetShaderManager() override { return &shaders_; }
    void SetViewport(int width, int height) override;
    void SaveState() override;
    void RestoreState() override;
    int GetVideoFrameFormat() override { return 0; }
    MovieSurface2D* NewMovieSurface2D() override;
    Texture2D* NewTexture2D() override;
    std::shared_ptr<KitRenderer> NewKitRenderer(std::shared_ptr<FontProvider> fonts) override;

    int GetViewportWidth() const { return viewportWidth_; }
    int GetViewportHeight() const { return viewportHeight_; }
    ApplicationConfig* GetConfig() const { return config_; }

protected:
    ApplicationConfig* config_ = nullptr;

private:
    ShaderManager_GL shaders_;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    void (*useProgram_)(unsigned) = nullptr;
};

class MovieSurface2D_GL : public MovieSurface2D {
public:
    explicit MovieSurface2D_GL(Renderer_GL* renderer) : renderer_(renderer) {}
    ~MovieSurface2D_GL() override;
    bool Create(int videoWidth, int videoHeight) override;
    void Destroy() override;
    bool UploadFrame(const uint8_t* data, size_t size) override;
    void Render(uint64_t now, uint64_t delta, UserData* payload) override;

    float GetScaleX() const { return sx_; }
    float GetScaleY() const { return sy_; }

private:
    void UpdateScale();
    void DrawQuad() const;

    Renderer_GL* renderer_;
    unsigned frameTexture_ = 0;
    unsigned vignetteTexture_ = 0;
};

class Texture2D_GL : public Texture2D {
public:
    ~Texture2D_GL() override;
    bool Create(const std::string& path, int width, int height) override;
    void Destroy() override;
    void Render(uint64_t now, uint64_t delta, UserData* payload) override;

private:
    unsigned texture_ = 0;
};

// Uploads a loaded picture into a new texture (linear filters, edges
// clamped); 0 for null.
unsigned CreateTextureFromImage(const Image* image);

}  // namespace ZORVA
