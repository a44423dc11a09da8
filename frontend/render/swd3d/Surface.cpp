/*
 * Keeps pixels in one block with padded rows and lends out raw pointers into it under a single
 * lock. The constructor settles pitch and storage, and later row addresses are worked out from
 * that pitch. The lock is just a flag: Lock and Unlock flip it, while ReadArgb, CopyFrom and
 * SavePng reach the storage without consulting it.
 */
#include "frontend/render/swd3d/Surface.h"

#include <cstring>

#include "frontend/common/PngWriter.h"

namespace ZORVA {
namespace swd3d {

int Surface::BytesPerPixel(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A8B8G8R8:
    case Format::D24S8:
        return 4;
    // Zero doubles as the mark of an unsupported format, which IsSupported tests for.
    default:
        return 0;
    }
}

bool Surface::IsColorFormat(Format format) {
    return format == Format::A8R8G8B8 || format == Format::X8R8G8B8 || format == Format::A8B8G8R8;
}

bool Surface::IsSupported(Format format) { return BytesPerPixel(format) > 0; }

Surface::Surface(int width, int height, Format format)
    : width_(width), height_(height), format_(format) {
    const int row = width_ * BytesPerPixel(format_);
    // Rounds up to a multiple of 256: a row of 64 four-byte pixels fits 256 exactly, while 65
    // pixels need 260 bytes and get 512.
    pitch_ = (row + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    storage_.assign(static_cast<size_t>(pitch_) * height_, 0);
}

Result Surface::Lock(LockedRect& out, const Rect* rect, uint32_t flags) {
    if (locked_) return kErrInvalidCall;
    int left = 0;
    int top = 0;
    if (rect != nullptr) {
        // Right and bottom are exclusive, so they may equal the width and height; empty or
        // inverted rectangles are refused. The check comes before the flag is set, so a refused
        // call leaves the surface unlocked.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > width_ || rect->bottom > height_)
            return kErrInvalidCall;
        left = rect->left;
        top = rect->top;
    }
    (void)flags;  // discarded contents stay as they were: callers rewrite them
    locked_ = true;
    out.pitch = pitch_;
    out.bits = Row(top) + static_cast<size_t>(left) * BytesPerPixel(format_);
    return kOk;
}

Result Surface::Unlock() {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    return kOk;
}

uint32_t Surface::ReadArgb(int x, int y) const {
    uint32_t value = 0;
    std::memcpy(&value, Row(y) + static_cast<size_t>(x) * 4, 4);
    // Swaps red and blue, leaving alpha and green in place: 0x80332211 becomes 0x80112233.
    if (format_ == Format::A8B8G8R8)
        value = (value & 0xFF00FF00u) | ((value & 0x00FF0000u) >> 16) | ((value & 0x000000FFu) << 16);
    if (format_ == Format::X8R8G8B8) value |= 0xFF000000u;
    return value;
}

void Surface::CopyFrom(const uint8_t* rows, int pitch) {
    const size_t row = static_cast<size_t>(width_) * BytesPerPixel(format_);
    // Goes row by row because the source pitch may differ from this one; the padding after each
    // row is left alone.
    for (int y = 0; y < height_; ++y) std::memcpy(Row(y), rows + static_cast<size_t>(y) * pitch, row);
}

bool Surface::SavePng(const std::string& path) const {
    if (!IsColorFormat(format_)) return false;
    return WritePng(path, Data(), width_, height_, pitch_,
                    format_ == Format::A8B8G8R8 ? PngPixels::RGBA : PngPixels::BGRA);
}

}  // namespace swd3d
}  // namespace ZORVA
