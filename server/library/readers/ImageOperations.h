#pragma once
// Thumbnails and pictures for the user interface, made with ImageMagick.
//
// Only JPEG, PNG, GIF and BMP data are ever handed to the decoder (recognised by
// their first bytes, whatever a file's name says), and the decoder runs under
// memory, disk and picture-size limits, because posters, album art and photos
// come from outside. Every output file is replaced atomically.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ImageLibrary.h"

namespace ZORVA {

// Writes a JPEG (quality 80) of `source` that fits inside width x height and
// keeps the picture's proportions; a 0 for one of them means that dimension
// follows from the proportions. Pictures are shrunk to fit, never enlarged.
// False for two zeros or a negative size (nothing read), and for any error
// (logged).
bool GenerateThumbnail(const std::string& source, const std::string& target, int width, int height);

// Writes a size x size JPEG (quality 80) of the largest centred square of
// `source`, enlarging a smaller square. False for size <= 0 and on errors.
bool GenerateSquareThumbnail(const std::string& source, const std::string& target, int size);

// Decodes a picture held in memory and writes it to `target` in the format the
// target's extension names (".jpg", ".png", ".gif" or ".bmp"; JPEG otherwise),
// with the encoder's default quality. False (logged) when the data is not a
// supported picture or cannot be written.
bool SavePicture(const void* data, size_t size, const std::string& target);

// SavePicture to `target`, then each (path, size) of `squares` as
// GenerateSquareThumbnail makes it from the saved picture, with the picture
// decoded once for all of them. JPEG data is written as it came, being a JPEG
// already. False (logged) when the picture cannot be decoded or written; a
// square that fails is logged and the others are still made.
bool SavePictureWithSquares(const void* data, size_t size, const std::string& target,
                            const std::vector<std::pair<std::string, int>>& squares);

}  // namespace ZORVA
