/*
 * Converts decoded pictures to packed RGB, RGBA or BGRA with libswscale. Convert checks the frame
 * format and the picture size first, then reuses one scaling context from picture to picture and
 * writes into a newly allocated frame. That context is shared without a lock, so two threads must
 * not use one converter at once.
 */
#include "frontend/player/FrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "frontend/player/MediaFile.h"

namespace ZORVA {

namespace {

AVPixelFormat PixelFormatOf(int frameFormat) {
    switch (frameFormat) {
        case MediaPlayer::FrameFormatRGB: return AV_PIX_FMT_RGB24;
        case MediaPlayer::FrameFormatRGBA: return AV_PIX_FMT_RGBA;
        case MediaPlayer::FrameFormatBGRA: return AV_PIX_FMT_BGRA;
        default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

// Must know the same formats as PixelFormatOf: Convert relies on the 0 given here to turn away a
// format that would map to AV_PIX_FMT_NONE.
int FrameConverter::BytesPerPixel(int frameFormat) {
    switch (frameFormat) {
        case MediaPlayer::FrameFormatRGB: return 3;
        case MediaPlayer::FrameFormatRGBA:
        case MediaPlayer::FrameFormatBGRA: return 4;
        default: return 0;
    }
}

FrameConverter::~FrameConverter() { sws_freeContext(context); }

std::shared_ptr<MediaPlayer::Frame> FrameConverter::Convert(const AVFrame* picture) {
    const int width = picture->width;
    const int height = picture->height;
    const int bytesPerPixel = BytesPerPixel(format);
    if (bytesPerPixel == 0 || width <= 0 || height <= 0 || width > MediaFile::kMaxDimension ||
        height > MediaFile::kMaxDimension) {
        return nullptr;
    }
    // Same size in and out: swscale takes its direct colour-conversion paths;
    // bicubic matches what the ffmpeg program does for the same conversion.
    context = sws_getCachedContext(context, width, height, static_cast<AVPixelFormat>(picture->format), width,
                                   height, PixelFormatOf(format), SWS_BICUBIC, nullptr, nullptr, nullptr);
    // sws_getCachedContext frees the old context when the size or format changes, so the member
    // holds the one live context, or null after a failure, and the destructor has just that to
    // free.
    if (context == nullptr) return nullptr;
    auto frame = std::make_shared<MediaPlayer::Frame>();
    // Rows are packed without padding: 1920 x 1080 in RGB gives a stride of 5760 and 6220800
    // bytes.
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    frame->size = stride * static_cast<size_t>(height);
    frame->data.reset(new uint8_t[frame->size]);
    frame->width = width;
    frame->height = height;
    frame->format = format;
    uint8_t* planes[4] = {frame->data.get(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(context, picture->data, picture->linesize, 0, height, planes, strides) != height) return nullptr;
    return frame;
}

}  // namespace ZORVA
