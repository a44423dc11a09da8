#pragma once
// The movie hash that online subtitle and metadata services use to recognise a
// video file: the file size plus the 64-bit little-endian word sum of its first
// and last 64 KiB (the OpenSubtitles rule).
#include <cstdint>
#include <string>

namespace ZORVA {

// The movie hash of `path`; 0 when it is no regular file or cannot be opened or
// read (never a hash of bytes that were not read). Reads at most 128 KiB
// whatever the file's size, and uses the true 64-bit size.
uint64_t ComputeFileHash(const std::string& path);

}  // namespace ZORVA
