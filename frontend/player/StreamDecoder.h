#pragma once
// A decoder for one stream of an opened file: packets in, decoded frames out.
// A packet the decoder refuses, or an error while decoding it, skips it.
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVStream;

namespace ZORVA {

class StreamDecoder {
public:
    StreamDecoder() = default;
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // `threads` > 0 decodes with that many threads (frame and slice threading).
    bool Open(const AVStream* stream, int threads);
    // Forgets everything buffered, as after a seek.
    void Flush();
    // Sends a packet (null drains the decoder) and hands every frame that is
    // ready to `take`; the frame is reused after `take` returns.
    void Decode(const AVPacket* packet, const std::function<void(AVFrame*)>& take);

private:
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
};

}  // namespace ZORVA
