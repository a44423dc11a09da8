/*
 * Keeps a looping background video or a still picture behind the movie, with at most one of the
 * two visible. The library's callbacks log, queue messages and park the newest frame under lock_;
 * Update takes both over and does the seeking, the surface setup and the upload. Show is the place
 * that decides between video, picture and nothing, and the two setters change their flag and run
 * it again. Init comes first, since it makes the player and the picture the other methods work on.
 */
#include "frontend/media/BGVideoPlayer.h"

#include <utility>

#include "Logger.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/render/Renderer.h"

namespace ZORVA {

BGVideoPlayer::BGVideoPlayer() = default;

// Shutdown leaves player_, surface_ and picture_ null, so running it here after an explicit call
// does no harm.
BGVideoPlayer::~BGVideoPlayer() { Shutdown(); }

// May be called again: an existing player and picture are kept, and only the file names and the
// flag change. A new video name counts from the next Open.
bool BGVideoPlayer::Init(const std::string& videoFile, const std::string& pictureFile, bool showVideo) {
    videoFile_ = videoFile;
    pictureFile_ = pictureFile;
    showVideo_ = showVideo;

    MediaPlayer::Options options;
    options.callback = this;
    options.flag1 = 1;
    options.flag2 = 0;
    Renderer* renderer = Renderer::Instance();
    options.frameFormat = renderer ? renderer->GetVideoFrameFormat() : MediaPlayer::FrameFormatRGB;
    if (!player_) player_ = MediaPlayer::Create(options);
    if (!player_) return false;

    int width = 0, height = 0;
    FrontEndContext* context = FrontEndContext::Instance();
    if (UserInterface* ui = context ? context->GetUI() : nullptr) ui->GetViewportSize(&width, &height);

    if (!picture_) {
        // Built in a local and handed to picture_ only when complete, so after a failed Create
        // picture_ is still null and a later Init tries again.
        std::unique_ptr<Texture2D> picture(CreateTexture2D());
        if (!picture || !picture->Create(pictureFile_, width, height)) return false;
        picture->SetVisible(false);
        picture_ = std::move(picture);
        if (renderer) renderer->AddRenderObject(picture_.get());
    }
    return true;
}

// May be called repeatedly with the same value: opened_ keeps a running video from being opened a
// second time.
void BGVideoPlayer::Show(bool shown) {
    shown_ = shown;
    if (shown && showVideo_) {
        if (surface_) surface_->SetVisible(true);
        if (picture_) picture_->SetVisible(false);
        if (!windowShown_) {
            // Nobody sees it: opened when the window comes back.
            CloseVideo();
            return;
        }
        if (!opened_ && player_) {
            // Marks that Open was called, not that it succeeded; the outcome arrives later as a
            // media state message.
            opened_ = true;
            failureLogged_ = false;
            player_->Open(ResolveFrontendDataFile(videoFile_), MediaPlayer::OpenLoop, 0, 0);
        }
        return;
    }
    // Hidden or in picture mode no medium is wanted, so it is closed in both cases; the picture
    // then follows `shown`.
    CloseVideo();
    if (picture_) picture_->SetVisible(shown);
}

void BGVideoPlayer::SetShowVideo(bool showVideo) {
    if (showVideo == showVideo_) return;
    showVideo_ = showVideo;
    Show(shown_);
}

void BGVideoPlayer::SetWindowShown(bool windowShown) {
    if (windowShown == windowShown_) return;
    windowShown_ = windowShown;
    Show(shown_);
}

// Closes the medium; what the library had handed over for it is dropped.
void BGVideoPlayer::CloseVideo() {
    // Close comes before the queue is emptied, so whatever the library delivers up to that point
    // is dropped as well.
    if (opened_ && player_) player_->Close();
    opened_ = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pendingFrame_.reset();
        messages_.clear();
    }
    mediaState_ = MediaPlayer::MediaNoMediaOpened;
    playingState_ = MediaPlayer::StateClosed;
    setupNeeded_ = false;
    seekToStart_ = false;
    // The surface goes with its medium (opening again makes a new one), so
    // the closed medium's last frame is never shown again.
    RemoveSurface();
}

void BGVideoPlayer::OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) {
    // One frame is held at a time: a newer one replaces a frame Update has not taken yet, so a
    // slow UI thread skips frames instead of piling them up.
    std::lock_guard<std::mutex> guard(lock_);
    pendingFrame_ = std::move(frame);
}

void BGVideoPlayer::OnMessage(int type, int value) {
    Logger& log = Logger::Instance();
    switch (type) {
    case MediaPlayer::MessageMediaState:
        log.Log(LogLevelLog, "OnMessageBG(MEDIA_STATE_CHANGED)");
        break;
    case MediaPlayer::MessagePlayingState: {
        const char* name = value == MediaPlayer::StateClosed    ? "CLOSED)"
                           : value == MediaPlayer::StateStopped ? "STOPPED)"
                           : value == MediaPlayer::StatePlaying ? "PLAYING)"
                           : value == MediaPlayer::StatePaused  ? "PAUSED)"
                                                                : "UNDEFINED)";
        log.Log(LogLevelLog, "OnMessageBG(PLAYING_STATE_CHANGED, %s\n", name);
        break;
    }
    case MediaPlayer::MessagePlaybackFinished:
        log.Log(LogLevelLog, "OnMessageBG(PLAYBACK_FINISHED)");
        // Finished is logged but not queued: the video was opened with OpenLoop, so Update has
        // nothing to do for it.
        return;
    default:
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(Message{type, value});
}

void BGVideoPlayer::OnError(int, const std::string& text) {
    Logger::Instance().Log(LogLevelError, "Mediaplayer(BG) error: %s", text.c_str());
}

void BGVideoPlayer::RemoveSurface() {
    // Moved out first, so surface_ is already null during the teardown. The renderer was given a
    // raw pointer and has to let go of it before the surface is destroyed.
    std::unique_ptr<MovieSurface2D> surface = std::move(surface_);
    if (!surface) return;
    if (Renderer* renderer = Renderer::Instance()) renderer->RemoveRenderObject(surface.get());
    surface->Destroy();
}

void BGVideoPlayer::Update(uint64_t, uint64_t) {
    std::deque<Message> arrived;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The swap takes the whole queue at once, so the lock is not held while messages are acted
        // on; later arrivals wait for the next Update.
        arrived.swap(messages_);
    }
    for (const Message& message : arrived) {
        if (message.type == MediaPlayer::MessageMediaState) {
            mediaState_ = message.value;
            // Only noted here: the setup runs once after the loop, with the last state of the
            // batch.
            if (message.value != MediaPlayer::MediaNoMediaOpened) setupNeeded_ = true;
        } else if (message.type == MediaPlayer::MessagePlayingState) {
            if (message.value == MediaPlayer::StatePaused) seekToStart_ = true;
            playingState_ = message.value;
        }
    }
    // The seek is made here, never from inside the library's callback.
    if (seekToStart_) {
        seekToStart_ = false;
        if (opened_ && player_) player_->Seek(0);
    }

    if (mediaState_ == MediaPlayer::MediaNoMediaOpened) return;
    if (mediaState_ != MediaPlayer::MediaOpenOk) {
        // Once per failed open: the state stays until the video is opened again.
        if (!failureLogged_) {
            failureLogged_ = true;
            Logger::Instance().Log(LogLevelError, "Unable to play background video, error %d", mediaState_);
        }
        return;
    }
    if (setupNeeded_) {
        setupNeeded_ = false;
        info_ = MediaPlayer::MediaInfo();
        if (player_) player_->GetMediaInfo(info_);
        // The surface is made in the medium's own size, which is known only now that the medium is
        // open.
        RemoveSurface();
        if (!info_.videoCodec.empty()) {
            std::unique_ptr<MovieSurface2D> surface(CreateMovieSurface2D());
            if (surface && surface->Create(info_.width, info_.height)) {
                // Show ran before this surface existed, so the flags have to be applied here.
                surface->SetVisible(shown_ && showVideo_);
                surface_ = std::move(surface);
                if (Renderer* renderer = Renderer::Instance()) renderer->AddRenderObject(surface_.get());
            }
            if (player_) player_->Play();
        } else {
            Logger::Instance().Log(LogLevelError, "Background video has no video information!");
        }
    }
    if (playingState_ != MediaPlayer::StatePlaying || info_.videoCodec.empty()) return;
    if (!surface_ || !surface_->IsVisible()) return;
    std::shared_ptr<MediaPlayer::Frame> frame;
    {
        std::lock_guard<std::mutex> guard(lock_);
        frame = std::move(pendingFrame_);
    }
    if (!frame || !frame->data) return;
    // UploadFrame gets only a pointer and a byte count, so the dimensions are compared here: a
    // 1280x720 frame is dropped by a 1920x1080 surface.
    if (frame->width != surface_->GetVideoWidth() || frame->height != surface_->GetVideoHeight()) return;
    surface_->UploadFrame(frame->data.get(), frame->size);
}

void BGVideoPlayer::Shutdown() {
    if (player_) {
        // The player goes first, then the queue is emptied and the surface and picture leave the
        // renderer.
        player_->Stop();
        player_->Close();
        MediaPlayer::Release(player_);
        player_ = nullptr;
    }
    opened_ = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pendingFrame_.reset();
        messages_.clear();
    }
    RemoveSurface();
    if (picture_) {
        if (Renderer* renderer = Renderer::Instance()) renderer->RemoveRenderObject(picture_.get());
        picture_->Destroy();
        picture_.reset();
    }
}

}  // namespace ZORVA
