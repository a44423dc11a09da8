#pragma once
// The MediaPlayer over FFmpeg and SDL2 audio: one PlaybackSession per opened
// medium, messages through a MessageDispatcher. Volume and mute belong to the
// player and outlive each medium.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frontend/player/MediaPlayer.h"
#include "frontend/player/MessageDispatcher.h"

namespace ZORVA {

class PlaybackSession;

class FFmpegMediaPlayer : public MediaPlayer {
public:
    explicit FFmpegMediaPlayer(const Options& options);
    ~FFmpegMediaPlayer() override;

    static bool ValidOptions(const Options& options);

    int SetOptions(const Options& options) override;
    int Open(const std::string& path, int flags, int reserved1, int reserved2) override;
    void GetMediaInfo(MediaInfo& info) override;
    void Close() override;
    int GetPlayingState() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Seek(int position) override;
    int GetVolume() override;
    void SetVolume(int volume) override;
    void SetMute(bool mute) override;
    bool IsMuted() override;

private:
    // The open session, shared so that a call never races with Close
    // destroying it.
    std::shared_ptr<PlaybackSession> Session();

    std::mutex lifecycleMutex;  // serialises Open and Close
    std::mutex mutex;           // guards options and session
    Options options;
    std::shared_ptr<PlaybackSession> session;
    std::atomic<int> volume{100};
    std::atomic<bool> muted{false};
    MessageDispatcher dispatcher;
};

}  // namespace ZORVA
