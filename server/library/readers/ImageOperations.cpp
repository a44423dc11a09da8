#include "library/readers/ImageOperations.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "FileSystem.h"
#include "ImageLibrary.h"
#include "Logger.h"
#include "Profiler.h"

namespace ZORVA {

namespace {

// Files larger than this are not pictures we make thumbnails of.
constexpr std::streamoff kMaxPictureFileSize = 256ll << 20;

constexpr size_t kThumbnailQuality = 80;

void LogException(const char* operation, const char* text) {
    Logger::Instance().Log(LogLevelError, "[%s] Exception: %s", operation, text);
}

// Reads a picture file whole; the decoder then works from memory with the format
// fixed by the data's first bytes.
std::string ReadPictureFile(const std::string& path) {
    // A picture beside the media (a folder.jpg) may be anything: only a
    // regular file is read, and a FIFO never holds the reader.
    std::string bytes;
    if (!ReadRegularFile(path, bytes, static_cast<size_t>(kMaxPictureFileSize))) {
        throw std::runtime_error("unable to read image '" + path +
                                 "' (missing, not a regular file, unreadable or too large)");
    }
    return bytes;
}

void DecodePicture(const void* data, size_t size, const std::string& origin, Magick::Image& image) {
    const std::string format = DetectPictureFormat(data, size);
    if (format.empty()) throw std::runtime_error("unsupported image format '" + origin + "'");
    Magick::Blob blob(data, size);
    image.read(blob, Magick::Geometry(), format);
}

// A picture file held in memory, its format known from its first bytes and its
// size from its header.
struct SourcePicture {
    Magick::Blob blob;
    std::string format;
    size_t width = 0;
    size_t height = 0;
};

SourcePicture LoadSourcePicture(const std::string& path) {
    const std::string bytes = ReadPictureFile(path);
    SourcePicture picture;
    picture.format = DetectPictureFormat(bytes.data(), bytes.size());
    if (picture.format.empty()) throw std::runtime_error("unsupported image format '" + path + "'");
    picture.blob = Magick::Blob(bytes.data(), bytes.size());
    Magick::Image header;
    header.magick(picture.format);
    header.ping(picture.blob);
    picture.width = header.columns();
    picture.height = header.rows();
    if (picture.width < 1 || picture.height < 1) throw std::runtime_error("empty image '" + path + "'");
    return picture;
}

// Decodes the picture. When no more than minWidth x minHeight pixels are needed
// (0 x 0: the full picture), a JPEG is decoded straight at a reduced scale,
// which libjpeg never takes below that size: a camera photo then costs a
// fraction of a full decode.
void DecodeSourcePicture(const SourcePicture& picture, size_t minWidth, size_t minHeight, Magick::Image& image) {
    if (picture.format == "JPEG" && minWidth > 0 && minHeight > 0 && minWidth * 2 <= picture.width &&
        minHeight * 2 <= picture.height) {
        image.defineValue("jpeg", "size", std::to_string(minWidth) + "x" + std::to_string(minHeight));
    }
    image.read(picture.blob, Magick::Geometry(), picture.format);
}

// The encoder that the target's extension names; JPEG for anything else.
std::string OutputFormat(const std::string& target) {
    std::string ext = GetFileExtension(target);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png") return "PNG";
    if (ext == ".gif") return "GIF";
    if (ext == ".bmp") return "BMP";
    return "JPEG";
}

void SaveImage(Magick::Image& image, const std::string& target) {
    Magick::Blob blob;
    image.write(&blob, OutputFormat(target));
    std::string bytes(static_cast<const char*>(blob.data()), blob.length());
    if (!WriteFileAtomic(target, bytes)) throw std::runtime_error("unable to write image '" + target + "'");
}

}  // namespace

bool GenerateThumbnail(const std::string& source, const std::string& target, int width, int height) {
    if ((width == 0 && height == 0) || width < 0 || height < 0) return false;
    const auto start = std::chrono::steady_clock::now();
    try {
        InitImageLibrary();
        const SourcePicture picture = LoadSourcePicture(source);
        const int64_t sourceWidth = static_cast<int64_t>(picture.width);
        const int64_t sourceHeight = static_cast<int64_t>(picture.height);

        int64_t boxWidth = width;
        int64_t boxHeight = height;
        if (boxWidth == 0) boxWidth = std::max<int64_t>(1, boxHeight * sourceWidth / sourceHeight);
        if (boxHeight == 0) boxHeight = std::max<int64_t>(1, boxWidth * sourceHeight / sourceWidth);

        Magick::Image image;
        // Only shrink: a picture that already fits keeps its size.
        if (sourceWidth > boxWidth || sourceHeight > boxHeight) {
            // The largest size inside the box with the picture's proportions,
            // rounded as ImageMagick's own fitting rounds.
            const double factor = std::min(static_cast<double>(boxWidth) / sourceWidth,
                                           static_cast<double>(boxHeight) / sourceHeight);
            const size_t fitWidth = std::max<size_t>(1, static_cast<size_t>(std::floor(factor * sourceWidth + 0.5)));
            const size_t fitHeight =
                std::max<size_t>(1, static_cast<size_t>(std::floor(factor * sourceHeight + 0.5)));
            DecodeSourcePicture(picture, fitWidth, fitHeight, image);
            Magick::Geometry fit(fitWidth, fitHeight);
            fit.aspect(true);
            image.scale(fit);
        } else {
            DecodeSourcePicture(picture, 0, 0, image);
        }
        image.quality(kThumbnailQuality);
        SaveImage(image, target);
    } catch (const std::exception& e) {
        LogException("ZORVA::GenerateThumbnail", e.what());
        return false;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Profiler::Instance().AddSample("GenerateThumbnail", elapsed.count());
    return true;
}

namespace {

// The centred square of the decoded picture, `square` pixels a side, to the
// target.
void SaveSquare(Magick::Image image, size_t square, const std::string& target) {
    const size_t decodedWidth = image.columns();
    const size_t decodedHeight = image.rows();
    const size_t decodedSide = std::min(decodedWidth, decodedHeight);
    // A square picture (most covers) is its own centre: cropping it would
    // only copy its pixels.
    if (decodedWidth != decodedHeight) {
        image.crop(Magick::Geometry(decodedSide, decodedSide, static_cast<ssize_t>((decodedWidth - decodedSide) / 2),
                                    static_cast<ssize_t>((decodedHeight - decodedSide) / 2)));
    }
    // Cropping keeps the page offset; the output must start at the origin.
    image.page(Magick::Geometry(0, 0, 0, 0));
    Magick::Geometry squareGeometry(square, square);
    squareGeometry.aspect(true);
    image.scale(squareGeometry);
    image.quality(kThumbnailQuality);
    SaveImage(image, target);
}

// Decodes the picture with at least the pixels a `square` sided centred
// square needs.
void DecodeForSquare(const SourcePicture& picture, size_t square, Magick::Image& image) {
    const size_t side = std::min(picture.width, picture.height);
    if (square < side) {
        // Enough pixels that the centred square still has `size` sides.
        DecodeSourcePicture(picture, (square * picture.width + side - 1) / side,
                            (square * picture.height + side - 1) / side, image);
    } else {
        DecodeSourcePicture(picture, 0, 0, image);
    }
}

}  // namespace

bool GenerateSquareThumbnail(const std::string& source, const std::string& target, int size) {
    if (size <= 0) return false;
    try {
        InitImageLibrary();
        const SourcePicture picture = LoadSourcePicture(source);
        Magick::Image image;
        DecodeForSquare(picture, static_cast<size_t>(size), image);
        SaveSquare(image, static_cast<size_t>(size), target);
    } catch (const std::exception& e) {
        LogException("ZORVA::GenerateSquareThumbnail", e.what());
        return false;
    }
    return true;
}

bool SavePicture(const void* data, size_t size, const std::string& target) {
    try {
        InitImageLibrary();
        Magick::Image image;
        DecodePicture(data, size, "picture for " + target, image);
        SaveImage(image, target);
    } catch (const std::exception& e) {
        LogException("ZORVA::SavePicture", e.what());
        return false;
    }
    return true;
}

bool SavePictureWithSquares(const void* data, size_t size, const std::string& target,
                            const std::vector<std::pair<std::string, int>>& squares) {
    SourcePicture picture;
    Magick::Image decoded;
    size_t largest = 0;
    for (const auto& square : squares) largest = std::max(largest, static_cast<size_t>(std::max(0, square.second)));
    try {
        InitImageLibrary();
        picture.format = DetectPictureFormat(data, size);
        if (picture.format.empty()) throw std::runtime_error("unsupported image format 'picture for " + target + "'");
        picture.blob = Magick::Blob(data, size);
        if (picture.format == "JPEG" && OutputFormat(target) == "JPEG") {
            // What a decode and a new encode would write, less the loss.
            Magick::Image header;
            header.magick(picture.format);
            header.ping(picture.blob);
            picture.width = header.columns();
            picture.height = header.rows();
            if (picture.width < 1 || picture.height < 1) throw std::runtime_error("empty image '" + target + "'");
            DecodeForSquare(picture, largest, decoded);
            if (!WriteFileAtomic(target, std::string(static_cast<const char*>(data), size))) {
                throw std::runtime_error("unable to write image '" + target + "'");
            }
        } else {
            Magick::Image image;
            DecodePicture(data, size, "picture for " + target, image);
            SaveImage(image, target);
            // The squares come from the picture as saved.
            picture = LoadSourcePicture(target);
            DecodeForSquare(picture, largest, decoded);
        }
    } catch (const std::exception& e) {
        LogException("ZORVA::SavePicture", e.what());
        return false;
    }
    for (const auto& square : squares) {
        if (square.second <= 0) continue;
        try {
            Magick::Image image;
            const size_t side = static_cast<size_t>(square.second);
            if (picture.format == "JPEG" && side < largest && side * 2 <= std::min(picture.width, picture.height)) {
                // A much smaller square: decoded again at the scale it needs,
                // as a square of its own would be.
                DecodeForSquare(picture, static_cast<size_t>(square.second), image);
            } else {
                image = decoded;
            }
            SaveSquare(image, static_cast<size_t>(square.second), square.first);
        } catch (const std::exception& e) {
            LogException("ZORVA::GenerateSquareThumbnail", e.what());
        }
    }
    return true;
}

}  // namespace ZORVA
