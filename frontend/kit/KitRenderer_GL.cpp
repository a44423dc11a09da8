/*
 * Draws rectangles, pictures, texts and a movie frame as quads in stage coordinates, between a
 * BeginDisplay that saves the caller's GL state and an EndDisplay that restores it. The draw calls
 * count on the projection and blending BeginDisplay sets, and each leaves texturing off and
 * ordinary alpha blending on for the next. Pictures are cached by path, texts by serial and
 * version, and the frame by version and size, so unchanged content is drawn without a new upload.
 * The pass counter stamps each text drawn, and EndDisplay uses the stamps to drop texts long
 * unused.
 */
#include "frontend/kit/KitRenderer_GL.h"

#include <GL/gl.h>

#include <vector>

#include "ImageLibrary.h"
#include "frontend/kit/DrawText.h"

namespace ZORVA {

namespace {

// Takes 0xAARRGGBB and hands the bytes over in GL's red, green, blue, alpha order: 0x80FF0000
// gives red 255 at alpha 128.
void Color(uint32_t argb) {
    glColor4ub(static_cast<GLubyte>((argb >> 16) & 0xFF), static_cast<GLubyte>((argb >> 8) & 0xFF),
               static_cast<GLubyte>(argb & 0xFF), static_cast<GLubyte>((argb >> 24) & 0xFF));
}

// A new texture (linear, clamped at the edges) of the pixels: `format`
// GL_RGBA or GL_BGRA, each row starting on an `alignment`-byte boundary.
unsigned Upload(const uint8_t* pixels, int width, int height, GLenum format = GL_RGBA, GLint alignment = 1) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps; with level 0 alone uploaded, the texture would
    // be incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The alignment is context-wide state that outlives this call, so every upload sets its own
    // instead of relying on the last one.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

KitRenderer_GL::KitRenderer_GL(std::shared_ptr<FontProvider> fonts) : fonts_(std::move(fonts)) {}

KitRenderer_GL::~KitRenderer_GL() { ReleaseTextures(); }

void KitRenderer_GL::ReleaseTextures() {
    for (auto& image : images_) {
        if (image.second) glDeleteTextures(1, &image.second);
    }
    for (auto& text : texts_) {
        if (text.second.texture) glDeleteTextures(1, &text.second.texture);
    }
    images_.clear();
    texts_.clear();
    // With the name and version back at 0, the next DrawFrame makes a new texture and works out
    // the visible rectangles again. The upload count is kept.
    if (frameTexture_) glDeleteTextures(1, &frameTexture_);
    frameTexture_ = 0;
    frameWidth_ = frameHeight_ = 0;
    frameVersion_ = 0;
}

void KitRenderer_GL::BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                                  uint32_t backgroundArgb) {
    ++pass_;
    inPass_ = true;
    passWidth_ = width;
    passHeight_ = height;
    GLint window[4] = {0, 0, 0, 0};
    // Read before glViewport below replaces it: the caller's viewport gives the window's origin
    // and height for placing the pass.
    glGetIntegerv(GL_VIEWPORT, window);
    // Covers the viewport, blending, enables and matrix mode, but not the matrices, which are
    // pushed one by one.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards, as on the stage. An empty stage
    // becomes 1 unit wide or high, because glOrtho rejects a range of zero size.
    glOrtho(0, stageWidth > 0 ? stageWidth : 1, stageHeight > 0 ? stageHeight : 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The window's origin is its top left; OpenGL's is the bottom left.
    glViewport(window[0] + left, window[1] + window[3] - top - height, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A background with alpha 0 is skipped, leaving what the window already shows. This comes last
    // because the rectangle needs the projection and blending set above.
    if ((backgroundArgb >> 24) != 0) DrawRect(0, 0, stageWidth, stageHeight, backgroundArgb);
}

void KitRenderer_GL::DrawRect(float x, float y, float width, float height, uint32_t argb) {
    glDisable(GL_TEXTURE_2D);
    Color(argb);
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x, y + height);
    glVertex2f(x + width, y + height);
    glVertex2f(x + width, y);
    glEnd();
}

void KitRenderer_GL::TexturedQuad(unsigned texture, float x, float y, float width, float height) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture is multiplied by the current colour, so white keeps a colour left by DrawRect
    // from tinting it.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + height);
    glTexCoord2f(1, 1);
    glVertex2f(x + width, y + height);
    glTexCoord2f(1, 0);
    glVertex2f(x + width, y);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

bool KitRenderer_GL::DrawImage(const std::string& path, float x, float y, float width, float height) {
    auto it = images_.find(path);
    if (it == images_.end()) {
        DecodedPicture picture;
        std::string error;
        unsigned texture = 0;
        if (DecodePictureFile(path, {"PNG", "JPEG"}, 4, picture, error)) {
            texture = Upload(picture.pixels.data(), picture.width, picture.height);
        }
        // A failed read is stored as 0 too, so a bad path is not decoded again on every pass. An
        // entry stays until ReleaseTextures, even if the file changes meanwhile.
        it = images_.emplace(path, texture).first;
    }
    if (!it->second) return false;
    TexturedQuad(it->second, x, y, width, height);
    return true;
}

void KitRenderer_GL::DrawTextItem(DrawText& text) {
    if (!fonts_) return;
    // Makes an empty entry for a serial seen for the first time.
    TextTexture& cached = texts_[text.Serial()];
    cached.lastPass = pass_;
    if (cached.version != text.Version()) {
        if (cached.texture) glDeleteTextures(1, &cached.texture);
        cached.texture = 0;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (text.Rasterize(*fonts_, rgba, width, height)) cached.texture = Upload(rgba.data(), width, height);
        // Recorded even when rasterising gave nothing, so the attempt is not repeated until the
        // text's version changes.
        cached.version = text.Version();
    }
    if (!cached.texture) return;
    const TextRect& rect = text.GetRect();
    TexturedQuad(cached.texture, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void KitRenderer_GL::DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                               float stageWidth, float stageHeight) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Must be worked out before the branches below, which update the very fields it compares.
    const bool changed = !frameTexture_ || version != frameVersion_ || width != frameWidth_ || height != frameHeight_;
    // A new size needs new texture storage; a new version of the same size overwrites the existing
    // storage.
    if (!frameTexture_ || width != frameWidth_ || height != frameHeight_) {
        if (frameTexture_) glDeleteTextures(1, &frameTexture_);
        frameTexture_ = Upload(pixels, width, height, GL_BGRA, 4);
        frameWidth_ = width;
        frameHeight_ = height;
        frameVersion_ = version;
        ++frameUploads_;
    } else if (version != frameVersion_) {
        glBindTexture(GL_TEXTURE_2D, frameTexture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        frameVersion_ = version;
        ++frameUploads_;
    }
    // The rectangles depend on the pixels alone, so an unchanged frame reuses the last list.
    if (changed) VisibleFrameRects(pixels, width, height, frameRects_);
    // The frame is as large as the pass's viewport: each texel is one pixel,
    // and the nearest texel is the same picture for less work.
    const bool pixelForPixel = x == 0 && y == 0 && width == passWidth_ && height == passHeight_;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    // Set on each draw, since the same frame texture may be drawn at another size or place in a
    // later pass.
    const GLint filter = pixelForPixel ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glColor4f(1, 1, 1, 1);
    // The pixels carry premultiplied alpha; clear parts of the frame are
    // left out, which blending them would not change.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The texture alone (white times the texture is the texture): a plain
    // copy that llvmpipe blends on its fast path.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Stage units per frame pixel. A frame 200 wide on a stage 100 wide gives 0.5: a rectangle at
    // 50, 100 wide, samples u 0.25 to 0.75 and covers x + 25 to x + 75.
    const float scaleX = stageWidth / static_cast<float>(width);
    const float scaleY = stageHeight / static_cast<float>(height);
    glBegin(GL_QUADS);
    for (const FrameRect& rect : frameRects_) {
        const float u0 = static_cast<float>(rect.x) / width;
        const float u1 = static_cast<float>(rect.x + rect.width) / width;
        const float v0 = static_cast<float>(rect.y) / height;
        const float v1 = static_cast<float>(rect.y + rect.height) / height;
        const float left = x + rect.x * scaleX;
        const float right = x + (rect.x + rect.width) * scaleX;
        const float top = y + rect.y * scaleY;
        const float bottom = y + (rect.y + rect.height) * scaleY;
        glTexCoord2f(u0, v0);
        glVertex2f(left, top);
        glTexCoord2f(u0, v1);
        glVertex2f(left, bottom);
        glTexCoord2f(u1, v1);
        glVertex2f(right, bottom);
        glTexCoord2f(u1, v0);
        glVertex2f(right, top);
    }
    glEnd();
    // TexturedQuad and DrawRect do not set the texture mode or the blend function themselves, so
    // both are put back for whatever is drawn next.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void KitRenderer_GL::EndDisplay() {
    // Without a matching BeginDisplay there is nothing to pop, and the GL stacks would underflow.
    if (!inPass_) return;
    inPass_ = false;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Last, because it also restores the caller's matrix mode, which the two pops above had to
    // change.
    glPopAttrib();
    // Texts not drawn for a while are gone or hidden: free their textures.
    if (pass_ % 256 == 0) {
        for (auto it = texts_.begin(); it != texts_.end();) {
            // The sweep runs every 256 passes, so a text goes at the first sweep more than 256
            // passes after its last drawing: one last drawn in pass 255 goes at 512, one from pass
            // 256 at 768.
            if (pass_ - it->second.lastPass > 256) {
                if (it->second.texture) glDeleteTextures(1, &it->second.texture);
                it = texts_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace ZORVA
