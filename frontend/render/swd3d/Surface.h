#pragma once
// A 2D array of pixels in device memory: a texture level, the back buffer or
// the depth-stencil buffer. Rows are `Pitch()` bytes apart; the pitch is the
// row size rounded up to 256 bytes, as display hardware lays rows out, so
// callers meet both pitch = row and pitch > row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/render/swd3d/Types.h"

namespace ZORVA {
namespace swd3d {

struct LockedRect {
    int pitch = 0;
    void* bits = nullptr;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Surface {
public:
    static constexpr int kPitchAlignment = 256;

    // Width and height at least 1; a supported format.
    Surface(int width, int height, Format format);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Format GetFormat() const { return format_; }
    int Pitch() const { return pitch_; }
    static int BytesPerPixel(Format format);
    static bool IsColorFormat(Format format);
    static bool IsSupported(Format format);

    // Lock of the whole surface or of `rect` (inside it); one lock at a time.
    Result Lock(LockedRect& out, const Rect* rect, uint32_t flags);
    Result Unlock();
    bool IsLocked() const { return locked_; }

    uint8_t* Row(int y) { return storage_.data() + static_cast<size_t>(y) * pitch_; }
    const uint8_t* Row(int y) const { return storage_.data() + static_cast<size_t>(y) * pitch_; }
    uint8_t* Data() { return storage_.data(); }
    const uint8_t* Data() const { return storage_.data(); }

    // The pixel at (x, y) of a colour surface as 0xAARRGGBB.
    uint32_t ReadArgb(int x, int y) const;
    // Fills a colour surface from `rows` (`pitch` apart) holding pixels of
    // this surface's format; the sizes must match.
    void CopyFrom(const uint8_t* rows, int pitch);

    // The surface as an RGB PNG (colour formats only).
    bool SavePng(const std::string& path) const;

private:
    int width_;
    int height_;
    Format format_;
    int pitch_;
    bool locked_ = false;
    std::vector<uint8_t> storage_;
};

}  // namespace swd3d
}  // namespace ZORVA
