#pragma once
// The front-end's media player for the user's music and videos: plays the
// current playlist's items one after another through the media player
// library, shows video frames on a surface under the UI movie and keeps the
// movie's player controls (buttons, volume, play head, spinner, current item)
// in step.
//
// The library calls OnFrame, OnMessage and OnError on its own threads; they
// only queue what arrived (the newest frame, the messages in order) under one
// lock. Update drains the queue on the UI thread, so every state the player
// reports is seen in order and acted on there.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/bridge/Subtitles.h"
#include "frontend/common/MediaPlayerUI.h"
#include "frontend/kit/UiValue.h"
#include "frontend/player/MediaPlayer.h"

namespace ZORVA {

class CommandProcessor;
class Event;
class MovieSurface2D;
class Playlist;

class MediaPlayerSF : public MediaPlayerUI, public MediaPlayer::Callback {
public:
    // Player actions of Event_OnMediaPlayerSimpleButtonClick.
    enum Action {
        ActionPlay = 0,
        ActionPause = 1,
        ActionStop = 2,
        ActionMute = 3,
        ActionVolume = 4,
        ActionNext = 5,
        ActionPrevious = 6,
        ActionShuffle = 7,
        ActionLoop = 8,
        ActionSeek = 9,
        ActionZoom = 10,
    };
    enum Button { ShuffleButton = 0, LoopButton = 1, ZoomButton = 2, PreviousButton = 3, NextButton = 4 };

    static constexpr int kPlayHeadPeriodMs = 500;
    static constexpr int kVignettePeriodMs = 500;
    // Shown on the player once when no sound device could be opened.
    static constexpr const char* kNoSoundText = "No sound output was found: playing without sound.";

    // `commands` (when given) receives the console command at Init and
    // loses it again at Shutdown.
    explicit MediaPlayerSF(CommandProcessor* commands = nullptr);
    ~MediaPlayerSF() override;
    // Leaves the current processor (its command goes with it); a processor
    // that is about to go away is left this way first.
    void SetCommandProcessor(CommandProcessor* commands);

    // MediaPlayerUI.
    bool Init() override;
    void Shutdown() override;
    void Update(uint64_t now, uint64_t delta) override;
    void OnShow() override;
    void OnHide() override;
    bool IsVisible() override { return visible_; }
    void ShowMouse(bool show) override;
    void SetVignette(bool apply, bool on) override;
    bool HasVignette(bool apply) override;
    int GetCurrentMediaId() override { return currentMediaId_; }

    // MediaPlayer::Callback (library threads).
    void OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) override;
    void OnMessage(int type, int value) override;
    void OnError(int code, const std::string& text) override;

    // A copy of the UI's media player object.
    void SetUIObject(const UiValue& object) { uiObject_ = object; }
    // The movie's player object handed over in an owning holder.
    void SetUIObject(UserData* object) override;
    bool PlayList(const std::vector<int>& mediaIds, int startMediaId) override;
    bool PlayNext();
    bool PlayPrevious();
    bool ChangeMedia(int mediaId);
    void OnSimpleButtonClick(Event& event) override;
    void Stop();
    // The console command: PAUSE, STOP, NEXT, PREV, SHUFFLE, LOOP, MUTE,
    // VOLUMEUP, VOLUMEDOWN (exact case).
    bool PlayerEvent(const std::string& command);

    // What the UI thread knows (tests).
    int GetMediaState() const { return mediaState_; }
    int GetPlayingState() const { return playingState_; }
    MovieSurface2D* GetSurface() const { return surface_.get(); }
    MediaPlayer* GetPlayer() const { return player_; }
    const MediaPlayer::MediaInfo& GetMediaInfo() const { return info_; }

private:
    struct Message {
        int type;
        int value;
    };

    void ApplyMessage(const Message& message);
    void OnMediaOpened();
    void OnMediaFinished();
    void TellNoSound();
    void RefreshButtons();
    void UploadHeldFrame();
    void ClosePlayer();
    bool CreateSurface(int width, int height);
    void DestroySurface();
    bool IsVideo() const { return !info_.videoCodec.empty(); }
    bool IsActive() const;
    MediaPlayer::Options MakeOptions() const;
    void ApplyBufferOverride(MediaPlayer::Options& options) const;

    // Calls into the UI's player object.
    bool UIValid() const { return uiObject_.IsObject(); }
    bool CallUI(const char* name, const UiValue* args = nullptr, unsigned count = 0);
    // The SubRip file beside a video (same name, ".srt"), when there is one.
    void LoadSubtitlesFor(const std::string& mediaPath);
    // Shows the subtitle entry that covers `positionMs` (or hides the one
    // shown) when that changes.
    void ShowSubtitleAt(int64_t positionMs);
    void ClearSubtitles();
    void SetUIVolume(int volume);
    void SetUIButton(int button, bool on);
    void EnableUIButton(int button, bool enable);

    CommandProcessor* commands_ = nullptr;
    UiValue uiObject_;
    MediaPlayer* player_ = nullptr;
    bool visible_ = false;
    int currentMediaId_ = 0;
    MediaPlayer::MediaInfo info_;

    // UI-thread view of the player, built from its messages.
    int playingState_ = MediaPlayer::StateClosed;
    int mediaState_ = MediaPlayer::MediaNoMediaOpened;
    bool mediaOpened_ = false;
    bool finished_ = false;
    bool pausedServer_ = false;  // this player paused the server's background work
    Subtitles subtitles_;
    long shownSubtitle_ = -1;  // index of the entry on the movie, -1: none
    bool refreshButtons_ = false;
    int position_ = 0;
    int bufferingRequest_ = 0;  // 1 hide the spinner, 2 show it
    bool noSoundPending_ = false;  // the player has no sound output; not told yet
    bool noSoundTold_ = false;

    std::unique_ptr<MovieSurface2D> surface_;
    uint64_t nextPlayHeadTime_ = 0;
    uint64_t nextVignetteTime_ = 0;

    // Handed over by the library's threads.
    std::mutex lock_;
    std::shared_ptr<MediaPlayer::Frame> heldFrame_;
    std::deque<Message> messages_;
};


}  // namespace ZORVA
