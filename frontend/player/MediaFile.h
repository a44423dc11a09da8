#pragma once
// An opened local media file: the demuxer, the streams that will be played
// and what the player reports about it. Untrusted input: only the local file
// itself is read (nested openings are limited to "file"), and a video larger
// than 8192 x 8192 is refused.
#include <cstdint>
#include <functional>
#include <string>

#include "ffmpeg/LocalMediaInput.h"
#include "frontend/player/MediaPlayer.h"

struct AVFormatContext;

namespace ZORVA {

class MediaFile {
public:
    static constexpr int kMaxDimension = 8192;

    MediaFile() = default;
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // Opens and probes the file and returns a media state (MediaPlayer::MediaState):
    // 0 when it holds a video or audio stream that can be decoded. `interrupted`
    // is polled during blocking reads and ends them when it returns true.
    int Open(const std::string& path, std::function<bool()> interrupted);

    AVFormatContext* Context() const { return context; }
    int VideoStream() const { return videoStream; }  // -1 when none
    int AudioStream() const { return audioStream; }  // -1 when none
    // The container's start time in AV_TIME_BASE units (0 when not known);
    // positions count from it.
    int64_t StartTime() const { return startTime; }
    const MediaPlayer::MediaInfo& Info() const { return info; }

private:
    // Logs why the file did not open and gives its media state.
    int OpenFailure(const std::string& path);
    int DamagedState() const;
    void FillInfo(const std::string& path);

    LocalMediaInput input;
    AVFormatContext* context = nullptr;  // the input's, once it opened
    int videoStream = -1;
    int audioStream = -1;
    int64_t startTime = 0;
    MediaPlayer::MediaInfo info;
};

}  // namespace ZORVA
