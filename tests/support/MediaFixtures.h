#pragma once
// Small real media files for tests and benchmarks, made with ffmpeg and
// ImageMagick's convert (no shell involved).
#include <string>
#include <vector>

namespace ZORVA {
namespace test {

// A width x height gradient picture; the format follows the extension.
bool MakePicture(const std::string& path, int width, int height);

// A picture made by `convert` from the given arguments, e.g.
// {"-size", "10x10", "xc:red"}; the output path is appended.
bool MakePictureWith(const std::vector<std::string>& convertArgs, const std::string& path);

struct ToneTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string comment;
    std::string date;
    int track = 0;
};

// A stereo 440 Hz tone of `seconds` with the given tags (empty ones are left out)
// and, when `cover` names a picture, that picture attached as cover art. The
// container is chosen by the extension, in any case: ".mp3" (ID3v2 "APIC") or
// ".m4a" (MP4 "covr").
bool MakeTone(const std::string& path, const ToneTags& tags, const std::string& cover = "",
              double seconds = 1.0);

struct PictureInfo {
    int width = 0;
    int height = 0;
    int quality = 0;     // JPEG quality, 0 when not known
    std::string format;  // "JPEG", "PNG", ...
    double red = 0, green = 0, blue = 0;  // mean of each channel, 0..1
    bool ok = false;
};

// What ImageMagick reads from a picture file.
PictureInfo IdentifyPicture(const std::string& path);

}  // namespace test
}  // namespace ZORVA
