#pragma once
// Writes chosen frames as PNG files: the debug.conf entry "CaptureFrames"
// names the frame numbers (the frame loop's frames, drawn or not; the first
// is 1) and the folder,
//   "CaptureFrames": {"Use": true, "Value": {"frames": [1, 60], "folder": "/tmp/frames"}}
// A relative folder lies in the front-end's per-user folder. Every renderer
// captures its back buffer (or finished frame) just before presenting it.
#include <cstdint>
#include <set>
#include <string>

#include "frontend/common/PngWriter.h"

namespace ZORVA {

class FrameCapture {
public:
    // Reads the debug setting; false (nothing captured) when it is absent.
    bool LoadFromDebugConfig();
    void Configure(const std::set<uint64_t>& frames, const std::string& folder);

    // Counts a frame; true when this one is to be captured.
    bool NextFrame();
    // Counts a frame the loop did not draw (nothing changed).
    void SkipFrame() { ++frame_; }
    // Whether the next frame is one to capture (it is then drawn even when
    // nothing changed).
    bool NextIsDue() const { return !folder_.empty() && frames_.count(frame_ + 1) > 0; }
    uint64_t FrameNumber() const { return frame_; }
    // The file of the current frame: <folder>/frame_<number>.png.
    std::string CurrentPath() const;
    bool Write(const uint8_t* pixels, int width, int height, int pitch, PngPixels layout, bool bottomUp);

private:
    std::set<uint64_t> frames_;
    std::string folder_;
    uint64_t frame_ = 0;
};

}  // namespace ZORVA
