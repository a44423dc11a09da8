/*
 * Creates and destroys players and gives names to their codes. Create refuses options with an
 * unknown frame format before anything is constructed; otherwise it returns an FFmpegMediaPlayer
 * that the caller owns and hands back to Release. The name functions need no player.
 */
#include "frontend/player/MediaPlayer.h"

#include "Logger.h"
#include "frontend/player/FFmpegMediaPlayer.h"

namespace ZORVA {

MediaPlayer* MediaPlayer::Create(const Options& options) {
    if (!FFmpegMediaPlayer::ValidOptions(options)) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Unknown frame format %d", options.frameFormat);
        return nullptr;
    }
    return new FFmpegMediaPlayer(options);
}

// The destructor is protected and virtual: outside code has to come through here, and the derived
// player is destroyed completely.
void MediaPlayer::Release(MediaPlayer* player) { delete player; }

// Returns string literals, as the two functions below do, so the caller must not free them; an
// unknown code gets a fallback text.
const char* MediaPlayer::MediaStateName(int state) {
    switch (state) {
        case MediaOpenOk: return "OPEN_FILE_OK";
        case MediaNotFound: return "OPEN_FILE_NOT_FOUND";
        case MediaWrongType: return "OPEN_FILE_WRONG_TYPE";
        case MediaOpenError: return "OPEN_FILE_OPEN_ERROR";
        case MediaReadError: return "OPEN_FILE_READ_ERROR";
        case MediaAudioInitError: return "OPEN_FILE_AUDIO_INIT_ERROR";
        case MediaNoMediaOpened: return "OPEN_FILE_NO_MEDIA_OPENED";
        default: return "UNDEFINED";
    }
}

const char* MediaPlayer::PlayingStateName(int state) {
    switch (state) {
        case StateClosed: return "CLOSED";
        case StateStopped: return "STOPPED";
        case StatePlaying: return "PLAYING";
        case StateBuffering: return "BUFFERING";
        case StatePaused: return "PAUSED";
        default: return "UNDEFINED";
    }
}

const char* MediaPlayer::SourceName(int source) {
    switch (source) {
        case SourceLocal: return "LOCAL";
        case SourceLan: return "LAN";
        case SourceHttp: return "HTTP";
        default: return "NOT OPEN";
    }
}

}  // namespace ZORVA
