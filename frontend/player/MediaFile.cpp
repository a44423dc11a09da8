/*
 * Opens a local file through LocalMediaInput, picks at most one video and one audio stream, and
 * turns failures into media states. Open runs the steps in a fixed order: open the input, read the
 * stream details, choose the streams, then let FillInfo describe them. When the input does not
 * open, OpenFailure decides the state from the stage that failed, and DamagedState tells a broken
 * media file from something that is no media.
 */
#include "frontend/player/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "Logger.h"
#include "ffmpeg/LocalMediaInput.h"

namespace ZORVA {

namespace {

// Values beyond int are cut rather than wrapped: 3000000000 becomes 2147483647 and a negative
// value becomes 0.
int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < 0) return 0;
    return static_cast<int>(value);
}

bool Decodable(const AVCodecParameters* parameters) {
    return avcodec_find_decoder(parameters->codec_id) != nullptr;
}

}  // namespace

MediaFile::~MediaFile() = default;

// Expects a fresh object: the stream indices start at -1, and only info is reset here.
int MediaFile::Open(const std::string& path, std::function<bool()> interruptedFunction) {
    info = MediaPlayer::MediaInfo();
    info.path = path;

    LocalMediaInput::Options options;
    options.followFinalLink = true;
    options.probeFirst = true;
    options.interrupted = std::move(interruptedFunction);
    if (input.Open(path, std::move(options))) {
        context = input.Context();
    } else {
        return OpenFailure(path);
    }
    // The state to return if the streams cannot be read, judged by how surely the probe recognised
    // the container.
    const int damaged = DamagedState();
    int result = input.FindStreamInfo();
    if (result < 0) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Cannot read the streams of %s: %s", path.c_str(),
                               FfmpegErrorText(result).c_str());
        return damaged;
    }

    // Everything is switched off first and only the chosen streams are switched on again below, so
    // the demuxer can skip the rest.
    for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
    // Without a decoder argument FFmpeg may pick a stream that has no decoder, which is why
    // Decodable is asked separately.
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVStream* stream = context->streams[video];
        const AVCodecParameters* parameters = stream->codecpar;
        // An attached picture, such as the cover of a song, does not count as video: videoStream
        // stays -1 and the file can still play as sound.
        if (!IsAttachedPicture(stream) && Decodable(parameters)) {
            // A bad picture size refuses the whole file, even if it also has sound. Unusable audio
            // parameters further down merely leave the audio out.
            if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxDimension ||
                parameters->height > kMaxDimension) {
                Logger::Instance().Log(LogLevelError, "[MediaPlayer] %s: video of %dx%d refused", path.c_str(),
                                       parameters->width, parameters->height);
                return MediaPlayer::MediaWrongType;
            }
            videoStream = video;
        }
    }
    // Passing the video stream makes FFmpeg prefer audio of the same program; -1 means there is no
    // such preference.
    const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters* parameters = context->streams[audio]->codecpar;
        if (Decodable(parameters) && parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0) {
            audioStream = audio;
        }
    }
    if (videoStream < 0 && audioStream < 0) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] %s holds no stream that can be played", path.c_str());
        return MediaPlayer::MediaWrongType;
    }
    if (videoStream >= 0) context->streams[videoStream]->discard = AVDISCARD_DEFAULT;
    if (audioStream >= 0) context->streams[audioStream]->discard = AVDISCARD_DEFAULT;
    startTime = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
    // Needs both stream indices settled, since FillInfo fills the video and audio fields by them.
    FillInfo(path);
    return MediaPlayer::MediaOpenOk;
}

int MediaFile::DamagedState() const {
    // Probing first tells a file that is no media at all from a media file
    // that is damaged: a format known by the content (not merely by the name's
    // extension) that then fails to read is a read error.
    return input.ProbeScore() > AVPROBE_SCORE_RETRY ? MediaPlayer::MediaReadError : MediaPlayer::MediaWrongType;
}

int MediaFile::OpenFailure(const std::string& path) {
    Logger& log = Logger::Instance();
    const int code = input.ErrorCode();
    switch (input.FailedStage()) {
        case LocalMediaInput::kFileFailed: {
            const int error = input.SystemError();
            if (error == ENOENT || error == ENOTDIR) {
                log.Log(LogLevelError, "[MediaPlayer] File not found: %s", path.c_str());
                return MediaPlayer::MediaNotFound;
            }
            if (error == EINVAL) {
                log.Log(LogLevelError, "[MediaPlayer] Not a file: %s", path.c_str());
            } else {
                log.Log(LogLevelError, "[MediaPlayer] Cannot open %s: %s", path.c_str(), std::strerror(error));
            }
            return MediaPlayer::MediaOpenError;
        }
        case LocalMediaInput::kProbeFailed: {
            // Invalid data or an early end means the content is not media, so an empty file gives
            // MediaWrongType. Another negative code, such as AVERROR(EIO), means that reading
            // itself failed and gives MediaReadError.
            const bool readFailure = code < 0 && code != AVERROR_INVALIDDATA && code != AVERROR_EOF;
            log.Log(LogLevelError, "[MediaPlayer] %s: %s", path.c_str(),
                    readFailure ? FfmpegErrorText(code).c_str() : "not a media file");
            return readFailure ? MediaPlayer::MediaReadError : MediaPlayer::MediaWrongType;
        }
        case LocalMediaInput::kFormatFailed: {
            const AVInputFormat* format = input.ProbedFormat();
            log.Log(LogLevelError, "[MediaPlayer] Cannot read %s (%s): %s", path.c_str(),
                    format != nullptr ? format->name : "?", FfmpegErrorText(code).c_str());
            return DamagedState();
        }
        default:
            log.Log(LogLevelError, "[MediaPlayer] Cannot open %s: %s", path.c_str(), FfmpegErrorText(code).c_str());
            return MediaPlayer::MediaOpenError;
    }
}

void MediaFile::FillInfo(const std::string& path) {
    info.source = MediaPlayer::SourceLocal;
    AVIOContext* io = input.Io();
    const int64_t size = avio_size(io);
    // avio_size returns a negative error code when the size is not known; callers see -1 for each
    // of them.
    info.fileSize = size >= 0 ? size : -1;
    info.seekable = (io->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    info.container = context->iformat->name;
    info.bitrate = ClampToInt(context->bit_rate);
    const AVDictionaryEntry* title = av_dict_get(context->metadata, "title", nullptr, 0);
    info.title = title && title->value ? title->value : "";
    // FFmpeg counts in microseconds: 61500000 becomes 61500 ms. An unknown duration is stored as
    // 0, which PlaybackSession takes as having no upper limit for positions.
    info.duration = context->duration != AV_NOPTS_VALUE && context->duration > 0 ? context->duration / 1000 : 0;
    if (videoStream >= 0) {
        AVStream* stream = context->streams[videoStream];
        info.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        const AVRational rate = av_guess_frame_rate(context, stream, nullptr);
        info.framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    }
    if (audioStream >= 0) {
        const AVCodecParameters* parameters = context->streams[audioStream]->codecpar;
        info.audioCodec = avcodec_get_name(parameters->codec_id);
        info.channels = parameters->ch_layout.nb_channels;
        // The codec's own depth goes first, so 24-bit sound decoded into 32-bit samples is
        // reported as 24. Without it the sample format decides: 4 bytes give 32.
        info.bitsPerSample = parameters->bits_per_raw_sample > 0
                                 ? parameters->bits_per_raw_sample
                                 : av_get_bytes_per_sample(static_cast<AVSampleFormat>(parameters->format)) * 8;
        info.sampleRate = parameters->sample_rate;
    }
}

}  // namespace ZORVA
