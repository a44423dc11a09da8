/*
 * Draws the front-end with fixed-function OpenGL: video surfaces and pictures as textured quads,
 * then the UI, then the overlay. BeginFrame clears and sets the state each frame starts from, and
 * Render runs the layers back to front. The helpers that draw flat quads swap in identity matrices
 * and put the old ones back, so the perspective from SetViewport survives. Every call here needs
 * the OpenGL context to be current, and textures are released by Destroy, not by the destructors.
 */
#include "frontend/render/Renderer_GL.h"

#include <SDL2/SDL_video.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/kit/KitRenderer_GL.h"

namespace ZORVA {

namespace {

void SetTextureParameters() {
    // The default minifying filter expects mipmaps. These textures have only level 0 and would
    // count as incomplete without this line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// One quad at depth -1, counter-clockwise, the texture's first row at the top.
void Quad(float x, float y) {
    // The winding matters because BeginFrame turns on face culling. Under identity matrices, x and
    // y of 1 reach the viewport's edges, and depth -1 lies exactly on the near plane, which is
    // still inside.
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x, y, -1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-x, y, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-x, -y, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(x, -y, -1.0f);
    glEnd();
}

// Pictures and video lie flat over the window: no depth test, which lets
// llvmpipe fill them on its fast path (a full-screen quad a video frame).
void PushIdentity() {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void PopMatrices() {
    // Undoes PushIdentity, so the two must be paired or the matrix and attribute stacks drift. The
    // modelview matrix is left as the current one.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

// The caller owns the returned texture name and has to delete it.
unsigned CreateTextureFromImage(const Image* image) {
    if (!image) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    SetTextureParameters();
    // Rows are tightly packed. With the default alignment of 4, a row of 5 RGB pixels (15 bytes)
    // would be read as 16, and each following row would be shifted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = image->GetBytesPerPixel() == 4 ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->GetWidth(), image->GetHeight(), 0, format,
                 GL_UNSIGNED_BYTE, image->GetData());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// --- Renderer_GL -------------------------------------------------------------------

Renderer_GL::Renderer_GL() = default;
Renderer_GL::~Renderer_GL() = default;

bool Renderer_GL::Init(ApplicationConfig& config) {
    // Only the address is kept, so the configuration has to outlive its use through GetConfig.
    config_ = &config;
    Logger::Instance().Log(LogLevelLog, "Initializing OpenGL extensions ...");
    // The lookup may give null, which RestoreState checks for before calling it.
    useProgram_ = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glUseProgram"));
    Logger::Instance().Log(LogLevelLog, "Initializing OpenGL ...");
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return true;
}

void Renderer_GL::BeginFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Renderer_GL::Render(uint64_t now, uint64_t delta) {
    // The order is the stacking order: render objects at the back, the UI over them, the overlay
    // on top.
    RenderObjects(now, delta, nullptr);
    if (FrontEndContext* context = FrontEndContext::Instance()) {
        if (UserInterface* ui = context->GetUI()) ui->Render(now, delta);
    }
    RenderOverlay(now, delta);
    glFlush();
}

std::shared_ptr<KitRenderer> Renderer_GL::NewKitRenderer(std::shared_ptr<FontProvider> fonts) {
    return std::make_shared<KitRenderer_GL>(std::move(fonts));
}

void Renderer_GL::Resize(int width, int height) {
    // An unchanged size returns early, so the UI hears only of real changes.
    if (width == viewportWidth_ && height == viewportHeight_) return;
    if (FrontEndContext* context = FrontEndContext::Instance()) {
        UserInterface* ui = context->GetUI();
        if (ui && ui->IsInitialized()) ui->OnResize(width, height);
    }
    SetViewport(width, height);
}

void Renderer_GL::SetViewport(int width, int height) {
    // A zero width or height keeps the last size, and the viewport and projection are rebuilt from
    // that.
    if (width != 0 && height != 0) {
        viewportWidth_ = width;
        viewportHeight_ = height;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, viewportWidth_, viewportHeight_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A 45-degree perspective, near 1, far 100 (gluPerspective's matrix).
    if (viewportWidth_ > 0 && viewportHeight_ > 0) {
        // For 1920x1080 the aspect is 1.778, so the near plane reaches 0.414 up and 0.736 to the
        // side.
        const double aspect = static_cast<double>(viewportWidth_) / viewportHeight_;
        const double top = 1.0 * 0.41421356237309503;  // tan(22.5 degrees)
        glFrustum(-top * aspect, top * aspect, -top, top, 1.0, 100.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Renderer_GL::SaveState() {
    // Neither stack holds matrix contents or the current shader program. Whatever draws between
    // SaveState and RestoreState has to put its matrices back itself; the program is reset in
    // RestoreState.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

void Renderer_GL::RestoreState() {
    // Pops in the reverse order of SaveState. The texture unbinding comes last, since glPopAttrib
    // would otherwise bring back the saved binding.
    glPopClientAttrib();
    glPopAttrib();
    if (useProgram_) useProgram_(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

MovieSurface2D* Renderer_GL::NewMovieSurface2D() { return new MovieSurface2D_GL(this); }
Texture2D* Renderer_GL::NewTexture2D() { return new Texture2D_GL(); }

// --- MovieSurface2D_GL ---------------------------------------------------------------

MovieSurface2D_GL::~MovieSurface2D_GL() = default;

bool MovieSurface2D_GL::Create(int videoWidth, int videoHeight) {
    // Sizes below 1 are raised to 1, so the texture and the aspect ratio stay valid. UploadFrame
    // checks against these adjusted values.
    videoWidth_ = videoWidth > 0 ? videoWidth : 1;
    videoHeight_ = videoHeight > 0 ? videoHeight : 1;
    UpdateScale();

    glGenTextures(1, &frameTexture_);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    SetTextureParameters();
    // Null data only reserves storage; UploadFrame fills it later without allocating again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, videoWidth_, videoHeight_, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);

    glGenTextures(1, &vignetteTexture_);
    glBindTexture(GL_TEXTURE_2D, vignetteTexture_);
    SetTextureParameters();
    const std::string vignette = renderer_ && renderer_->GetConfig() ? renderer_->GetConfig()->Vignette : "";
    // Format 1 asks for 3-byte pixels, matching GL_RGB below. With no picture the texture stays
    // without an image, OpenGL acts as if texturing were off, and the vignette pass multiplies by
    // the white colour set in Render, leaving the video unchanged.
    std::unique_ptr<Image> image(vignette.empty() ? nullptr : LoadImage(vignette, 1));
    if (image) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->GetWidth(), image->GetHeight(), 0, GL_RGB, GL_UNSIGNED_BYTE,
                     image->GetData());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void MovieSurface2D_GL::Destroy() {
    if (frameTexture_) glDeleteTextures(1, &frameTexture_);
    if (vignetteTexture_) glDeleteTextures(1, &vignetteTexture_);
    // Zero marks the textures as gone: UploadFrame and Render then do nothing, and a second
    // Destroy is harmless.
    frameTexture_ = 0;
    vignetteTexture_ = 0;
}

bool MovieSurface2D_GL::UploadFrame(const uint8_t* data, size_t size) {
    if (!data || !frameTexture_) return false;
    // Three bytes a pixel without padding: a 640x480 frame must be exactly 921600 bytes, otherwise
    // glTexSubImage2D could read past the buffer.
    if (size != static_cast<size_t>(videoWidth_) * static_cast<size_t>(videoHeight_) * 3) return false;
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, videoWidth_, videoHeight_, GL_RGB, GL_UNSIGNED_BYTE, data);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Makes the next NeedsFrame answer true, so the new picture gets drawn.
    MarkChanged();
    return true;
}

// The bars follow the viewport as it is now: a window resized after the
// surface was made still shows the video at its own aspect ratio.
void MovieSurface2D_GL::UpdateScale() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const auto scale = ComputeAspectScale(viewport[2], viewport[3], videoWidth_, videoHeight_);
    sx_ = scale.first;
    sy_ = scale.second;
}

void MovieSurface2D_GL::DrawQuad() const { Quad(sx_ * scale_, sy_ * scale_); }

void MovieSurface2D_GL::Render(uint64_t, uint64_t, UserData*) {
    if (!frameTexture_) return;
    UpdateScale();
    PushIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // White times the texture is the texture: a plain copy is cheaper.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    DrawQuad();
    if (vignette_ && vignetteTexture_) {
        glEnable(GL_BLEND);
        // Multiplies the video already drawn by the vignette: white keeps a pixel, mid-grey (128
        // of 255) halves it, black blacks it out.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glBindTexture(GL_TEXTURE_2D, vignetteTexture_);
        DrawQuad();
        glDisable(GL_BLEND);
    }
    // PushIdentity saves the enable flags only, so the texture mode is put back by hand;
    // Texture2D_GL::Render and others may count on modulation.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    PopMatrices();
}

// --- Texture2D_GL --------------------------------------------------------------------

Texture2D_GL::~Texture2D_GL() = default;

bool Texture2D_GL::Create(const std::string& path, int width, int height) {
    path_ = path;
    // Width and height are stored but do not affect the drawing: Render stretches the picture over
    // the whole viewport, whatever its aspect ratio.
    width_ = width;
    height_ = height;
    std::unique_ptr<Image> image(LoadImage(path, 1));
    if (!image) {
        Logger::Instance().Log(LogLevelError, "Unable to create texture from file '%s'", path.c_str());
        return false;
    }
    texture_ = CreateTextureFromImage(image.get());
    return true;
}

void Texture2D_GL::Destroy() {
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
}

void Texture2D_GL::Render(uint64_t, uint64_t, UserData*) {
    if (!texture_) return;
    PushIdentity();
    glEnable(GL_TEXTURE_2D);
    // In modulate mode the texture is multiplied by the current colour, so white is needed to show
    // the picture unchanged.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, texture_);
    Quad(1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    PopMatrices();
}

}  // namespace ZORVA
