#pragma once
// The one way both the media library's readers and the front-end's player
// open a media file with libavformat. Media files are untrusted input: we open
// the file ourselves (a regular file only, never waiting on a FIFO) and hand
// libavformat our own I/O context, while the "file:" name and the protocol
// whitelist keep anything the container names (playlists, references) from
// reaching another protocol.
#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;
struct AVStream;

namespace ZORVA {

// FFmpeg's warnings and errors go to our log at debug level instead of
// standard error. Once per process; whichever program part comes first.
void ForwardFfmpegLogToOurs();

// FFmpeg's text for an AVERROR code.
std::string FfmpegErrorText(int code);

// A stream that is a cover picture attached to the file, not a video.
bool IsAttachedPicture(const AVStream* stream);

class LocalMediaInput {
public:
    struct Options {
        // The player follows a final link in the path (a user's own link to a
        // film); the library's scan never does.
        bool followFinalLink = false;
        // Probe the content first: tells a file that is no media at all from
        // a media file that is damaged (ProbeScore).
        bool probeFirst = false;
        // Polled during reads; a read ends when it answers true.
        std::function<bool()> interrupted;
    };

    // What a failed Open stopped at.
    enum Stage { kNotOpened, kFileFailed, kIoFailed, kProbeFailed, kFormatFailed, kOpened };

    LocalMediaInput() = default;
    ~LocalMediaInput();
    LocalMediaInput(const LocalMediaInput&) = delete;
    LocalMediaInput& operator=(const LocalMediaInput&) = delete;

    // Opens `path`: true when libavformat opened the container. On failure
    // FailedStage() tells where, SystemError() holds errno of a file failure
    // (EINVAL for something that is not a regular file) and ErrorCode() the
    // AVERROR of an FFmpeg failure.
    bool Open(const std::string& path, Options options);
    bool Open(const std::string& path) { return Open(path, Options()); }

    // Reads the stream parameters; the AVERROR on failure, else >= 0.
    int FindStreamInfo();

    AVFormatContext* Context() const { return context; }
    AVIOContext* Io() const { return io; }
    // The format the probe found (probeFirst), else null.
    const AVInputFormat* ProbedFormat() const { return probedFormat; }
    // The probe's score; above AVPROBE_SCORE_RETRY the content itself named
    // its format (not merely the file name's extension).
    int ProbeScore() const { return probeScore; }
    Stage FailedStage() const { return stage; }
    int SystemError() const { return systemError; }
    int ErrorCode() const { return errorCode; }

private:
    static int Read(void* self, uint8_t* buffer, int size);
    static int64_t Seek(void* self, int64_t offset, int whence);
    static int InterruptThunk(void* self);

    Options options;
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* context = nullptr;
    const AVInputFormat* probedFormat = nullptr;
    int probeScore = 0;
    Stage stage = kNotOpened;
    int systemError = 0;
    int errorCode = 0;
};

}  // namespace ZORVA
