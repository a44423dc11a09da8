#pragma once
// The media player library of the front-end: plays one local media file,
// hands decoded video frames to the caller at their presentation time and
// sends the sound to the audio device.
//
//   MediaPlayer::Options options;
//   options.callback = this;
//   options.frameFormat = renderer->GetVideoFrameFormat();
//   MediaPlayer* player = MediaPlayer::Create(options);
//   player->Open(path, 0, 0, 0);   // media state arrives through OnMessage
//   ...
//   MediaPlayer::Release(player);
//
// Callbacks come on the library's own threads, never from inside a call:
// messages of one player arrive in the order they happened, frames come from
// the presenting thread. After Close or Release has returned no callback runs
// any more. Close and Release must not be called from inside OnFrame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ZORVA {

class MediaPlayer {
public:
    // OnMessage types.
    enum MessageType {
        MessageMediaState = 0,
        MessagePlayingState = 1,
        MessagePlaybackFinished = 2,
        MessageDownloaderEvent = 3,
        MessagePosition = 4,  // value: milliseconds from the start of the media
        MessageNonRealTime = 5,
        MessageBufferingWait = 6,
        MessageBufferingReady = 7,
        // After MediaOpenOk when no sound device could be opened: the medium
        // plays without sound, its time kept by a silent clock (value 0).
        MessageNoSoundOutput = 8,
    };

    // Values of MessageMediaState.
    enum MediaState {
        MediaNoMediaOpened = -1,
        MediaOpenOk = 0,
        MediaNotFound = 1,
        MediaWrongType = 2,
        MediaOpenError = 3,
        MediaReadError = 4,
        MediaAudioInitError = 5,
    };

    // Values of MessagePlayingState and GetPlayingState.
    enum PlayingState {
        StateClosed = 0,
        StateStopped = 1,
        StatePlaying = 2,
        StateBuffering = 3,
        StatePaused = 4,
    };

    enum Source { SourceNotOpen = 0, SourceLocal = 1, SourceLan = 2, SourceHttp = 3 };

    // Frame formats a renderer asks for; every other code is refused. Pixels
    // are rows top first without padding, alpha 255.
    enum FrameFormat {
        FrameFormatRGB = 0,   // R, G, B bytes
        FrameFormatRGBA = 1,  // R, G, B, A bytes
        FrameFormatBGRA = 4,  // B, G, R, A bytes
    };

    // Open's flag bits.
    enum OpenFlag { OpenLoop = 1 };

    // One decoded video frame in the requested format. The receiver may keep it.
    struct Frame {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        int width = 0;
        int height = 0;
        int format = FrameFormatRGB;
        int64_t position = 0;  // presentation time, milliseconds from the start of the media
    };

    class Callback {
    public:
        virtual ~Callback() = default;
        // Download progress of network sources; local files never report it.
        virtual void OnDownloadProgress(int, int, int, int) {}
        virtual void OnFrame(std::shared_ptr<Frame> frame) = 0;
        virtual void OnMessage(int type, int value) = 0;
        virtual void OnError(int code, const std::string& text) = 0;
    };

    struct Options {
        Callback* callback = nullptr;
        uint8_t flag1 = 1;  // unused
        uint8_t flag2 = 1;  // unused
        int frameFormat = FrameFormatRGB;
        int queue = 100;         // most decoded frames held ahead
        int reserved1 = 120000;  // unused
        int64_t depth = 524288;  // most demuxed bytes held ahead
        int threshold = 251904;  // bytes read before buffering ends
        int reserved2 = 100;     // unused
    };

    struct MediaInfo {
        std::string path;
        int source = SourceNotOpen;
        int64_t fileSize = -1;
        bool seekable = false;
        std::string container;
        int bitrate = 0;
        std::string title;
        int64_t duration = 0;  // milliseconds
        std::string videoCodec;  // empty: no video
        int width = 0;
        int height = 0;
        double framesPerSecond = 0;
        int unknown = -1;
        std::string audioCodec;  // empty: no audio
        int channels = 0;
        int bitsPerSample = 0;
        int sampleRate = 0;
    };

    // A player, or null when the options are not usable (an unknown frame format).
    static MediaPlayer* Create(const Options& options);
    // Closes and destroys the player; null is ignored.
    static void Release(MediaPlayer* player);

    static const char* MediaStateName(int state);
    static const char* PlayingStateName(int state);
    static const char* SourceName(int source);

    // 0 when taken (they apply from the next Open), 1 for an unknown frame format.
    virtual int SetOptions(const Options& options) = 0;
    // Starts opening a local file and returns at once; the outcome arrives as
    // a media-state message. Flag OpenLoop restarts the media at its end.
    virtual int Open(const std::string& path, int flags, int reserved1, int reserved2) = 0;
    virtual void GetMediaInfo(MediaInfo& info) = 0;
    virtual void Close() = 0;
    virtual int GetPlayingState() = 0;
    virtual void Play() = 0;
    // Stops and goes back to the start.
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    // Milliseconds from the start of the media.
    virtual void Seek(int position) = 0;
    virtual int GetVolume() = 0;
    // 0..100, applied to the samples.
    virtual void SetVolume(int volume) = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool IsMuted() = 0;

protected:
    MediaPlayer() = default;
    virtual ~MediaPlayer() = default;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;
};

}  // namespace ZORVA
