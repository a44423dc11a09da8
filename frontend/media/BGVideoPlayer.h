#pragma once
// What the front-end shows behind the UI movie: a looping background video,
// or a still picture when the user has switched the video off. The library
// hands frames and messages over on its own threads; Update acts on them in
// order on the UI thread and uploads the newest frame.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "frontend/player/MediaPlayer.h"

namespace ZORVA {

class MovieSurface2D;
class Texture2D;

class BGVideoPlayer : public MediaPlayer::Callback {
public:
    BGVideoPlayer();
    ~BGVideoPlayer() override;

    bool Init(const std::string& videoFile, const std::string& pictureFile, bool showVideo);
    // Shown: the video (opened when nothing is) or the picture; hidden: neither.
    void Show(bool shown);
    void SetShowVideo(bool showVideo);
    // The main window hidden (minimised): the video is closed, so nothing is
    // decoded; shown again, it opens anew if it is to be seen.
    void SetWindowShown(bool windowShown);
    bool IsWindowShown() const { return windowShown_; }
    // Whether a medium is open (the player decodes only then).
    bool IsVideoOpen() const { return opened_; }
    void Update(uint64_t now, uint64_t delta);
    void Shutdown();

    void OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) override;
    void OnMessage(int type, int value) override;
    void OnError(int code, const std::string& text) override;

    bool IsShown() const { return shown_; }
    bool IsShowingVideo() const { return showVideo_; }
    int GetMediaState() const { return mediaState_; }
    int GetPlayingState() const { return playingState_; }
    MovieSurface2D* GetSurface() const { return surface_.get(); }
    Texture2D* GetPicture() const { return picture_.get(); }

private:
    void CloseVideo();
    void RemoveSurface();

    MediaPlayer* player_ = nullptr;
    std::string videoFile_;
    std::string pictureFile_;
    MediaPlayer::MediaInfo info_;
    std::unique_ptr<MovieSurface2D> surface_;
    std::unique_ptr<Texture2D> picture_;

    // UI thread.
    int playingState_ = MediaPlayer::StateClosed;
    int mediaState_ = MediaPlayer::MediaNoMediaOpened;
    bool opened_ = false;  // Open was called and Close not yet
    bool setupNeeded_ = false;
    bool seekToStart_ = false;
    bool failureLogged_ = false;
    bool shown_ = false;
    bool windowShown_ = true;
    bool showVideo_ = true;

    // Handed over by the library's threads.
    std::mutex lock_;
    std::shared_ptr<MediaPlayer::Frame> pendingFrame_;
    struct Message {
        int type;
        int value;
    };
    std::deque<Message> messages_;
};

}  // namespace ZORVA
