/*
 * Feeds compressed packets to a libavcodec decoder and hands the decoded frames to a callback.
 * Open has to succeed before Decode or Flush, because both work on the codec context it builds.
 * One AVFrame serves for all output, so a callback that wants a picture later must take its own
 * reference or copy.
 */
#include "frontend/player/StreamDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "Logger.h"

namespace ZORVA {

namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

}  // namespace

StreamDecoder::~StreamDecoder() {
    // Both calls accept a null pointer, so a decoder whose Open was never called or stopped half
    // way is destroyed the same way.
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

bool StreamDecoder::Open(const AVStream* stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return false;
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    if (context == nullptr || frame == nullptr) return false;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0) return false;
    context->pkt_timebase = stream->time_base;
    if (threads > 0) {
        // avcodec_open2 reads the thread settings, so they must be in place before it.
        context->thread_count = threads;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    return avcodec_open2(context, codec, nullptr) == 0;
}

void StreamDecoder::Flush() { avcodec_flush_buffers(context); }

void StreamDecoder::Decode(const AVPacket* packet, const std::function<void(AVFrame*)>& take) {
    const int sent = avcodec_send_packet(context, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        Logger::Instance().Log(LogLevelDebug, "[MediaPlayer] Packet skipped: %s", ErrorText(sent).c_str());
        return;
    }
    for (;;) {
        const int received = avcodec_receive_frame(context, frame);
        // EAGAIN asks for another packet and EOF ends a drain; neither is an error.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) {
            Logger::Instance().Log(LogLevelDebug, "[MediaPlayer] Decoding error: %s", ErrorText(received).c_str());
            return;
        }
        take(frame);
        av_frame_unref(frame);
    }
}

}  // namespace ZORVA
