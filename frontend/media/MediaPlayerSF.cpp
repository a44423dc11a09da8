/*
 * Plays the items of the current playlist and keeps the movie, the background, the screensaver and
 * the background tasks in step with them. Library callbacks park the newest frame and queue
 * messages under lock_; Update applies them on the UI thread, starts an opened medium and moves on
 * when one has finished. ChangeMedia only asks for an open, whose outcome comes back through that
 * queue. Button events and text commands both end in OnSimpleButtonClick. ClosePlayer runs between
 * two media, so that neither frames nor state carry over.
 */
#include "frontend/media/MediaPlayerSF.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/Playlist.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/TextLists.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserData.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/render/Renderer.h"

namespace ZORVA {

namespace {

// Indexed by button id. SetUIButton and EnableUIButton let ids from 0 to NextButton through, so
// the order must follow the ids, with NextButton last.
const char* const kButtonNames[] = {"shuffleButton", "loopButton", "zoomButton", "previousButton", "nextButton"};
const char* const kWrongParam = "<ERROR WRONG param>";

const char* MediaStateLogName(int value) {
    // The range is checked before the lookup, so a value outside the known states gives the marker
    // text in the log. PlayingStateLogName works the same way.
    if (value < MediaPlayer::MediaNoMediaOpened || value > MediaPlayer::MediaAudioInitError) return kWrongParam;
    return MediaPlayer::MediaStateName(value);
}

const char* PlayingStateLogName(int value) {
    if (value < MediaPlayer::StateClosed || value > MediaPlayer::StatePaused) return kWrongParam;
    return MediaPlayer::PlayingStateName(value);
}

// The two ends have names and the values between are given as digits: 7 gives "7", while -1 and 13
// give the marker. Digits need storage of their own, hence a std::string and not a const char*.
std::string DownloaderEventLogName(int value) {
    if (value == 0) return "DOWNLOAD_CONNECTED";
    if (value == 12) return "DOWNLOAD_COMPLETED";
    if (value < 0 || value > 12) return kWrongParam;
    return std::to_string(value);
}

// Null while there is no context. Callers then fall back to volume 100 and to shuffle and loop
// switched off.
ApplicationConfig* Config() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? &context->GetConfig() : nullptr;
}

int ConfiguredVolume() {
    ApplicationConfig* config = Config();
    return config ? config->Volume : 100;
}

UIScriptInterface* Script() {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    return ui ? ui->GetScriptInterface() : nullptr;
}

void SetMediaPlaying(bool playing) {
    if (UIScriptInterface* script = Script()) script->SetMediaPlaying(playing);
}

void ShowBackground(bool show) {
    if (FrontEndContext* context = FrontEndContext::Instance()) context->ShowBGVideo(show);
}

void EnableScreensaver(bool enable) {
    if (FrontEndContext* context = FrontEndContext::Instance()) context->EnableScreensaver(enable);
}

void ShowCursor(bool show) {
    Renderer* renderer = Renderer::Instance();
    WindowInterface* window = renderer ? renderer->GetWindow() : nullptr;
    if (window) window->ShowCursor(show);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: for a text shorter than the tail the unsigned subtraction
    // would wrap around. For "a.m4p" and ".m4p" the comparison starts at 5 - 4 = 1.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

MediaPlayerSF::MediaPlayerSF(CommandProcessor* commands) : commands_(commands) {}

void MediaPlayerSF::SetCommandProcessor(CommandProcessor* commands) {
    // The old processor may hold a registration on this object, so it is told to drop it before
    // the pointer changes. Registering with the new one is left to Init.
    if (commands_ && commands_ != commands) commands_->UnregisterTarget(this);
    commands_ = commands;
}

MediaPlayerSF::~MediaPlayerSF() {
    // Unlike Shutdown this does not call Stop, so destruction makes no calls to the movie and
    // leaves the playlist and background alone. After Shutdown the player and the surface are
    // already null.
    if (commands_) commands_->UnregisterTarget(this);
    if (player_) {
        MediaPlayer::Release(player_);
        player_ = nullptr;
    }
    DestroySurface();
}

MediaPlayer::Options MediaPlayerSF::MakeOptions() const {
    MediaPlayer::Options options;
    options.flag1 = 1;
    options.flag2 = 1;
    // The method is const, but the callback pointer has to be writable, hence the cast. Init and
    // ChangeMedia both start from these options, so the callback and the frame format stay the
    // same.
    options.callback = const_cast<MediaPlayerSF*>(this);
    Renderer* renderer = Renderer::Instance();
    options.frameFormat = renderer ? renderer->GetVideoFrameFormat() : MediaPlayer::FrameFormatRGB;
    return options;
}

bool MediaPlayerSF::Init() {
    MediaPlayer::Options options = MakeOptions();
    options.queue = 30;
    options.reserved1 = 120000;
    options.depth = 5000000;
    options.threshold = 4000000;
    options.reserved2 = 100;
    if (!player_) player_ = MediaPlayer::Create(options);
    // The alias is made only when the registration succeeded. A failed registration does not fail
    // Init, whose result speaks for the player alone.
    if (commands_ && commands_->RegisterObjectFunction("MediaPlayerSF", "PlayerEvent", this,
                                                       &MediaPlayerSF::PlayerEvent)) {
        commands_->CreateAlias("MediaPlayerSF.PlayerEvent", "MediaPlayer");
    }
    return player_ != nullptr;
}

void MediaPlayerSF::Shutdown() {
    // Commands are cut off before the player is taken down. Stop must run while the player still
    // exists, because it closes the medium and also resumes background tasks and the screensaver.
    if (commands_) commands_->UnregisterTarget(this);
    if (player_) {
        Stop();
        MediaPlayer::Release(player_);
        player_ = nullptr;
    }
    DestroySurface();
}

// ------------------------------------------------------------ library threads

void MediaPlayerSF::OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) {
    std::lock_guard<std::mutex> guard(lock_);
    // Just the newest frame is held; one that was not uploaded in time is replaced.
    heldFrame_ = std::move(frame);
}

void MediaPlayerSF::OnMessage(int type, int value) {
    Logger& log = Logger::Instance();
    // A case that breaks goes on to the queue for Update, one that returns ends here. Downloader
    // and non-real-time events are therefore only logged, while positions are queued without a log
    // line.
    switch (type) {
    case MediaPlayer::MessageMediaState:
        log.Log(LogLevelLog, "OnMessage(MEDIA_STATE_CHANGED, %s)", MediaStateLogName(value));
        break;
    case MediaPlayer::MessagePlayingState:
        log.Log(LogLevelLog, "OnMessage(PLAYING_STATE_CHANGED, %s)", PlayingStateLogName(value));
        break;
    case MediaPlayer::MessagePlaybackFinished:
        log.Log(LogLevelLog, "OnMessage(PLAYBACK_FINISHED)");
        break;
    case MediaPlayer::MessageDownloaderEvent:
        log.Log(LogLevelLog, "OnMessage(DOWNLOADER_EVENT, %s)", DownloaderEventLogName(value).c_str());
        return;
    case MediaPlayer::MessagePosition:
        break;
    case MediaPlayer::MessageNonRealTime:
        log.Log(LogLevelLog, "OnMessage(NON_REALTIME_PLAYBACK)");
        return;
    case MediaPlayer::MessageBufferingWait:
        log.Log(LogLevelLog, "OnMessage(BUFFERING_PLEASE_WAIT)");
        break;
    case MediaPlayer::MessageBufferingReady:
        log.Log(LogLevelLog, "OnMessage(BUFFERING_READY)");
        break;
    case MediaPlayer::MessageNoSoundOutput:
        log.Log(LogLevelLog, "OnMessage(NO_SOUND_OUTPUT)");
        break;
    default:
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(Message{type, value});
}

void MediaPlayerSF::OnError(int, const std::string& text) {
    Logger::Instance().Log(LogLevelError, "Mediaplayer(SF) error: %s", text.c_str());
}

// ------------------------------------------------------------------ UI thread

void MediaPlayerSF::ApplyMessage(const Message& message) {
    // Only records state; the movie and the player are called once Update has applied the whole
    // batch, so the last message of a kind counts. Buffering followed by playing in one batch
    // leaves bufferingRequest_ at 1, and just hideSpinner is sent.
    switch (message.type) {
    case MediaPlayer::MessageMediaState:
        mediaState_ = message.value;
        // Failed opens set this too; Update clears it again on its error path, so OnMediaOpened
        // runs for successful opens only.
        if (message.value != MediaPlayer::MediaNoMediaOpened) mediaOpened_ = true;
        break;
    case MediaPlayer::MessagePlayingState:
        playingState_ = message.value;
        // In bufferingRequest_ 1 asks for the spinner to be hidden, 2 for it to be shown, and 0
        // means nothing is pending.
        if (message.value == MediaPlayer::StatePlaying) bufferingRequest_ = 1;
        if (message.value == MediaPlayer::StateBuffering) bufferingRequest_ = 2;
        break;
    case MediaPlayer::MessagePlaybackFinished:
        finished_ = true;
        break;
    case MediaPlayer::MessagePosition:
        position_ = message.value;
        break;
    case MediaPlayer::MessageBufferingWait:
        bufferingRequest_ = 2;
        break;
    case MediaPlayer::MessageBufferingReady:
        bufferingRequest_ = 1;
        break;
    case MediaPlayer::MessageNoSoundOutput:
        if (!noSoundTold_) noSoundPending_ = true;
        break;
    default:
        break;
    }
}

void MediaPlayerSF::TellNoSound() {
    // The notice stays pending while the player is hidden or has no UI object, so it is not lost
    // when the message arrives early.
    if (!noSoundPending_ || !visible_ || !UIValid()) return;
    noSoundPending_ = false;
    // Once per run: every later item plays without sound as well.
    noSoundTold_ = true;
    const UiValue text = UiValue::String(kNoSoundText);
    if (!CallUI("showNotice", &text, 1)) {
        Logger::Instance().Log(LogLevelWarn, "Unable to invoke 'showNotice' on media player AS object");
    }
}

void MediaPlayerSF::Update(uint64_t now, uint64_t) {
    std::deque<Message> arrived;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The queue is taken in one step, so handling a message never blocks the library's threads
        // on lock_, and a ClosePlayer further down can take the lock itself.
        arrived.swap(messages_);
    }
    for (const Message& message : arrived) ApplyMessage(message);

    if (mediaState_ == MediaPlayer::MediaNoMediaOpened) return;
    if (mediaState_ != MediaPlayer::MediaOpenOk) {
        // Kept for the log and the text, because mediaState_ is reset here. Without that reset the
        // error screen would come up again on every Update.
        const int failed = mediaState_;
        const std::string text = failed == MediaPlayer::MediaNotFound ? "Oops! ZORVA can't find this file."
                                                                       : "Oops! ZORVA can't play this file type yet.";
        mediaState_ = MediaPlayer::MediaNoMediaOpened;
        mediaOpened_ = false;
        Logger::Instance().Log(LogLevelError, "Unable to play media, error %d", failed);
        if (UIScriptInterface* script = Script()) script->DisplayErrorScreen(text, true, {{"Ok", 0}}, true);
        return;
    }
    if (mediaOpened_) {
        // Cleared before the call, so one open is handled once.
        mediaOpened_ = false;
        OnMediaOpened();
    }
    TellNoSound();
    if (finished_) {
        finished_ = false;
        OnMediaFinished();
        // The next item (or nothing) is open now; its messages come later.
        if (mediaState_ != MediaPlayer::MediaOpenOk) return;
    }
    // OnShow only sets the flag. The buttons are brought up to date here, once a medium is open
    // and the UI object can be called; until then the flag stays set.
    if (refreshButtons_ && UIValid()) {
        refreshButtons_ = false;
        RefreshButtons();
    }
    if (playingState_ != MediaPlayer::StatePlaying) return;
    if (bufferingRequest_ == 1) CallUI("hideSpinner");
    if (bufferingRequest_ == 2) CallUI("showSpinner");
    bufferingRequest_ = 0;
    if (now >= nextPlayHeadTime_) {
        if (visible_) {
            const UiValue args[2] = {UiValue::Number(position_), UiValue::Number(static_cast<double>(info_.duration))};
            CallUI("updatePlayHead", args, 2);
        }
        // Counted from this frame and not from the last due time, so after a long gap there is one
        // call and no burst of missed ones.
        nextPlayHeadTime_ = now + kPlayHeadPeriodMs;
    }
    if (IsVideo()) {
        // The position is the last one the library reported, so subtitles follow the medium and
        // not the frame clock.
        ShowSubtitleAt(position_);
        UploadHeldFrame();
    }
}

void MediaPlayerSF::LoadSubtitlesFor(const std::string& mediaPath) {
    ClearSubtitles();
    const size_t slash = mediaPath.rfind('/');
    const size_t dot = mediaPath.rfind('.');
    // A dot counts as the start of an extension only after the last slash: "films/clip.mkv" gives
    // "films/clip", but "films.old/clip" is kept whole.
    const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                 ? mediaPath
                                 : mediaPath.substr(0, dot);
    for (const char* extension : {".srt", ".SRT"}) {
        const std::string path = base + extension;
        if (!IsValidFile(path)) continue;
        if (subtitles_.Load(path)) {
            Logger::Instance().Log(LogLevelLog, "Subtitles: %d entries from '%s'",
                                   static_cast<int>(subtitles_.Entries().size()), path.c_str());
        }
        // The first file that exists ends the search whether it loads or not; ".SRT" is tried only
        // when there is no ".srt".
        return;
    }
}

void MediaPlayerSF::ShowSubtitleAt(int64_t positionMs) {
    const std::vector<SubtitleEntry>& entries = subtitles_.Entries();
    if (entries.empty()) return;
    // Entries come in time order: the last one that has started, if it has
    // not ended yet.
    const auto after = std::upper_bound(entries.begin(), entries.end(), positionMs,
                                        [](int64_t at, const SubtitleEntry& entry) { return at < entry.startMs; });
    // With entries from 1000 to 3000 and from 5000 to 7000, position 2000 gives index 0. At 4000
    // the first entry is still the last one started but has ended, which gives -1, and so does
    // 500, before any start. The end time itself is no longer shown.
    long index = -1;
    if (after != entries.begin() && positionMs < std::prev(after)->endMs) index = std::prev(after) - entries.begin();
    // This runs on each Update while a video plays, so the movie is called only when the index
    // changes: from -1 to 0 shows a text, from 0 to 1 replaces it, back to -1 hides it.
    if (index == shownSubtitle_) return;
    shownSubtitle_ = index;
    if (index < 0) {
        CallUI("hideSubtitle");
        return;
    }
    const UiValue text = UiValue::String(entries[static_cast<size_t>(index)].text);
    CallUI("showSubtitle", &text, 1);
}

void MediaPlayerSF::ClearSubtitles() {
    if (shownSubtitle_ >= 0) CallUI("hideSubtitle");
    // Has to go back to -1, or entry 0 of the next file could be taken for the one already on
    // screen.
    shownSubtitle_ = -1;
    subtitles_.Clear();
}

void MediaPlayerSF::UploadHeldFrame() {
    if (!surface_) return;
    std::shared_ptr<MediaPlayer::Frame> frame;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The lock covers only the move of the pointer. The upload then runs without it, and the
        // local shared pointer keeps the frame alive even if a new one arrives meanwhile.
        frame = std::move(heldFrame_);
    }
    if (!frame || !frame->data) return;
    // A late frame of the previous medium has another size: it is dropped.
    if (frame->width != surface_->GetVideoWidth() || frame->height != surface_->GetVideoHeight()) return;
    surface_->UploadFrame(frame->data.get(), frame->size);
}

void MediaPlayerSF::OnMediaOpened() {
    info_ = MediaPlayer::MediaInfo();
    // Filled before the branch below, whose video side takes the subtitle path and the surface
    // size from it.
    if (player_) player_->GetMediaInfo(info_);
    if (IsVideo()) {
        LoadSubtitlesFor(info_.path);
        ShowBackground(false);
        // One pause for as long as videos play, whatever their number.
        if (!pausedServer_) pausedServer_ = PostPauseBackgroundTasks(true);
        CreateSurface(info_.width, info_.height);
    } else {
        ShowBackground(true);
        // ChangeMedia closes the medium but leaves the surface in place, so the one of a preceding
        // video has to go here.
        DestroySurface();
    }
    EnableScreensaver(false);

    std::ostringstream text;
    text << "Opened media file: '" << info_.path << "' [" << MediaPlayer::SourceName(info_.source) << "]\n"
         << "Filesize: " << info_.fileSize << ", Seek: " << (info_.seekable ? "TRUE" : "FALSE") << "\n"
         << "Container: " << info_.container << ", Bitrate: " << info_.bitrate << "\n"
         << "Title: " << (info_.title.empty() ? "<Unknown>" : info_.title) << ", Duration: " << info_.duration << "\n"
         << "VideoInfo: " << info_.videoCodec << ", " << info_.width << "x" << info_.height << ", "
         << info_.framesPerSecond << "fps \n"
         << "AudioInfo: " << info_.audioCodec << ", " << info_.channels << " channels, " << info_.bitsPerSample
         << " bps, sample rate: " << info_.sampleRate;
    // Passed as an argument and not as the format, since a path or title may contain a percent
    // sign.
    Logger::Instance().Log(LogLevelLog, "%s", text.str().c_str());

    if (player_) {
        player_->Play();
        // The volume comes from the configuration, where ActionVolume stores it, so a change made
        // during one item holds for the next.
        player_->SetVolume(ConfiguredVolume());
    }
    SetMediaPlaying(true);
    if (Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist()) {
        PostUpdatePlayDate(playlist->GetCurrentItemId());
    }
}

void MediaPlayerSF::OnMediaFinished() {
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    if (!playlist) {
        Logger::Instance().Log(LogLevelError, "No current playlist in MediaPlayerSF::OnMediaFinished");
    } else if (!playlist->IsFinished()) {
        PlayNext();
        return;
    }
    // Stop deletes the current playlist, so `playlist` must not be used from here on.
    Stop();
    SetMediaPlaying(false);
    if (visible_ && UIValid()) {
        CallUI("stopVideo");
        CallUI("goBackScreen");
    }
}

bool MediaPlayerSF::PlayList(const std::vector<int>& mediaIds, int startMediaId) {
    if (mediaIds.empty()) return false;
    PlaylistManager& manager = PlaylistManager::Instance();
    Playlist* current = manager.GetCurrentPlaylist();
    // The same items with the same current item are already being played: nothing is restarted and
    // the call counts as a success.
    if (current && !current->IsEmpty() && current->HasSameItems(mediaIds) &&
        current->GetCurrentItemId() == startMediaId) {
        return true;
    }
    ApplicationConfig* config = Config();
    const bool shuffle = config && config->Shuffle;
    const bool loop = config && config->Loop;
    if (manager.CreatePlaylist(mediaIds, shuffle, loop, true, -1) < 0) return false;
    Playlist* playlist = manager.GetCurrentPlaylist();
    if (!playlist) return false;
    // With a single item there is nothing to step to. For several, ChangeMedia narrows this
    // further at the ends of the list when the player is visible.
    const bool several = mediaIds.size() > 1;
    EnableUIButton(PreviousButton, several);
    EnableUIButton(NextButton, several);
    // An id below 1 names no starting item, so the playlist's own Next picks it.
    if (startMediaId < 1) return PlayNext();
    if (!playlist->SetCurrentItem(startMediaId)) return false;
    return ChangeMedia(startMediaId);
}

bool MediaPlayerSF::PlayNext() {
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    if (!playlist) return false;
    const int id = playlist->Next();
    // A negative id means the playlist has no item to give. ChangeMedia is then not reached and
    // the running medium goes on; PlayPrevious works the same way.
    return id >= 0 && ChangeMedia(id);
}

bool MediaPlayerSF::PlayPrevious() {
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    if (!playlist) return false;
    const int id = playlist->Previous();
    return id >= 0 && ChangeMedia(id);
}

void MediaPlayerSF::ApplyBufferOverride(MediaPlayer::Options& options) const {
    std::string value;
    if (!GetDebugString("OverrideBufferSettings", value)) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    ParseKeyValueList(value, pairs, ';');
    for (const auto& pair : pairs) {
        // The conversions throw on text without a leading number and on values out of range. The
        // try sits inside the loop, so a bad pair is skipped with a warning and the others still
        // apply; settings without a pair keep the value they came with.
        try {
            if (pair.first == "queue") options.queue = std::stoi(pair.second);
            if (pair.first == "depth") options.depth = std::stoll(pair.second);
            if (pair.first == "threshold") options.threshold = std::stoi(pair.second);
        } catch (const std::exception&) {
            Logger::Instance().Log(LogLevelWarn, "Ignoring buffer setting '%s'", pair.first.c_str());
        }
    }
    Logger::Instance().Log(LogLevelLog, "%s",
                           ("Overriding buffer settings: '" + value + "' -> queue = " + std::to_string(options.queue) +
                            ", depeth = " + std::to_string(options.depth) +
                            ", threshold = " + std::to_string(options.threshold) + " -> [SUCCESS]")
                               .c_str());
}

// True means that the open was asked for, not that it succeeded. The path is read from the
// playlist's current item, so the caller must have moved the playlist to mediaId first.
bool MediaPlayerSF::ChangeMedia(int mediaId) {
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    if (!playlist || !player_) return false;
    CallUI("showSpinner");
    std::string path;
    // Asked before ClosePlayer, so without a path the running medium is not closed.
    if (!playlist->GetCurrentItemPath(path)) return false;
    ClosePlayer();
    info_ = MediaPlayer::MediaInfo();

    if (visible_ && UIValid()) {
        const UiValue id = UiValue::Number(mediaId);
        if (!CallUI("changeMedia", &id, 1)) {
            Logger::Instance().Log(LogLevelError, "Failed to invoke 'changeMedia' on media player AS object");
        }
        // With looping both directions stay open. Without it, the first of three items has only
        // Next enabled, the middle one both and the last only Previous.
        const bool loop = playlist->IsLoop();
        EnableUIButton(NextButton, loop || !playlist->IsLastItem());
        EnableUIButton(PreviousButton, loop || !playlist->IsFirstItem());
    }

    std::string overridePath;
    // Replaces the path alone: the playlist, mediaId and what the movie was told stay those of the
    // original item.
    if (GetDebugString("OverrideMedia", overridePath)) {
        path = overridePath;
        Logger::Instance().Log(LogLevelLog, "Overriding input filename for mediaplayer with '%s'", path.c_str());
    }

    MediaPlayer::Options options = MakeOptions();
    ApplyBufferOverride(options);
    const int result = player_->SetOptions(options);
    // A refusal is logged and the open goes on regardless.
    if (result != 0) {
        Logger::Instance().Log(LogLevelError, "Failed to set options with errorcode %d", result);
    }

    if (EndsWith(path, ".m4p")) {
        // Refused without calling Open, so no message will come; the state is set by hand and the
        // next Update shows the error screen as for a failed open. This must stay after
        // ClosePlayer, which resets the state.
        mediaState_ = MediaPlayer::MediaWrongType;
        return false;
    }
    currentMediaId_ = mediaId;
    player_->Open(path, 0, 0, 0);
    return true;
}

// Closes the medium; what the library had handed over for it is dropped, so
// nothing of it reaches the next medium.
void MediaPlayerSF::ClosePlayer() {
    // Closed before the queue is emptied, so messages and frames delivered up to then go with the
    // rest.
    if (player_) player_->Close();
    ClearSubtitles();
    std::lock_guard<std::mutex> guard(lock_);
    heldFrame_.reset();
    messages_.clear();
    // Set by hand, because any message that reported the closing was just cleared along with the
    // queue.
    mediaState_ = MediaPlayer::MediaNoMediaOpened;
    playingState_ = MediaPlayer::StateClosed;
    mediaOpened_ = false;
    finished_ = false;
    bufferingRequest_ = 0;
    position_ = 0;
}

void MediaPlayerSF::Stop() {
    SetMediaPlaying(false);
    ClosePlayer();
    DestroySurface();
    playingState_ = MediaPlayer::StateClosed;
    mediaState_ = MediaPlayer::MediaNoMediaOpened;
    // Answers the one pause OnMediaOpened posted. The flag keeps a Stop without a preceding video,
    // or a second Stop, from posting a resume of its own.
    if (pausedServer_) {
        PostPauseBackgroundTasks(false);
        pausedServer_ = false;
    }
    // Hidden, the player gets no OnHide that would bring the background back.
    if (!visible_) ShowBackground(true);
    EnableScreensaver(true);
    PlaylistManager::Instance().DeleteCurrentPlaylist();
}

bool MediaPlayerSF::IsActive() const {
    // Buffering and paused count as active, so a paused video still keeps the background away in
    // OnShow and OnHide.
    return playingState_ == MediaPlayer::StatePlaying || playingState_ == MediaPlayer::StateBuffering ||
           playingState_ == MediaPlayer::StatePaused;
}

void MediaPlayerSF::OnShow() {
    visible_ = true;
    if (IsActive() && IsVideo()) ShowBackground(false);
    // Takes back the vignette OnHide put on while the medium went on behind another screen.
    if (surface_) surface_->SetVignette(false);
    CallUI("hideSpinner");
    refreshButtons_ = true;
}

void MediaPlayerSF::OnHide() {
    const bool active = IsActive();
    // An active video stays in view behind the next screen, so the background returns only when
    // there is none.
    if (!(active && IsVideo())) ShowBackground(true);
    if (active && surface_) surface_->SetVignette(true);
    // ShowMouse may have hidden the cursor, and the next screen needs it back.
    ShowCursor(true);
    visible_ = false;
}

void MediaPlayerSF::ShowMouse(bool show) {
    // Hiding is granted only while the player is visible with an open medium that has reached
    // StatePlaying; otherwise the request turns into showing. The >= relies on the numeric order
    // of the playing states.
    if (!show && !(visible_ && playingState_ >= MediaPlayer::StatePlaying && mediaState_ == MediaPlayer::MediaOpenOk)) {
        show = true;
    }
    ShowCursor(show);
}

void MediaPlayerSF::SetVignette(bool apply, bool on) {
    const uint64_t now = FrameClock::NowMs();
    // A call inside the period is dropped, not put off. The period starts with each accepted call,
    // even one that changes nothing because `apply` is false or there is no surface.
    if (now < nextVignetteTime_) return;
    nextVignetteTime_ = now + kVignettePeriodMs;
    if (apply && surface_) surface_->SetVignette(on);
}

bool MediaPlayerSF::HasVignette(bool apply) { return apply && surface_ && surface_->HasVignette(); }

void MediaPlayerSF::SetUIObject(UserData* object) {
    // A null pointer or a holder of another type gives null from the cast, and the present UI
    // object is kept.
    if (auto* holder = dynamic_cast<SimpleDataHolder<UiValue>*>(object)) SetUIObject(holder->Get());
}

void MediaPlayerSF::OnSimpleButtonClick(Event& event) {
    // The type id is what makes the static_cast below valid, so this test has to stay in front of
    // it.
    if (event.GetType() != Event_OnMediaPlayerSimpleButtonClick::TypeId) return;
    const auto& click = static_cast<const Event_OnMediaPlayerSimpleButtonClick&>(event);
    ApplicationConfig* config = Config();
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    switch (click.button) {
    case ActionPlay:
        // The player is asked directly, because playingState_ changes only when Update applies the
        // messages and may lag behind.
        if (player_ && player_->GetPlayingState() != MediaPlayer::StateClosed) {
            player_->Play();
            player_->SetVolume(ConfiguredVolume());
        } else {
            Logger::Instance().Log(LogLevelWarn, "Play-button click event without loaded media");
        }
        break;
    case ActionPause:
        if (player_) {
            player_->Pause();
            player_->SetVolume(ConfiguredVolume());
        }
        break;
    case ActionStop:
        Stop();
        if (visible_ && UIValid()) {
            CallUI("stopVideo");
            CallUI("goBackScreen");
        }
        break;
    case ActionMute:
        if (player_) player_->SetMute(click.flag);
        break;
    case ActionVolume:
        if (player_) player_->SetVolume(click.value);
        // Stored as well as applied: Play, Pause and Seek set the configured volume again and
        // would otherwise bring the old one back.
        if (config) config->Volume = click.value;
        break;
    case ActionNext:
        if (!PlayNext()) Logger::Instance().Log(LogLevelError, "Unable to play next item");
        break;
    case ActionPrevious:
        if (!PlayPrevious()) Logger::Instance().Log(LogLevelError, "Unable to play previous item");
        break;
    case ActionShuffle:
        // The playlist takes the change for the current list, the configuration for lists PlayList
        // creates later. Loop is handled alike.
        if (playlist) playlist->SetShuffle(click.flag);
        if (config) config->Shuffle = click.flag;
        break;
    case ActionLoop:
        if (playlist) playlist->SetLoop(click.flag);
        if (config) config->Loop = click.flag;
        break;
    case ActionSeek:
        if (player_) {
            player_->Seek(click.value);
            player_->SetVolume(ConfiguredVolume());
        }
        break;
    case ActionZoom:
        break;
    default:
        Logger::Instance().Log(LogLevelError, "Unhandled media player button event");
        break;
    }
}

// Turns a text command into the event a button click would send. False means an unknown command
// only: NEXT at the end of the list logs its error but still returns true.
bool MediaPlayerSF::PlayerEvent(const std::string& command) {
    ApplicationConfig* config = Config();
    const int volume = player_ ? player_->GetVolume() : ConfiguredVolume();
    int action = -1;
    bool flag = false;
    int value = 0;
    if (command == "PAUSE") {
        const int state = player_ ? player_->GetPlayingState() : MediaPlayer::StateClosed;
        // PAUSE is a toggle: a playing or buffering medium is paused and a paused one played on,
        // while any other state is ignored with a warning.
        if (state == MediaPlayer::StatePlaying || state == MediaPlayer::StateBuffering) {
            action = ActionPause;
        } else if (state == MediaPlayer::StatePaused) {
            action = ActionPlay;
        } else {
            Logger::Instance().Log(LogLevelWarn, "Media player not currently playing. PAUSE ignored.");
            return true;
        }
    } else if (command == "STOP") {
        action = ActionStop;
    } else if (command == "NEXT") {
        action = ActionNext;
    } else if (command == "PREV") {
        action = ActionPrevious;
    } else if (command == "SHUFFLE") {
        action = ActionShuffle;
        // A button event carries the wanted state but a command does not, so the flag is the
        // opposite of the current setting. LOOP and MUTE do the same.
        flag = !(config && config->Shuffle);
    } else if (command == "LOOP") {
        action = ActionLoop;
        flag = !(config && config->Loop);
    } else if (command == "MUTE") {
        action = ActionMute;
        flag = !(player_ && player_->IsMuted());
    } else if (command == "VOLUMEUP") {
        action = ActionVolume;
        // Steps of 5 kept within 0 and 100: 98 goes up to 100 and not 103, and 3 goes down to 0.
        value = std::min(volume + 5, 100);
    } else if (command == "VOLUMEDOWN") {
        action = ActionVolume;
        value = std::max(volume - 5, 0);
    } else {
        Logger::Instance().Log(LogLevelError,
                               "Invalid Mediaplayer command '%s'\nAvailable Commands: PAUSE, STOP, NEXT, PREV, "
                               "SHUFFLE, LOOP, MUTE, VOLUMEUP, VOLUMEDOWN",
                               command.c_str());
        return false;
    }
    Event_OnMediaPlayerSimpleButtonClick event(action, flag, value);
    // Called directly, so the action has been carried out by the time the command returns.
    OnSimpleButtonClick(event);
    return true;
}

// ------------------------------------------------------------- surface and UI

bool MediaPlayerSF::CreateSurface(int width, int height) {
    // The old surface goes first, so after a failure there is none at all. UploadHeldFrame then
    // uploads nothing while the medium plays on.
    DestroySurface();
    std::unique_ptr<MovieSurface2D> surface(CreateMovieSurface2D());
    if (!surface || !surface->Create(width, height)) return false;
    surface_ = std::move(surface);
    if (Renderer* renderer = Renderer::Instance()) renderer->AddRenderObject(surface_.get());
    return true;
}

void MediaPlayerSF::DestroySurface() {
    // The local owns the surface until the end, so it outlives its removal from the renderer,
    // which holds only a raw pointer. Without a surface the call does nothing.
    std::unique_ptr<MovieSurface2D> surface = std::move(surface_);
    if (!surface) return;
    if (Renderer* renderer = Renderer::Instance()) renderer->RemoveRenderObject(surface.get());
    surface->Destroy();
}

void MediaPlayerSF::RefreshButtons() {
    if (!visible_) return;
    if (UIValid()) {
        ApplicationConfig* config = Config();
        SetUIVolume(ConfiguredVolume());
        SetUIButton(ShuffleButton, config && config->Shuffle);
        SetUIButton(LoopButton, config && config->Loop);
    }
    Playlist* playlist = PlaylistManager::Instance().GetCurrentPlaylist();
    const bool several = playlist && playlist->ItemIds().size() > 1;
    // These four depend on the number of items alone: with one item or no playlist they are
    // disabled, with two or more enabled.
    for (int button : {PreviousButton, NextButton, ShuffleButton, LoopButton}) EnableUIButton(button, several);
}

bool MediaPlayerSF::CallUI(const char* name, const UiValue* args, unsigned count) {
    // False stands for a missing UI object as well as for a failed call. Callers that ignore it
    // treat the call as optional, and what the movie returns is dropped.
    if (!UIValid()) return false;
    UiValue result;
    return uiObject_.Invoke(name, &result, args, count);
}

void MediaPlayerSF::SetUIVolume(int volume) {
    // CallUI would refuse as well; testing here gives the missing object a log line of its own,
    // apart from that of a failed call.
    if (!UIValid()) {
        Logger::Instance().Log(LogLevelError, "Cannot call 'setVolume(%d)', no valid AS Object", volume);
        return;
    }
    const UiValue arg = UiValue::Number(volume);
    if (!CallUI("setVolume", &arg, 1)) Logger::Instance().Log(LogLevelError, "Unable to invoked 'setVolume' on UI");
}

void MediaPlayerSF::SetUIButton(int button, bool on) {
    // Must come before the next check, whose log line already uses the id as an index into
    // kButtonNames.
    if (button < 0 || button > NextButton) {
        Logger::Instance().Log(LogLevelError, "Invalid button for id %d", button);
        return;
    }
    if (!UIValid()) {
        Logger::Instance().Log(LogLevelError, "Cannot call 'setButton(%s)', no valid AS Object", kButtonNames[button]);
        return;
    }
    const UiValue args[2] = {UiValue::String(kButtonNames[button]), UiValue::Bool(on)};
    if (!CallUI("setButton", args, 2)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'setButton' on UI (%d, %s)", button,
                               on ? "TRUE" : "FALSE");
    }
}

void MediaPlayerSF::EnableUIButton(int button, bool enable) {
    // The movie has a separate function for each direction, so the flag picks the name and the
    // button is the only argument.
    const char* call = enable ? "enableButton" : "disableButton";
    if (button < 0 || button > NextButton) {
        Logger::Instance().Log(LogLevelError, "Invalid button for id %d", button);
        return;
    }
    if (!UIValid()) {
        Logger::Instance().Log(LogLevelError, "Cannot call '%s(%s)', no valid AS Object", call, kButtonNames[button]);
        return;
    }
    const UiValue arg = UiValue::String(kButtonNames[button]);
    if (!CallUI(call, &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke '%s' for button '%s'", call, kButtonNames[button]);
    }
}

}  // namespace ZORVA
