#pragma once
// Turns decoded video pictures into the renderer's frame format.
#include <memory>

#include "frontend/player/MediaPlayer.h"

struct AVFrame;
struct SwsContext;

namespace ZORVA {

class FrameConverter {
public:
    // Bytes of one pixel in a frame format; 0 for an unknown format.
    static int BytesPerPixel(int frameFormat);

    explicit FrameConverter(int frameFormat) : format(frameFormat) {}
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A new frame of the picture's size (position left 0), or null when the
    // picture cannot be converted.
    std::shared_ptr<MediaPlayer::Frame> Convert(const AVFrame* picture);

private:
    const int format;
    SwsContext* context = nullptr;
};

}  // namespace ZORVA
