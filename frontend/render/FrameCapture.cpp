/*
 * Decides which frames of a run are saved, from a set of frame numbers, and writes their pixels as
 * PNG files. NextFrame or SkipFrame moves the counter once for each frame, and both CurrentPath
 * and Write use the counter as it stands, so Write belongs after the NextFrame that returned true
 * and before the next count.
 */
#include "frontend/render/FrameCapture.h"

#include <cstdio>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"

namespace ZORVA {

bool FrameCapture::LoadFromDebugConfig() {
    JsonObject entry;
    JsonObject value;
    if (!GetDebugSetting("CaptureFrames", entry) || !entry.GetObject("Value", value)) return false;
    JsonArray list;
    std::string folder;
    if (!value.GetArray("frames", list) || !value.GetString("folder", folder) || folder.empty()) {
        Logger::Instance().Log(LogLevelWarn, "CaptureFrames needs \"frames\" and \"folder\"");
        return false;
    }
    std::set<uint64_t> frames;
    for (size_t i = 0; i < list.Size(); ++i) {
        uint64_t number = 0;
        // Zero is dropped because NextFrame increments before it looks, so the first number it can
        // match is 1. Repeated numbers collapse in the set.
        if (list.GetUInt64(i, number) && number > 0) frames.insert(number);
    }
    if (folder[0] != '/') folder = JoinPath(GetAppDir("ZORVA"), folder);
    Configure(frames, folder);
    Logger::Instance().Log(LogLevelLog, "Capturing %zu frames into '%s'", frames.size(), folder.c_str());
    return !frames.empty();
}

void FrameCapture::Configure(const std::set<uint64_t>& frames, const std::string& folder) {
    frames_ = frames;
    folder_ = folder;
    if (!folder_.empty() && !frames_.empty()) CheckCreateDirectory(folder_);
}

bool FrameCapture::NextFrame() {
    ++frame_;
    return !folder_.empty() && frames_.count(frame_) > 0;
}

std::string FrameCapture::CurrentPath() const {
    char name[64];
    // Padding to six digits keeps the files in frame order when sorted by name: frame 60 becomes
    // frame_000060.png.
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(frame_));
    return JoinPath(folder_, name);
}

bool FrameCapture::Write(const uint8_t* pixels, int width, int height, int pitch, PngPixels layout, bool bottomUp) {
    const std::string path = CurrentPath();
    if (!WritePng(path, pixels, width, height, pitch, layout, bottomUp)) return false;
    Logger::Instance().Log(LogLevelDebug, "Captured frame %llu to '%s'", static_cast<unsigned long long>(frame_),
                           path.c_str());
    return true;
}

}  // namespace ZORVA
