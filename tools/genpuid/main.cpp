// genpuid: the acoustic-fingerprint tool the media server runs once per music file.
//
//   genpuid <client id> [-option ...] <audio file>
//
// Prints one XML document (at most 1024 bytes) on standard output with the
// file's identifier, title and artist. The identifier is derived from the
// Chromaprint fingerprint of the first two minutes of audio, so the same audio
// always gives the same identifier whatever the file's name or tags. The
// client id and the options ("-rmd=0") are accepted for the server's command
// line; no online service is asked.
//
// Exit status:
//   0  answered; the document has a puid unless the audio was too short to fingerprint
//   1  wrong command line
//   2  the file holds no audio that can be decoded (nothing printed); a final answer
//   3  the file could not be read or fingerprinted now (nothing printed); worth retrying
#include <cstdio>
#include <exception>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "AudioFingerprint.h"
#include "PuidDocument.h"

namespace {

constexpr int kExitAnswered = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotAudio = 2;
constexpr int kExitFailed = 3;

// Enough to identify a recording; keeps long files quick.
constexpr int kFingerprintSeconds = 120;

int Run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: genpuid <client id> [-option ...] <audio file>\n");
        return kExitUsage;
    }
    // The file is always the last argument, so a name that starts with "-"
    // is never taken for an option.
    const std::string path = argv[argc - 1];
    if (path.empty()) {
        std::fprintf(stderr, "genpuid: empty file name\n");
        return kExitUsage;
    }

    // Diagnostics of the decoder would end up in the server's pipe otherwise
    // or clutter its terminal; the tool reports failures itself.
    av_log_set_level(AV_LOG_QUIET);

    using namespace ZORVA::genpuid;
    AudioFingerprint fingerprint;
    const FingerprintResult result = FingerprintFile(path, kFingerprintSeconds, fingerprint);
    if (result != FingerprintResult::Ok) {
        std::fprintf(stderr, "genpuid: %s\n", fingerprint.error.c_str());
        return result == FingerprintResult::NotAudio ? kExitNotAudio : kExitFailed;
    }

    const std::string puid = MakePuid(fingerprint.algorithm, fingerprint.raw);
    const std::string document = MakeDocument(fingerprint.title, fingerprint.artist, puid);
    if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() ||
        std::fflush(stdout) != 0) {
        return kExitFailed;
    }
    return kExitAnswered;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "genpuid: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "genpuid: unexpected failure\n");
    }
    return kExitFailed;
}
