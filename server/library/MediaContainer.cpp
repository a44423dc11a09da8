#include "library/MediaContainer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "FileSystem.h"
#include "Logger.h"
#include "library/TagReader.h"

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

int ReadFromDescriptor(void* opaque, uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekInDescriptor(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat info;
        return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

// A media file opened for libavformat. The file itself is opened by us
// (regular files only, no final link, never waiting on a FIFO) and read
// through our own I/O context; the "file:" name and the whitelist keep
// anything the container names from reaching other protocols.
class LocalMedia {
public:
    explicit LocalMedia(const std::string& path) {
        fd = OpenRegularFileForReading(path);
        if (fd < 0) return;
        const int bufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (buffer == nullptr) return;
        io = avio_alloc_context(buffer, bufferSize, 0, &fd, &ReadFromDescriptor, nullptr, &SeekInDescriptor);
        if (io == nullptr) {
            av_free(buffer);
            return;
        }
        context = avformat_alloc_context();
        if (context == nullptr) return;
        context->pb = io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        const std::string url = "file:" + path;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // Frees the context when it fails.
        if (avformat_open_input(&context, url.c_str(), nullptr, &options) < 0) context = nullptr;
        av_dict_free(&options);
    }
    ~LocalMedia() {
        if (context != nullptr) avformat_close_input(&context);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
    LocalMedia(const LocalMedia&) = delete;
    LocalMedia& operator=(const LocalMedia&) = delete;

    AVFormatContext* Get() const { return context; }

private:
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* context = nullptr;
};

}  // namespace

bool InitMediaContainers() {
    // Current libavformat registers its formats by itself; what is left is to
    // keep its messages out of standard error.
    std::call_once(g_initOnce, [] { av_log_set_callback(ForwardFfmpegLog); });
    return true;
}

bool ReadMediaContainerInfo(const std::string& path, MediaContainerInfo& out) {
    LocalMedia media(path);
    AVFormatContext* context = media.Get();
    if (context == nullptr) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        return false;
    }
    if (avformat_find_stream_info(context, nullptr) < 0) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        return false;
    }

    const AVDictionary* metadata = context->metadata;
    out.title = TagText(MetadataText(metadata, "title"), kMaxTagNameBytes);
    out.comment = TagText(MetadataText(metadata, "comment"), kMaxTagCommentBytes);
    out.album = TagText(MetadataText(metadata, "album"), kMaxTagNameBytes);
    std::string date = MetadataText(metadata, "date");
    if (date.empty()) date = MetadataText(metadata, "year");
    out.year = LeadingNumber(date);
    out.track = LeadingNumber(MetadataText(metadata, "track"));
    out.genre = TagText(MetadataText(metadata, "genre"), kMaxTagNameBytes);
    out.rights = TagText(MetadataText(metadata, "copyright"), kMaxTagNameBytes);
    // AV_NOPTS_VALUE marks an unknown duration; it is no number of seconds.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        out.duration = ClampToInt(context->duration / AV_TIME_BASE);
    }
    out.bitrate = ClampToInt(context->bit_rate);
    return true;
}

bool HasVideoStream(const std::string& path) {
    LocalMedia media(path);
    AVFormatContext* context = media.Get();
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
    return video;
}

}  // namespace ZORVA
