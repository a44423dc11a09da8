#include "frontend/player/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

#include "Logger.h"

namespace ZORVA {

namespace {

std::once_flag g_loggingOnce;

void ForwardFfmpegLog(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof(line), &printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    if (length == 0) return;
    Logger::Instance().Log(LogLevelDebug, "[ffmpeg] %s", line);
}

int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < 0) return 0;
    return static_cast<int>(value);
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool Decodable(const AVCodecParameters* parameters) {
    return avcodec_find_decoder(parameters->codec_id) != nullptr;
}

}  // namespace

void MediaFile::InitFfmpegLogging() {
    // The media library installs the same forwarding; whichever comes first wins.
    std::call_once(g_loggingOnce, [] { av_log_set_callback(ForwardFfmpegLog); });
}

MediaFile::~MediaFile() {
    if (context != nullptr) avformat_close_input(&context);
    if (io != nullptr) avio_closep(&io);
}

int MediaFile::InterruptThunk(void* self) {
    auto* file = static_cast<MediaFile*>(self);
    return file->interrupted && file->interrupted() ? 1 : 0;
}

int MediaFile::Open(const std::string& path, std::function<bool()> interruptedFunction) {
    InitFfmpegLogging();
    interrupted = std::move(interruptedFunction);
    info = MediaPlayer::MediaInfo();
    info.path = path;

    struct stat status;
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (path.empty() || error == ENOENT || error == ENOTDIR) {
            Logger::Instance().Log(LogLevelError, "[MediaPlayer] File not found: %s", path.c_str());
            return MediaPlayer::MediaNotFound;
        }
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Cannot open %s: %s", path.c_str(), std::strerror(error));
        return MediaPlayer::MediaOpenError;
    }
    if (!S_ISREG(status.st_mode)) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Not a file: %s", path.c_str());
        return MediaPlayer::MediaOpenError;
    }

    // The "file:" prefix keeps a name from being read as a URL; the whitelist
    // keeps a playlist inside the file from opening anything but local files.
    const std::string url = "file:" + path;
    AVIOInterruptCB interrupt{&MediaFile::InterruptThunk, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (result < 0) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Cannot open %s: %s", path.c_str(),
                               ErrorText(result).c_str());
        io = nullptr;
        return MediaPlayer::MediaOpenError;
    }

    // Probing first tells a file that is no media at all from a media file
    // that is damaged: a format known by the content (not merely by the name's
    // extension) that then fails to open is a read error.
    const AVInputFormat* format = nullptr;
    result = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    const int damaged = result > AVPROBE_SCORE_RETRY ? MediaPlayer::MediaReadError : MediaPlayer::MediaWrongType;
    if (result < 0 || format == nullptr) {
        const bool readFailure = result < 0 && result != AVERROR_INVALIDDATA && result != AVERROR_EOF;
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] %s: %s", path.c_str(),
                               readFailure ? ErrorText(result).c_str() : "not a media file");
        return readFailure ? MediaPlayer::MediaReadError : MediaPlayer::MediaWrongType;
    }

    context = avformat_alloc_context();
    if (context == nullptr) return MediaPlayer::MediaOpenError;
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = interrupt;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    result = avformat_open_input(&context, url.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input frees the context on failure; the I/O stays ours.
        context = nullptr;
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Cannot read %s (%s): %s", path.c_str(), format->name,
                               ErrorText(result).c_str());
        return damaged;
    }
    result = avformat_find_stream_info(context, nullptr);
    if (result < 0) {
        Logger::Instance().Log(LogLevelError, "[MediaPlayer] Cannot read the streams of %s: %s", path.c_str(),
                               ErrorText(result).c_str());
        return damaged;
    }

    for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVStream* stream = context->streams[video];
        const AVCodecParameters* parameters = stream->codecpar;
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 && Decodable(parameters)) {
            if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxDimension ||
                parameters->height > kMaxDimension) {
                Logger::Instance().Log(LogLevelError, "[MediaPlayer] %s: video of %dx%d refused", path.c_str(),
                                       parameters->width, parameters->height);
                return MediaPlayer::MediaWrongType;
            }
            videoStream = video;
        }
    }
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
    FillInfo(path);
    return MediaPlayer::MediaOpenOk;
}

void MediaFile::FillInfo(const std::string& path) {
    info.source = MediaPlayer::SourceLocal;
    const int64_t size = avio_size(io);
    info.fileSize = size >= 0 ? size : -1;
    info.seekable = (io->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    info.container = context->iformat->name;
    info.bitrate = ClampToInt(context->bit_rate);
    const AVDictionaryEntry* title = av_dict_get(context->metadata, "title", nullptr, 0);
    info.title = title && title->value ? title->value : "";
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
        info.bitsPerSample = parameters->bits_per_raw_sample > 0
                                 ? parameters->bits_per_raw_sample
                                 : av_get_bytes_per_sample(static_cast<AVSampleFormat>(parameters->format)) * 8;
        info.sampleRate = parameters->sample_rate;
    }
}

}  // namespace ZORVA
