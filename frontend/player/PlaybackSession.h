#pragma once
// One opened medium of a player, from opening to closing. Threads:
//   demux      opens the file, then reads packets up to `depth` bytes ahead;
//              seeks; at the end starts over when looping
//   video      decodes and converts pictures, at most `queue` held
//   audio      decodes and resamples to the device's format, about 1 s held
//   presenter  hands each picture over when the clock reaches its time, reports
//              positions and the end
// plus SDL's audio thread, whose playing of the samples drives the clock (the
// wall clock drives it when there is no sound). All shared state is guarded by
// one mutex; decoding and converting run outside it.
//
// Times: "media" milliseconds count from the start of the file; "timeline"
// milliseconds also count the passes before when looping, so they only grow
// between two seeks. Every seek starts a new serial; whatever belongs to an
// older serial is dropped wherever it is met.
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/player/MediaPlayer.h"

struct AVPacket;

namespace ZORVA {

class AudioOutput;
class MediaFile;
class StreamDecoder;
class Thread;

class PlaybackSession {
public:
    struct Settings {
        std::string path;
        bool loop = false;
        int frameFormat = MediaPlayer::FrameFormatRGB;
        int queue = 100;
        int64_t depth = 524288;
        int threshold = 251904;
    };

    // Where the session reports to; called on the session's threads.
    struct Sink {
        std::function<void(int type, int value)> message;
        std::function<void(int code, const std::string& text)> error;
        std::function<void(std::shared_ptr<MediaPlayer::Frame>)> frame;
        const std::atomic<int>* volume = nullptr;  // 0..100
        const std::atomic<bool>* muted = nullptr;
    };

    PlaybackSession(Settings settings, Sink sink);
    // Shuts down.
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Starts opening on the demux thread; the media state is reported from there.
    void Start();
    // Ends every thread and closes the device; no sink call runs after it returns.
    // Never call it from a sink's frame call.
    void Shutdown();

    int GetPlayingState();
    void GetMediaInfo(MediaPlayer::MediaInfo& info);
    void Play();
    void Stop();
    void Pause();
    void Seek(int position);

private:
    enum class PacketKind { Data, PassEnd, End };
    struct PacketItem {
        AVPacket* packet = nullptr;  // owned; null for the markers
        PacketKind kind = PacketKind::Data;
        int serial = 0;
        int64_t offset = 0;  // timeline minus media time of this pass
    };
    struct FrameItem {
        std::shared_ptr<MediaPlayer::Frame> frame;
        int serial = 0;
        int64_t timeline = 0;
    };
    struct AudioChunk {
        std::vector<uint8_t> pcm;
        size_t offset = 0;  // bytes already played
        int serial = 0;
        int64_t timeline = 0;  // of the first sample
        int64_t media = 0;
    };

    void RunDemux();
    bool OpenMedium();
    void DemuxLoop();
    void RunVideo();
    void RunAudio();
    void RunPresenter();
    void FillAudio(uint8_t* buffer, int bytes);

    // The rest are called with `mutex` held.
    void Post(int type, int value);
    void SeekLocked(int64_t position);
    void EnterPlayingLocked();
    void ClearQueuesLocked();
    bool ReadyLocked() const;
    bool FinishedLocked() const;
    int64_t ClockLocked(std::chrono::steady_clock::time_point now) const;
    void SetClockLocked(int64_t timeline, std::chrono::steady_clock::time_point now);
    void FreezeClockLocked(std::chrono::steady_clock::time_point now);
    int64_t PositionLocked(std::chrono::steady_clock::time_point now) const;
    void PostPositionLocked(std::chrono::steady_clock::time_point now);
    bool PushPacketLocked(std::deque<PacketItem>& queue, PacketItem item);

    const Settings settings;
    const Sink sink;

    // Set once the demux thread has opened the medium and read-only after.
    std::unique_ptr<MediaFile> file;
    std::unique_ptr<AudioOutput> audio;
    std::unique_ptr<StreamDecoder> videoDecoder;
    std::unique_ptr<StreamDecoder> audioDecoder;
    bool hasVideo = false;
    bool hasAudio = false;
    size_t maxFrames = 1;

    std::shared_ptr<Thread> demuxThread;
    std::shared_ptr<Thread> videoThread;
    std::shared_ptr<Thread> audioThread;
    std::shared_ptr<Thread> presenterThread;

    std::atomic<bool> stopping{false};  // also read by FFmpeg's interrupt check

    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool pendingPlay = false;
    int state = MediaPlayer::StateClosed;
    MediaPlayer::MediaInfo info;
    int serial = 1;
    bool seekPending = false;
    int64_t seekTarget = 0;  // media ms of the current serial's start
    std::deque<PacketItem> videoPackets;
    std::deque<PacketItem> audioPackets;
    int64_t packetBytes = 0;
    int64_t bytesRead = 0;  // since the serial began
    bool demuxEnded = false;
    std::deque<FrameItem> frames;
    bool videoEnded = false;
    std::deque<AudioChunk> chunks;
    size_t audioBytes = 0;
    bool audioEnded = false;
    bool finished = false;
    // The clock, in timeline milliseconds.
    bool clockValid = false;
    bool clockRunning = false;
    int64_t clockBase = 0;
    int64_t clockLimit = INT64_MAX;  // while the sound is starved, time stops there
    std::chrono::steady_clock::time_point clockAt;
    std::chrono::steady_clock::time_point clockWaitSince;
    // Relates the timeline to the media time of what is being played.
    int64_t anchorTimeline = 0;
    int64_t anchorMedia = 0;
    std::chrono::steady_clock::time_point lastPositionPost;
    // The last position reported, and of which serial (a seek starts anew).
    int64_t lastPostedPosition = -1;
    int lastPostedSerial = -1;
    int64_t framesDelivered = 0;
    int64_t underruns = 0;
};

}  // namespace ZORVA
