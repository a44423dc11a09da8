/*
 * Encodes a picture with libpng into a string, converting each row to RGB on the way, and passes
 * the finished bytes to WriteFileAtomic. An encoder error therefore ends the call before the
 * target file is touched.
 */
#include "frontend/common/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// libpng calls this for each run of output bytes; the io pointer is the string given to
// png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch, PngPixels layout,
              bool bottomUp) {
    if (!pixels || width <= 0 || height <= 0) {
        Logger::Instance().Log(LogLevelError, "Cannot write PNG '%s': no picture", path.c_str());
        return false;
    }
    const int bytesPerPixel = layout == PngPixels::RGB ? 3 : 4;
    // Both buffers are built before setjmp, so an error jump skips no destructor and the return
    // frees them.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    std::string encoded;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // This also runs when png itself is null, which the destroy function accepts.
        png_destroy_write_struct(&png, nullptr);
        Logger::Instance().Log(LogLevelError, "Cannot write PNG '%s': out of memory", path.c_str());
        return false;
    }
    // An error in the libpng calls below jumps back here with a non-zero value, so both structs
    // are released in this branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        Logger::Instance().Log(LogLevelError, "Cannot write PNG '%s': encoder failed", path.c_str());
        return false;
    }
    png_set_write_fn(png, &encoded, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Frames are written while the program runs: speed over size.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // With bottomUp and a height of 3, output rows 0, 1, 2 read memory rows 2, 1, 0.
        const int sourceRow = bottomUp ? height - 1 - y : y;
        // Stepping by pitch skips padding at the row ends; the cast makes the product size_t,
        // beyond int's range.
        const uint8_t* in = pixels + static_cast<size_t>(sourceRow) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * bytesPerPixel;
            uint8_t* out = &row[static_cast<size_t>(x) * 3];
            if (layout == PngPixels::BGRA) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            } else {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return WriteFileAtomic(path, encoded);
}

}  // namespace ZORVA
