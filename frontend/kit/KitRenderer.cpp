#include "frontend/kit/KitRenderer.h"

#include <algorithm>

namespace ZORVA {

void FrameToStraightRgba(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& rgba) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    rgba.resize(count * 4);
    uint8_t* out = rgba.data();
    for (size_t i = 0; i < count; ++i, pixels += 4, out += 4) {
        const unsigned alpha = pixels[3];
        if (alpha == 255 || alpha == 0) {
            out[0] = pixels[2];
            out[1] = pixels[1];
            out[2] = pixels[0];
        } else {
            out[0] = static_cast<uint8_t>(std::min(255u, (pixels[2] * 255u + alpha / 2) / alpha));
            out[1] = static_cast<uint8_t>(std::min(255u, (pixels[1] * 255u + alpha / 2) / alpha));
            out[2] = static_cast<uint8_t>(std::min(255u, (pixels[0] * 255u + alpha / 2) / alpha));
        }
        out[3] = static_cast<uint8_t>(alpha);
    }
}

}  // namespace ZORVA
