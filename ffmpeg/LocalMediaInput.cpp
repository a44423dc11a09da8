/*
 * Opens a regular local file itself and feeds it to FFmpeg's demuxer through read and seek
 * callbacks. Open sets the stage before each step, so after a failure the stage and systemError or
 * errorCode tell where and why it stopped. Whatever was acquired by then stays in the members for
 * the destructor to release. FFmpeg keeps a pointer to the object, which must therefore not move
 * while it is open.
 */
#include "ffmpeg/LocalMediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

#include "Logger.h"

namespace ZORVA {

namespace {

std::once_flag g_logOnce;

// A message may arrive in pieces, so the prefix state is kept per thread as
// FFmpeg's default callback keeps it per process.
void ForwardFfmpegLog(void* context, int level, const char* format, va_list args) {
    // FFmpeg's levels grow as messages matter less, so this drops info and debug output.
    if (level > AV_LOG_WARNING) return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof(line), &printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    if (length == 0) return;
    Logger::Instance().Log(LogLevelDebug, "[ffmpeg] %s", line);
}

constexpr int kIoBufferSize = 64 * 1024;

}  // namespace

void ForwardFfmpegLogToOurs() {
    // The callback is global to the process, so installing it once is enough, from whichever
    // thread comes first.
    std::call_once(g_logOnce, [] { av_log_set_callback(ForwardFfmpegLog); });
}

std::string FfmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool IsAttachedPicture(const AVStream* stream) {
    return stream != nullptr && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// The demuxer is closed first because it still refers to io, and the descriptor last because io
// reads from it.
LocalMediaInput::~LocalMediaInput() {
    if (context != nullptr) avformat_close_input(&context);
    if (io != nullptr) {
        // Freed through io because FFmpeg may have replaced the buffer that Open allocated, and
        // avio_context_free leaves it alone.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
}

int LocalMediaInput::Read(void* self, uint8_t* buffer, int size) {
    auto* input = static_cast<LocalMediaInput*>(self);
    if (InterruptThunk(self)) return AVERROR_EXIT;
    ssize_t got = 0;
    do {
        got = ::read(input->fd, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    // FFmpeg expects an explicit end code, not a count of 0.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t LocalMediaInput::Seek(void* self, int64_t offset, int whence) {
    const int fd = static_cast<LocalMediaInput*>(self)->fd;
    // FFmpeg is asking for the file size here; the position must not move.
    if (whence == AVSEEK_SIZE) {
        struct stat info;
        return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an extra bit that lseek would not understand.
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

int LocalMediaInput::InterruptThunk(void* self) {
    const auto& interrupted = static_cast<LocalMediaInput*>(self)->options.interrupted;
    return interrupted && interrupted() ? 1 : 0;
}

// Call it once per object: it stores a new descriptor and contexts without releasing earlier ones.
bool LocalMediaInput::Open(const std::string& path, Options openOptions) {
    ForwardFfmpegLogToOurs();
    options = std::move(openOptions);
    stage = kFileFailed;
    if (path.empty()) {
        systemError = ENOENT;
        return false;
    }
    // Non-blocking, so that a FIFO never holds the caller; only a regular
    // file is read.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // A symbolic link as the last part of the path then makes open fail; links in parent folders
    // are still followed.
    if (!options.followFinalLink) flags |= O_NOFOLLOW;
    fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        systemError = errno;
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        systemError = EINVAL;
        return false;
    }

    stage = kIoFailed;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        errorCode = AVERROR(ENOMEM);
        return false;
    }
    io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &LocalMediaInput::Read, nullptr, &LocalMediaInput::Seek);
    if (io == nullptr) {
        // No context owns the buffer yet, so the destructor could not find it.
        av_free(buffer);
        errorCode = AVERROR(ENOMEM);
        return false;
    }

    // The prefix keeps a name such as a:b.mp4 from being read as a protocol.
    const std::string url = "file:" + path;
    if (options.probeFirst) {
        stage = kProbeFailed;
        errorCode = av_probe_input_buffer2(io, &probedFormat, url.c_str(), nullptr, 0, 0);
        if (errorCode < 0 || probedFormat == nullptr) return false;
        // On success the probe returns its score in place of an error code.
        probeScore = errorCode;
    }

    stage = kFormatFailed;
    context = avformat_alloc_context();
    if (context == nullptr) {
        errorCode = AVERROR(ENOMEM);
        return false;
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = AVIOInterruptCB{&LocalMediaInput::InterruptThunk, this};
    AVDictionary* dictionary = nullptr;
    // A file that refers to other resources can open them only through the file protocol.
    av_dict_set(&dictionary, "protocol_whitelist", "file", 0);
    // Frees the context when it fails; the I/O stays ours.
    errorCode = avformat_open_input(&context, url.c_str(), probedFormat, &dictionary);
    av_dict_free(&dictionary);
    if (errorCode < 0) {
        // FFmpeg has already freed it, and the destructor must not close it again.
        context = nullptr;
        return false;
    }
    errorCode = 0;
    stage = kOpened;
    return true;
}

int LocalMediaInput::FindStreamInfo() {
    if (context == nullptr) return AVERROR(EINVAL);
    return avformat_find_stream_info(context, nullptr);
}

}  // namespace ZORVA
