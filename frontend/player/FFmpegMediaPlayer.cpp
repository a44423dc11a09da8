/*
 * Plays one media file at a time by handing the work to a PlaybackSession and forwarding each
 * control call to it. Open copies the current options into the session's settings and wires its
 * output to the callback: messages and errors pass through the dispatcher, frames go straight
 * across. Close detaches the session, shuts it down and then cancels the dispatcher. Volume and
 * mute live in the player itself, so they carry over from one session to the next.
 */
#include "frontend/player/FFmpegMediaPlayer.h"

#include <algorithm>
#include <utility>

#include "Logger.h"
#include "frontend/player/FrameConverter.h"
#include "frontend/player/PlaybackSession.h"

namespace ZORVA {

FFmpegMediaPlayer::FFmpegMediaPlayer(const Options& optionsIn) : options(optionsIn) {}

FFmpegMediaPlayer::~FFmpegMediaPlayer() { Close(); }

bool FFmpegMediaPlayer::ValidOptions(const Options& candidate) {
    return FrameConverter::BytesPerPixel(candidate.frameFormat) != 0;
}

// Returns 1 and keeps the old options when the frame format has no pixel size. Accepted options
// take effect at the next Open, since a running session has its own copies.
int FFmpegMediaPlayer::SetOptions(const Options& newOptions) {
    if (!ValidOptions(newOptions)) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Unknown frame format %d", newOptions.frameFormat);
        return 1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    options = newOptions;
    return 0;
}

int FFmpegMediaPlayer::Open(const std::string& path, int flags, int, int) {
    // Must come before the locks below: Close takes both mutexes itself, and neither can be locked
    // twice by one thread.
    Close();
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    std::lock_guard<std::mutex> lock(mutex);
    PlaybackSession::Settings settings;
    settings.path = path;
    settings.loop = (flags & OpenLoop) != 0;
    settings.frameFormat = options.frameFormat;
    settings.queue = options.queue;
    settings.depth = options.depth;
    settings.threshold = options.threshold;

    Callback* callback = options.callback;
    const uint64_t generation = dispatcher.Begin(callback);
    MessageDispatcher* messages = &dispatcher;
    PlaybackSession::Sink sink;
    sink.message = [messages, generation](int type, int value) { messages->PostMessage(generation, type, value); };
    sink.error = [messages, generation](int code, const std::string& text) {
        messages->PostError(generation, code, text);
    };
    sink.frame = [callback](std::shared_ptr<Frame> frame) {
        if (callback != nullptr) callback->OnFrame(std::move(frame));
    };
    sink.volume = &volume;
    sink.muted = &muted;
    session = std::make_shared<PlaybackSession>(std::move(settings), std::move(sink));
    session->Start();
    return 0;
}

void FFmpegMediaPlayer::Close() {
    {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
        std::shared_ptr<PlaybackSession> closing;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the pointer move needs this mutex, so state queries and controls don't wait for
            // the shutdown below; they find no session.
            closing = std::move(session);
        }
        if (closing) closing->Shutdown();
    }
    // Outside the lifecycle lock: a message receiver may itself call Close
    // while this waits for it.
    dispatcher.Cancel();
}

// The returned copy keeps the session alive for the caller's whole call, even if Close detaches it
// meanwhile.
std::shared_ptr<PlaybackSession> FFmpegMediaPlayer::Session() {
    std::lock_guard<std::mutex> lock(mutex);
    return session;
}

void FFmpegMediaPlayer::GetMediaInfo(MediaInfo& info) {
    if (auto current = Session()) {
        current->GetMediaInfo(info);
    } else {
        info = MediaInfo();
    }
}

int FFmpegMediaPlayer::GetPlayingState() {
    auto current = Session();
    return current ? current->GetPlayingState() : StateClosed;
}

void FFmpegMediaPlayer::Play() {
    if (auto current = Session()) current->Play();
}

void FFmpegMediaPlayer::Stop() {
    if (auto current = Session()) current->Stop();
}

void FFmpegMediaPlayer::Pause() {
    if (auto current = Session()) current->Pause();
}

void FFmpegMediaPlayer::Seek(int position) {
    if (auto current = Session()) current->Seek(position);
}

int FFmpegMediaPlayer::GetVolume() { return volume.load(); }

// Out-of-range values are pulled to the nearest end: 130 is stored as 100, -5 as 0.
void FFmpegMediaPlayer::SetVolume(int value) { volume.store(std::clamp(value, 0, 100)); }

void FFmpegMediaPlayer::SetMute(bool mute) { muted.store(mute); }

bool FFmpegMediaPlayer::IsMuted() { return muted.load(); }

}  // namespace ZORVA
