#pragma once
// Frames and pictures written as PNG files (frame capture of every renderer).
#include <cstdint>
#include <string>

namespace ZORVA {

enum class PngPixels { RGB, RGBA, BGRA };

// Writes width x height pixels, `pitch` bytes from one row to the next, as an
// 8-bit RGB PNG (alpha is dropped: frames are opaque). With bottomUp the
// first row in memory is the picture's bottom row (OpenGL's read-back order).
// The file is replaced atomically; false (logged) on failure.
bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch, PngPixels layout,
              bool bottomUp = false);

}  // namespace ZORVA
