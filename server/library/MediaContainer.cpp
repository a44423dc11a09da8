#include "library/MediaContainer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Logger.h"

namespace ZORVA {

namespace {

std::once_flag g_initOnce;

// FFmpeg's own warnings and errors go to our log at debug level instead of
// standard error; a message may arrive in pieces, so the prefix state is kept
// per thread as FFmpeg's default callback keeps it per process.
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

std::string MetadataText(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

// The leading number of a text such as "3/12" or "2001-05-04"; 0 without one.
int LeadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < 0) return 0;
    return static_cast<int>(value);
}

// Local files only: the "file:" prefix stops a name from being read as a URL,
// and the whitelist stops a playlist inside the file from opening any other
// protocol. Null when the file cannot be opened.
AVFormatContext* OpenLocalFile(const std::string& path) {
    const std::string url = "file:" + path;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    return opened < 0 ? nullptr : context;
}

}  // namespace

bool InitMediaContainers() {
    // Current libavformat registers its formats by itself; what is left is to
    // keep its messages out of standard error.
    std::call_once(g_initOnce, [] { av_log_set_callback(ForwardFfmpegLog); });
    return true;
}

bool ReadMediaContainerInfo(const std::string& path, MediaContainerInfo& out) {
    AVFormatContext* context = OpenLocalFile(path);
    if (context == nullptr) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        return false;
    }
    if (avformat_find_stream_info(context, nullptr) < 0) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        avformat_close_input(&context);
        return false;
    }

    const AVDictionary* metadata = context->metadata;
    out.title = MetadataText(metadata, "title");
    out.comment = MetadataText(metadata, "comment");
    out.album = MetadataText(metadata, "album");
    std::string date = MetadataText(metadata, "date");
    if (date.empty()) date = MetadataText(metadata, "year");
    out.year = LeadingNumber(date);
    out.track = LeadingNumber(MetadataText(metadata, "track"));
    out.genre = MetadataText(metadata, "genre");
    out.rights = MetadataText(metadata, "copyright");
    // AV_NOPTS_VALUE marks an unknown duration; it is no number of seconds.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        out.duration = ClampToInt(context->duration / AV_TIME_BASE);
    }
    out.bitrate = ClampToInt(context->bit_rate);

    avformat_close_input(&context);
    return true;
}

bool HasVideoStream(const std::string& path) {
    AVFormatContext* context = OpenLocalFile(path);
    if (context == nullptr) return false;
    bool video = false;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
                video = true;
                break;
            }
        }
    }
    avformat_close_input(&context);
    return video;
}

}  // namespace ZORVA
