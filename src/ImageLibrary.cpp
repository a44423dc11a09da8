#include "ImageLibrary.h"

#include <Magick++.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "Logger.h"

namespace ZORVA {

namespace {

// Decoder limits. Pictures beyond them fail to decode instead of exhausting the
// machine; the values leave ample room for camera photos and posters.
constexpr MagickCore::MagickSizeType kMemoryLimit = 256ull << 20;
constexpr MagickCore::MagickSizeType kMapLimit = 512ull << 20;
constexpr MagickCore::MagickSizeType kDiskLimit = 1ull << 30;
constexpr MagickCore::MagickSizeType kMaxSide = 16384;
constexpr MagickCore::MagickSizeType kAreaLimit = 128ull * 1000 * 1000;
// Files larger than this are not pictures we decode.
constexpr std::streamoff kMaxPictureFileSize = 256ll << 20;

std::once_flag g_initOnce;

}  // namespace

std::string DetectPictureFormat(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto startsWith = [&](const char* magic, size_t length) {
        return size >= length && std::memcmp(bytes, magic, length) == 0;
    };
    if (startsWith("\xFF\xD8\xFF", 3)) return "JPEG";
    if (startsWith("\x89PNG\r\n\x1A\n", 8)) return "PNG";
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return "GIF";
    // "BM" alone is too weak a mark: require the size of a known header too.
    if (startsWith("BM", 2) && size >= 18) {
        const uint32_t header = bytes[14] | (bytes[15] << 8) | (bytes[16] << 16) |
                                (static_cast<uint32_t>(bytes[17]) << 24);
        if (header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
            header == 108 || header == 124) {
            return "BMP";
        }
    }
    return std::string();
}

void InitImageLibrary() {
    std::call_once(g_initOnce, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::memory(kMemoryLimit);
        Magick::ResourceLimits::map(kMapLimit);
        Magick::ResourceLimits::disk(kDiskLimit);
        Magick::ResourceLimits::width(kMaxSide);
        Magick::ResourceLimits::height(kMaxSide);
        Magick::ResourceLimits::area(kAreaLimit);
        // ImageMagick fills its coder, delegate and configuration tables on
        // first use, and that is not safe when several threads start at once:
        // take each format we use once through a write and a read here.
        // A GIF is only read from a ready-made pixel: encoding one costs
        // ImageMagick half a second of colour reduction at every start, and
        // the read loads the same coder.
        static const unsigned char kWhiteGif[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0xf0, 0x00, 0x00, 0xff, 0xff,
            0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        for (const char* format : {"JPEG", "PNG", "GIF", "BMP"}) {
            try {
                Magick::Blob blob;
                if (std::string(format) == "GIF") {
                    blob.update(kWhiteGif, sizeof kWhiteGif);
                } else {
                    Magick::Image pixel(Magick::Geometry(1, 1), Magick::Color("white"));
                    pixel.quality(80);
                    pixel.write(&blob, format);
                }
                Magick::Image decoded;
                decoded.read(blob, Magick::Geometry(), format);
                decoded.crop(Magick::Geometry(1, 1));
                decoded.scale(Magick::Geometry(1, 1));
            } catch (const std::exception& e) {
                Logger::Instance().Log(LogLevelError, "[%s] Exception: %s", "ZORVA::InitImageLibrary", e.what());
            }
        }
    });
}

bool DecodePictureFile(const std::string& path, const std::vector<std::string>& formats, int channels,
                       DecodedPicture& out, std::string& error) {
    if (channels != 3 && channels != 4) {
        error = "unsupported channel count";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxPictureFileSize) {
        error = size <= 0 ? "empty or unreadable file" : "file too large";
        return false;
    }
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(&bytes[0], size)) {
        error = "cannot read";
        return false;
    }
    const std::string format = DetectPictureFormat(bytes.data(), bytes.size());
    if (format.empty() || std::find(formats.begin(), formats.end(), format) == formats.end()) {
        error = "not a picture of an accepted format";
        return false;
    }
    try {
        InitImageLibrary();
        Magick::Image image;
        image.read(Magick::Blob(bytes.data(), bytes.size()), Magick::Geometry(), format);
        const size_t width = image.columns();
        const size_t height = image.rows();
        if (width < 1 || height < 1) {
            error = "empty picture";
            return false;
        }
        DecodedPicture picture;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.channels = channels;
        picture.format = format;
        picture.pixels.resize(width * height * channels);
        image.write(0, 0, width, height, channels == 4 ? "RGBA" : "RGB", Magick::CharPixel,
                    picture.pixels.data());
        out = std::move(picture);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace ZORVA
