#pragma once
// The content hash by which the online services recognise a video file.
#include <string>

namespace ZORVA {

// The movie hash (ComputeFileHash) of a regular file larger than 131072
// bytes as lower-case hex without leading zeros; "" for anything else (a
// missing path, a folder, a file of 131072 bytes or less, a read failure).
std::string ComputeOpenSubtitleHash(const std::string& path);
// The same, under the name the Meta service calls.
std::string GetOpenSubtitleHash(const std::string& path);

}  // namespace ZORVA
