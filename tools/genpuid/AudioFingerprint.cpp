/*
 * Turns the start of an audio file into a raw Chromaprint fingerprint. FingerprintFile opens the
 * container, picks a stream and its decoder, then loops: a packet goes to the decoder, drain takes
 * out the frames, and Feeder converts them and passes them on. Feeder sets itself up from the
 * first frame and reports when it has enough, which ends the loop. Finish has to run after the
 * last Feed and before the fingerprint is read. Errors are sorted into final ones and ones worth a
 * retry, with the text left in the result's error field.
 */
#include "AudioFingerprint.h"

#include <chromaprint.h>

#include <cerrno>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace ZORVA {
namespace genpuid {
namespace {

// The FFmpeg free functions take the address of a pointer in order to null it. Here that clears
// just the parameter, which is enough because unique_ptr drops its own copy.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ChromaprintFreer {
    void operator()(ChromaprintContext* context) const { chromaprint_free(context); }
};
// A channel layout may own a heap-allocated map, which the destructor releases on each return path
// of Start. The zeroed initial state can be released too.
struct LayoutHolder {
    AVChannelLayout layout{};
    ~LayoutHolder() { av_channel_layout_uninit(&layout); }
};

std::string ErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// Failures of the machine rather than of the file's content: these may pass,
// so they are worth another try later. Everything else FFmpeg reports about a
// file (demuxers answer junk with "invalid data" or "invalid argument") would
// give the same answer again.
bool IsTransientError(int code) {
    // AVERROR turns an errno value into FFmpeg's negative code. AVERROR_EOF is not listed, so a
    // normal end of file does not count as a read failure in the packet loop.
    switch (code) {
    case AVERROR(ENOENT): case AVERROR(EACCES): case AVERROR(EPERM): case AVERROR(EIO):
    case AVERROR(ENOMEM): case AVERROR(EMFILE): case AVERROR(ENFILE): case AVERROR(ENXIO):
    case AVERROR(ENODEV): case AVERROR(ESTALE): case AVERROR(EAGAIN): case AVERROR(EINTR):
    case AVERROR(ETIMEDOUT): case AVERROR(EBUSY): case AVERROR(ENOTCONN): case AVERROR(EROFS):
        return true;
    default:
        return false;
    }
}

// With flags 0 the key matches whatever its case, so "TITLE" is found as "title". A missing tag
// gives an empty string.
std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// Feeds decoded frames to Chromaprint as interleaved signed 16-bit samples
// (mono, or stereo for anything wider) at the source rate; Chromaprint
// down-mixes and resamples to its own rate itself.
class Feeder {
public:
    Feeder(ChromaprintContext* chromaprint, int maxSeconds)
        : chromaprint_(chromaprint), maxSeconds_(maxSeconds) {}

    // False when the stream can no longer be fed (a format change or a
    // library failure); `error` says why.
    bool Feed(const AVFrame* frame, std::string& error) {
        // Frames beyond the limit are dropped without an error, so drain can go on emptying the
        // decoder.
        if (Full()) return true;
        if (!resampler_ && !Start(frame, error)) return false;
        if (frame->sample_rate != inRate_ || frame->format != inFormat_ ||
            frame->ch_layout.nb_channels != inChannels_) {
            // A mid-stream format change: what came before is fingerprint enough.
            stopped_ = true;
            return true;
        }
        // An upper bound that includes samples still held in the resampler, so the conversion has
        // room for both.
        const int capacity = swr_get_out_samples(resampler_.get(), frame->nb_samples);
        if (capacity < 0) {
            error = "resampler failed";
            return false;
        }
        // Capacity counts samples per channel while the output is interleaved: 1024 stereo samples
        // need 2048 values.
        buffer_.resize(static_cast<size_t>(capacity) * outChannels_);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
        // extended_data is used because planar audio with many channels has more planes than the
        // frame's fixed data array can point to.
        const int converted = swr_convert(resampler_.get(), out, capacity,
                                          const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
        if (converted < 0) {
            error = "resampler failed: " + ErrorText(converted);
            return false;
        }
        return Push(converted, error);
    }

    // Fetches what the resampler still holds, unless the limit is reached, and then closes the
    // fingerprint. Without a resampler no frame ever came, so Chromaprint was not started and
    // there is nothing to finish.
    bool Finish(std::string& error) {
        if (!resampler_) return true;
        const int capacity = swr_get_out_samples(resampler_.get(), 0);
        if (capacity > 0 && !Full()) {
            buffer_.resize(static_cast<size_t>(capacity) * outChannels_);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
            const int converted = swr_convert(resampler_.get(), out, capacity, nullptr, 0);
            if (converted > 0 && !Push(converted, error)) return false;
        }
        if (!chromaprint_finish(chromaprint_)) {
            error = "fingerprinting failed";
            return false;
        }
        return true;
    }

    bool Full() const {
        // The rate is 0 until the first frame; without that check 0 >= 0 would report full and no
        // packet would be read. For 120 seconds at 44100 Hz the limit is 5292000 samples per
        // channel. The cast keeps the product from overflowing an int.
        return stopped_ || (inRate_ > 0 && fed_ >= static_cast<int64_t>(maxSeconds_) * inRate_);
    }
    int64_t Fed() const { return fed_; }

private:
    // Fixes the input format from the first frame, which later frames are compared with, and
    // prepares the resampler and Chromaprint for it.
    bool Start(const AVFrame* frame, std::string& error) {
        inRate_ = frame->sample_rate;
        inFormat_ = frame->format;
        inChannels_ = frame->ch_layout.nb_channels;
        if (inRate_ <= 0 || inChannels_ <= 0) {
            error = "audio without sample rate or channels";
            return false;
        }
        outChannels_ = inChannels_ >= 2 ? 2 : 1;

        LayoutHolder in, out;
        // Some sources give a channel count without saying which channels they are. The resampler
        // needs a layout, so the usual one for that count is assumed, such as stereo for 2.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in.layout, inChannels_);
        } else if (av_channel_layout_copy(&in.layout, &frame->ch_layout) < 0) {
            error = "out of memory";
            return false;
        }
        av_channel_layout_default(&out.layout, outChannels_);

        SwrContext* raw = nullptr;
        // Both sides get the same rate, so this changes just the sample format and the channel
        // mix.
        int rc = swr_alloc_set_opts2(&raw, &out.layout, AV_SAMPLE_FMT_S16, inRate_, &in.layout,
                                     static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr);
        resampler_.reset(raw);
        if (rc >= 0) rc = swr_init(resampler_.get());
        if (rc < 0) {
            error = "cannot convert the audio: " + ErrorText(rc);
            // A non-null resampler means "started" to Feed and Finish, so a failed setup must not
            // leave one behind.
            resampler_.reset();
            return false;
        }
        if (!chromaprint_start(chromaprint_, inRate_, outChannels_)) {
            error = "the fingerprinter refused the audio format";
            resampler_.reset();
            return false;
        }
        return true;
    }

    // Cuts the last block at the limit: with a limit of 5292000 and 5291500 already fed, a block
    // of 1024 becomes 500. For stereo, Chromaprint is then told 1000, since it counts values over
    // all channels.
    bool Push(int samples, std::string& error) {
        const int64_t limit = static_cast<int64_t>(maxSeconds_) * inRate_;
        if (fed_ + samples > limit) samples = static_cast<int>(limit - fed_);
        if (samples <= 0) return true;
        if (!chromaprint_feed(chromaprint_, buffer_.data(), samples * outChannels_)) {
            error = "fingerprinting failed";
            return false;
        }
        fed_ += samples;
        return true;
    }

    // Borrowed from the caller, who must keep it alive as long as the feeder.
    ChromaprintContext* chromaprint_;
    const int maxSeconds_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::vector<int16_t> buffer_;
    int inRate_ = 0;
    int inFormat_ = -1;
    int inChannels_ = 0;
    int outChannels_ = 0;
    // Samples per channel handed to Chromaprint, not those decoded.
    int64_t fed_ = 0;
    bool stopped_ = false;
};

}  // namespace

FingerprintResult FingerprintFile(const std::string& path, int maxSeconds, AudioFingerprint& out) {
    out = AudioFingerprint{};

    // "file:" keeps a name with a colon from being read as a URL; the
    // whitelist keeps playlists and references inside the file local too.
    const std::string url = "file:" + path;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_open_input(&rawFormat, url.c_str(), nullptr, &options);
    // FFmpeg leaves unused options in the dictionary, so it is freed whether or not the open
    // worked. After a failed open rawFormat is null and the unique_ptr stays empty.
    av_dict_free(&options);
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (rc < 0) {
        out.error = "cannot open the file: " + ErrorText(rc);
        return IsTransientError(rc) ? FingerprintResult::Failed : FingerprintResult::NotAudio;
    }
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0) {
        out.error = "cannot read the file's streams: " + ErrorText(rc);
        return IsTransientError(rc) ? FingerprintResult::Failed : FingerprintResult::NotAudio;
    }

    const AVCodec* decoder = nullptr;
    const int streamIndex =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr) {
        out.error = "no audio stream that can be decoded";
        return FingerprintResult::NotAudio;
    }
    const AVStream* stream = format->streams[streamIndex];

    out.title = Tag(format->metadata, "title");
    // Container tags win; the stream's are a fallback for formats such as Ogg, which keep them
    // there.
    if (out.title.empty()) out.title = Tag(stream->metadata, "title");
    out.artist = Tag(format->metadata, "artist");
    if (out.artist.empty()) out.artist = Tag(stream->metadata, "artist");

    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec) {
        out.error = "out of memory";
        return FingerprintResult::Failed;
    }
    // The parameters must be copied before the decoder is opened, because it may need the codec's
    // setup data at that point.
    rc = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (rc >= 0) rc = avcodec_open2(codec.get(), decoder, nullptr);
    if (rc < 0) {
        out.error = "cannot open the audio decoder: " + ErrorText(rc);
        return IsTransientError(rc) ? FingerprintResult::Failed : FingerprintResult::NotAudio;
    }

    std::unique_ptr<ChromaprintContext, ChromaprintFreer> chromaprint(
        chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!chromaprint || !packet || !frame) {
        out.error = "out of memory";
        return FingerprintResult::Failed;
    }
    out.algorithm = CHROMAPRINT_ALGORITHM_DEFAULT;

    Feeder feeder(chromaprint.get(), maxSeconds);
    // Damaged packets are skipped, as players do; only a file from which
    // nothing at all decodes counts as no audio.
    auto drain = [&]() -> bool {
        while (true) {
            // One packet may yield several frames or none, so this repeats until the decoder asks
            // for more input. Emptying it each time also makes room for the next packet.
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return true;
            const bool fed = feeder.Feed(frame.get(), out.error);
            av_frame_unref(frame.get());
            if (!fed) return false;
        }
    };

    bool ioFailure = false;
    while (!feeder.Full()) {
        rc = av_read_frame(format.get(), packet.get());
        if (rc < 0) {
            // Other read errors, end of file among them, just end the loop, and what was decoded
            // so far is used.
            ioFailure = IsTransientError(rc);
            if (ioFailure) out.error = "cannot read the file: " + ErrorText(rc);
            break;
        }
        if (packet->stream_index == streamIndex) {
            avcodec_send_packet(codec.get(), packet.get());
            if (!drain()) {
                av_packet_unref(packet.get());
                return FingerprintResult::Failed;
            }
        }
        av_packet_unref(packet.get());
    }
    // A fingerprint cut short by a passing read error would differ from that of a complete read,
    // so none is returned.
    if (ioFailure) return FingerprintResult::Failed;
    if (!feeder.Full()) {
        // A null packet makes the decoder release the frames it holds back. It is not needed once
        // the feeder is full.
        avcodec_send_packet(codec.get(), nullptr);
        if (!drain()) return FingerprintResult::Failed;
    }
    if (feeder.Fed() == 0) {
        out.error = "no audio could be decoded";
        return FingerprintResult::NotAudio;
    }
    if (!feeder.Finish(out.error)) return FingerprintResult::Failed;

    uint32_t* raw = nullptr;
    int size = 0;
    // Audio too short for a fingerprint leaves the vector empty, and the result is still Ok. The
    // values are copied before Chromaprint's array is freed.
    if (chromaprint_get_raw_fingerprint(chromaprint.get(), &raw, &size) && raw != nullptr && size > 0) {
        out.raw.assign(raw, raw + size);
    }
    chromaprint_dealloc(raw);
    return FingerprintResult::Ok;
}

}  // namespace genpuid
}  // namespace ZORVA
