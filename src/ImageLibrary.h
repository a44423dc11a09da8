#pragma once
// ImageMagick for every program that reads pictures (the media library's
// thumbnails, the front-end's textures): one initialisation with the resource
// limits that pictures from outside are decoded under, and recognition of the
// few formats we ever hand to the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {

// Initialises ImageMagick and sets its resource limits. Safe to call more than
// once and from several threads.
void InitImageLibrary();

// The decoder name of picture data recognised by its first bytes: "JPEG",
// "PNG", "GIF" or "BMP"; empty for anything else.
std::string DetectPictureFormat(const void* data, size_t size);

// A decoded picture: rows top first, no padding between rows.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 0;            // 3 (RGB) or 4 (RGBA)
    std::string format;          // the decoder that read it ("PNG", "JPEG", ...)
    std::vector<uint8_t> pixels;  // width * height * channels bytes
};

// Reads a picture file whose first bytes name one of `formats` (decoder names
// as DetectPictureFormat gives them) and decodes it under the limits into
// 8-bit RGB (channels 3) or RGBA (channels 4). False with `error` set for a
// missing or oversized file, another format, or a decoder failure.
bool DecodePictureFile(const std::string& path, const std::vector<std::string>& formats, int channels,
                       DecodedPicture& out, std::string& error);

}  // namespace ZORVA
