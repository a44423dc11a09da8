#include "library/readers/ContentHash.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "FileHash.h"
#include "FileSystem.h"

namespace ZORVA {

namespace {

// The hash reads the first and the last 64 KiB; a smaller file would have
// the two blocks overlap.
constexpr uint64_t kMinimumHashedSize = 0x20000;

}  // namespace

std::string ComputeOpenSubtitleHash(const std::string& path) {
    if (!Exists(path)) return "";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return "";
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size <= kMinimumHashedSize) return "";
    const uint64_t hash = ComputeFileHash(path);
    // ComputeFileHash gives 0 for a file it could not read.
    if (hash == 0) return "";
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string GetOpenSubtitleHash(const std::string& path) { return ComputeOpenSubtitleHash(path); }

}  // namespace ZORVA
