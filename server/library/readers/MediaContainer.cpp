/*
 * Opens a local file through LocalMediaInput, lets libavformat probe its streams, then either
 * copies the container's texts and counters into plain bounded fields or scans the stream list for
 * real video. Both readers keep the same order: open, find stream information, and only then read
 * from the context. Each call opens its own input, so calls share no state here.
 */
#include "library/readers/MediaContainer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Logger.h"
#include "ffmpeg/LocalMediaInput.h"
#include "library/readers/TagReader.h"

namespace ZORVA {

namespace {

// The lookup ignores case but needs the whole key; a missing entry becomes an empty string, so
// callers need no null check.
std::string MetadataText(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

// The leading number of a text such as "3/12" or "2001-05-04"; 0 without one.
int LeadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise reject a
    // good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // No digits and values beyond int both give 0: "abc" stops at its first character, and
    // "99999999999" is out of range.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

// Negative values become 0 and values above INT_MAX stop there instead of wrapping in the cast.
int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < 0) return 0;
    return static_cast<int>(value);
}

}  // namespace

bool InitMediaContainers() {
    // Current libavformat registers its formats by itself; what is left is to
    // keep its messages out of standard error.
    ForwardFfmpegLogToOurs();
    return true;
}

bool ReadMediaContainerInfo(const std::string& path, MediaContainerInfo& out) {
    LocalMediaInput media;
    if (!media.Open(path)) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        return false;
    }
    AVFormatContext* context = media.Context();
    if (media.FindStreamInfo() < 0) {
        Logger::Instance().Log(LogLevelError, "Cannot open file %s with ffmpeg!\n", path.c_str());
        return false;
    }

    // Nothing is written to `out` before this point, which is what keeps it unchanged on both
    // failures above.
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
        // The duration counts in units of 1/AV_TIME_BASE second and the division drops the rest:
        // 2,999,999 gives 2 seconds.
        out.duration = ClampToInt(context->duration / AV_TIME_BASE);
    }
    out.bitrate = ClampToInt(context->bit_rate);
    return true;
}

bool HasVideoStream(const std::string& path) {
    LocalMediaInput media;
    if (!media.Open(path)) return false;
    AVFormatContext* context = media.Context();
    bool video = false;
    if (media.FindStreamInfo() >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            // libavformat lists embedded cover art as a video stream too, so without the second
            // test a song with a cover would count as video.
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream)) {
                video = true;
                break;
            }
        }
    }
    return video;
}

}  // namespace ZORVA
