#pragma once
// Container-level metadata of media files (playing time, bit rate, texts), read
// with FFmpeg's libavformat. Only headers and stream information are read.
#include <string>

namespace ZORVA {

struct MediaContainerInfo {
    std::string album;
    int bitrate = 0;  // bit/s
    std::string comment;
    std::string rights;
    int duration = 0;  // whole seconds
    std::string genre;
    std::string title;
    int track = 0;
    int year = 0;
};

// Prepares libavformat once; true. Call before the first ReadMediaContainerInfo.
bool InitMediaContainers();

// Reads the container metadata of a local file. False (logged) when the file
// cannot be opened or its streams cannot be read; `out` is then unchanged. Only
// a known, positive duration is written into `out`, so a file whose duration is
// unknown keeps the record's value (0 for a fresh record).
bool ReadMediaContainerInfo(const std::string& path, MediaContainerInfo& out);

// Whether a local file holds a video stream other than an attached cover
// picture (".ogg" is music or video by that). False when it cannot be read.
bool HasVideoStream(const std::string& path);

}  // namespace ZORVA
