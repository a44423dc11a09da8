#pragma once
// Decodes the audio of a local file with FFmpeg and fingerprints it with
// Chromaprint; also picks up the title and artist tags on the way.
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {
namespace genpuid {

enum class FingerprintResult {
    Ok,        // audio decoded; `raw` may still be empty for a very short file
    NotAudio,  // the file holds no audio FFmpeg can decode: a final answer
    Failed,    // reading failed for a reason that may pass (I/O, memory, ...)
};

struct AudioFingerprint {
    std::vector<uint32_t> raw;  // Chromaprint's raw fingerprint
    int algorithm = 0;          // the Chromaprint algorithm that made it
    std::string title;          // tag texts as FFmpeg gives them (UTF-8)
    std::string artist;
    std::string error;          // what went wrong, for the tool's standard error
};

// Fingerprints at most the first `maxSeconds` of the file's best audio stream.
// Only local files are opened, whatever the name looks like.
FingerprintResult FingerprintFile(const std::string& path, int maxSeconds, AudioFingerprint& out);

}  // namespace genpuid
}  // namespace ZORVA
