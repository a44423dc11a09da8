/*
 * Makes test pictures and tones by running the convert and ffmpeg programs, and reads pictures
 * back in this process through Magick++. The makers build an argument list that ends with the
 * output path and report success only for exit code 0.
 */
#include "support/MediaFixtures.h"

#include <Magick++.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

namespace {

// The extension keeps its dot: "Song.MP3" gives ".mp3", and a path without a dot gives an empty
// string.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool MakePictureWith(const std::vector<std::string>& convertArgs, const std::string& path) {
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), convertArgs.begin(), convertArgs.end());
    argv.push_back(path);
    return RunCommand(argv).exitCode == 0;
}

bool MakePicture(const std::string& path, int width, int height) {
    return MakePictureWith({"-size", std::to_string(width) + "x" + std::to_string(height), "gradient:red-blue"},
                           path);
}

bool MakeTone(const std::string& path, const ToneTags& tags, const std::string& cover, double seconds) {
    const std::string ext = LowerExtension(path);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)};
    // The tone is input 0 and the cover input 1, so the maps take the sound from one and the
    // picture from the other. The picture stream is copied without re-encoding and marked as an
    // attached picture. These options have to follow the tone's input, or the numbers would swap.
    if (!cover.empty()) argv.insert(argv.end(), {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                                 "-disposition:v", "attached_pic"});
    if (ext == ".mp3") {
        argv.insert(argv.end(), {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3", "-f", "mp3"});
    } else if (ext == ".m4a") {
        argv.insert(argv.end(), {"-ac", "2", "-c:a", "aac", "-b:a", "64k", "-f", "ipod"});
    } else {
        // Other extensions fail here, before ffmpeg is run.
        return false;
    }
    auto tag = [&](const char* key, const std::string& value) {
        // An empty value adds no option at all, so that tag is not set on the command line.
        if (!value.empty()) argv.insert(argv.end(), {"-metadata", std::string(key) + "=" + value});
    };
    tag("title", tags.title);
    tag("artist", tags.artist);
    tag("album", tags.album);
    tag("genre", tags.genre);
    tag("comment", tags.comment);
    tag("date", tags.date);
    if (tags.track > 0) tag("track", std::to_string(tags.track));
    argv.push_back(path);
    return RunCommand(argv).exitCode == 0;
}

PictureInfo IdentifyPicture(const std::string& path) {
    PictureInfo info;
    try {
        Magick::InitializeMagick(nullptr);
        Magick::Image image;
        image.read(path);
        info.format = image.magick();
        // Size and quality are taken before the scale below, which shrinks this same image.
        info.width = static_cast<int>(image.columns());
        info.height = static_cast<int>(image.rows());
        info.quality = static_cast<int>(image.quality());
        // Averaging the whole picture into one pixel gives the channel means.
        Magick::Geometry one(1, 1);
        // Lets scale ignore the proportions, so that the result is exactly one pixel.
        one.aspect(true);
        image.scale(one);
        const Magick::ColorRGB mean = image.pixelColor(0, 0);
        // The means run from 0 to 1: a purely red picture gives about 1, 0, 0.
        info.red = mean.red();
        info.green = mean.green();
        info.blue = mean.blue();
        info.ok = true;
    } catch (const std::exception&) {
        // Fields filled before the exception keep their values, so callers must check ok first.
        info.ok = false;
    }
    return info;
}

}  // namespace test
}  // namespace ZORVA
