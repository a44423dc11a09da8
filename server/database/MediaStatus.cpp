/*
 * Converts processing states to and from their text through one table indexed by the enum's
 * number.
 */
#include "database/MediaStatus.h"

namespace ZORVA {

namespace {

// The position is the enum value, so a new state needs its name at the matching index;
// kStatusCount then follows by itself.
constexpr const char* kStatusNames[] = {
    "invalid", "imported", "searching", "ready", "unknown", "deleted",
};
constexpr int kStatusCount = static_cast<int>(sizeof(kStatusNames) / sizeof(kStatusNames[0]));

}  // namespace

MediaStatus ParseMediaStatus(const std::string& text) {
    for (int value = 0; value < kStatusCount; ++value) {
        if (text == kStatusNames[value]) return static_cast<MediaStatus>(value);
    }
    return MediaStatusInvalid;
}

std::string MediaStatusToString(MediaStatus status) {
    const int value = static_cast<int>(status);
    if (value < 0 || value >= kStatusCount) return std::string();
    return kStatusNames[value];
}

}  // namespace ZORVA
