/*
 * Prepares movie frames for drawing: one function converts their pixels to straight alpha, the
 * other finds the parts worth blending. Both read tightly packed frames, replace what the caller's
 * vector held and share no state.
 */
#include "frontend/kit/KitRenderer.h"

#include <algorithm>

namespace ZORVA {

void FrameToStraightRgba(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& rgba) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    rgba.resize(count * 4);
    uint8_t* out = rgba.data();
    for (size_t i = 0; i < count; ++i, pixels += 4, out += 4) {
        const unsigned alpha = pixels[3];
        // Opaque pixels need no division, and clear ones would divide by zero.
        if (alpha == 255 || alpha == 0) {
            out[0] = pixels[2];
            out[1] = pixels[1];
            out[2] = pixels[0];
        } else {
            // Undoes the premultiplication, rounded to nearest: 64 at alpha 128 gives (16320 + 64)
            // / 128 = 128. The cap catches channels larger than their alpha.
            out[0] = static_cast<uint8_t>(std::min(255u, (pixels[2] * 255u + alpha / 2) / alpha));
            out[1] = static_cast<uint8_t>(std::min(255u, (pixels[1] * 255u + alpha / 2) / alpha));
            out[2] = static_cast<uint8_t>(std::min(255u, (pixels[0] * 255u + alpha / 2) / alpha));
        }
        out[3] = static_cast<uint8_t>(alpha);
    }
}

void VisibleFrameRects(const uint8_t* pixels, int width, int height, std::vector<FrameRect>& rects) {
    rects.clear();
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // Rounded up, so a width of 100 gives 4 columns, the last one 4 pixels wide.
    const int columns = (width + kFrameTile - 1) / kFrameTile;
    const int rows = (height + kFrameTile - 1) / kFrameTile;
    std::vector<uint8_t> shown(static_cast<size_t>(columns) * rows, 0);
    std::vector<uint8_t> line(columns, 0);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels) + static_cast<size_t>(y) * width;
        // Each square's columns with a pixel to spare on both sides.
        for (int column = 0; column < columns; ++column) {
            // Column 1 looks at x 31 to 64; the clamps keep the frame's outer columns inside the
            // row.
            const int from = std::max(0, column * kFrameTile - 1);
            const int to = std::min(width, (column + 1) * kFrameTile + 1);
            uint32_t alpha = 0;
            // Or-ing whole pixels tells in one pass whether one has alpha, which little-endian
            // reads put in the top byte.
            for (int x = from; x < to; ++x) alpha |= row[x];
            line[column] = (alpha & 0xFF000000u) != 0;
        }
        // The row belongs to its own band, and to the next or previous one
        // when it lies on the band's edge.
        const int band = y / kFrameTile;
        const int within = y % kFrameTile;
        // Row 31 marks bands 0 and 1, row 32 bands 1 and 0; -1 stands for no neighbour.
        for (int other : {band, within == kFrameTile - 1 ? band + 1 : -1, within == 0 ? band - 1 : -1}) {
            if (other < 0 || other >= rows) continue;
            uint8_t* target = &shown[static_cast<size_t>(other) * columns];
            for (int column = 0; column < columns; ++column) target[column] |= line[column];
        }
    }
    for (int band = 0; band < rows; ++band) {
        const uint8_t* flags = &shown[static_cast<size_t>(band) * columns];
        const int top = band * kFrameTile;
        const int bandHeight = std::min(kFrameTile, height - top);
        for (int column = 0; column < columns;) {
            if (!flags[column]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns && flags[column]) ++column;
            const int left = first * kFrameTile;
            // Cut at the frame's edge: columns 2 and 3 at width 100 give x 64, width 36.
            rects.push_back(FrameRect{left, top, std::min(width, column * kFrameTile) - left, bandHeight});
        }
    }
}

}  // namespace ZORVA
