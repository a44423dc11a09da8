/*
 * Plays one medium with up to four threads and a sound callback. The demux thread opens the file,
 * starts the others and fills the packet queues; the video and audio threads decode these into
 * frames and PCM chunks; the presenter hands out frames when the clock reaches them, while
 * FillAudio feeds the device and keeps that clock on the sound. One mutex guards queues, state and
 * clock, and methods ending in Locked expect it held. A seek raises serial, and work stamped with
 * an older serial is dropped.
 */
#include "frontend/player/PlaybackSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Logger.h"
#include "Thread.h"
#include "frontend/player/AudioOutput.h"
#include "frontend/player/FrameConverter.h"
#include "frontend/player/MediaFile.h"
#include "frontend/player/StreamDecoder.h"

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxAudioBytes = AudioOutput::kSampleRate * AudioOutput::kBytesPerFrame;  // 1 s
// Decoded pictures held ahead are also bounded by memory (a huge video with a
// long queue would otherwise take gigabytes); at least two are always allowed.
constexpr size_t kMaxFrameBytes = 256u * 1024 * 1024;
constexpr auto kPositionInterval = std::chrono::milliseconds(250);
// How far the clock may drift from the sound before it is set back on it.
constexpr int64_t kClockTolerance = 40;
// Without sound after this long, the wall clock starts with the first picture.
constexpr auto kAudioStartWait = std::chrono::milliseconds(500);
// Two decoding threads keep a 1080p H.264 video well ahead of real time.
constexpr int kVideoDecoderThreads = 2;

// Runs one function on its own Thread, then ends.
class TaskWorker : public ThreadFunc {
public:
    explicit TaskWorker(std::function<void()> body) : body(std::move(body)) {}
    void Step() override {
        body();
        stop.store(true);
    }

private:
    std::function<void()> body;
};

std::shared_ptr<Thread> StartTask(const std::string& name, std::function<void()> body) {
    auto thread = std::make_shared<Thread>(name, new TaskWorker(std::move(body)));
    thread->Start();
    return thread;
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Rounds to the nearest millisecond: 45000 in a 1/90000 time base is 500. Callers sort out
// AV_NOPTS_VALUE first, as it would be scaled like a number.
int64_t ToMilliseconds(int64_t value, AVRational base) { return av_rescale_q(value, base, AVRational{1, 1000}); }

}  // namespace

PlaybackSession::PlaybackSession(Settings settingsIn, Sink sinkIn)
    : settings(std::move(settingsIn)), sink(std::move(sinkIn)) {
    // Lets GetMediaInfo report the path while the file is still being opened.
    info.path = settings.path;
}

PlaybackSession::~PlaybackSession() { Shutdown(); }

// Starts the demux thread alone; which other threads are needed is known once OpenMedium has found
// the streams.
void PlaybackSession::Start() {
    demuxThread = StartTask("MediaPlayer demux", [this] { RunDemux(); });
}

void PlaybackSession::Shutdown() {
    {
        // The flag is set under the mutex so that a thread which has just tested its wait
        // condition cannot fall asleep after the notification and miss it.
        std::lock_guard<std::mutex> lock(mutex);
        stopping.store(true);
    }
    changed.notify_all();
    // The demux thread starts the others, so it ends first.
    if (demuxThread) demuxThread->Stop();
    // The mutex is not held here, so a FillAudio call that is waiting for it can finish.
    if (audio) audio->Close();
    for (auto* thread : {&videoThread, &audioThread, &presenterThread}) {
        if (*thread) (*thread)->Stop();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ClearQueuesLocked();
    // The destructor runs Shutdown again; clearing opened keeps the summary from being logged
    // twice.
    if (opened) {
        Logger::Instance().Log(LogLevelLog, "[MediaPlayer] Closed %s: %lld frames shown, %lld audio underruns",
                               settings.path.c_str(), static_cast<long long>(framesDelivered),
                               static_cast<long long>(underruns));
        opened = false;
    }
    state = MediaPlayer::StateClosed;
}

// Often called with the mutex held, so sink.message must not call back into the session: the mutex
// is not recursive and would block its own thread.
void PlaybackSession::Post(int type, int value) {
    if (sink.message) sink.message(type, value);
}

// ---------------------------------------------------------------- control

int PlaybackSession::GetPlayingState() {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

void PlaybackSession::GetMediaInfo(MediaPlayer::MediaInfo& out) {
    std::lock_guard<std::mutex> lock(mutex);
    out = info;
}

// Before the medium is open the wish is just remembered, and OpenMedium acts on it. Afterwards
// playback starts at once if enough is queued; otherwise the state becomes buffering and the
// presenter makes the change to playing when ReadyLocked agrees.
void PlaybackSession::Play() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened) {
        pendingPlay = true;
        return;
    }
    if (state == MediaPlayer::StatePlaying || state == MediaPlayer::StateBuffering) return;
    // After the end the queues are drained and both decoders have ended, so playing again means
    // seeking to the start. The seek empties everything, and the new run therefore begins with
    // buffering.
    if (finished) SeekLocked(0);
    if (ReadyLocked()) {
        EnterPlayingLocked();
    } else {
        state = MediaPlayer::StateBuffering;
        Post(MediaPlayer::MessagePlayingState, state);
    }
    changed.notify_all();
}

void PlaybackSession::EnterPlayingLocked() {
    const Clock::time_point now = Clock::now();
    // A frozen clock goes on from clockBase, so the time spent paused does not count: frozen at
    // 5000 ms, it shows 5100 a tenth of a second after resuming, however long the pause was. An
    // invalid clock is left for the sound or the presenter to start.
    if (clockValid) {
        clockAt = now;
        clockRunning = true;
    }
    // Starts the wait for sound anew, as the presenter measures kAudioStartWait from here.
    clockWaitSince = now;
    state = MediaPlayer::StatePlaying;
    Post(MediaPlayer::MessagePlayingState, state);
}

void PlaybackSession::Pause() {
    std::lock_guard<std::mutex> lock(mutex);
    if (state != MediaPlayer::StatePlaying && state != MediaPlayer::StateBuffering) return;
    FreezeClockLocked(Clock::now());
    state = MediaPlayer::StatePaused;
    Post(MediaPlayer::MessagePlayingState, state);
    changed.notify_all();
}

void PlaybackSession::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    // Also withdraws a Play that was asked for before the medium opened.
    pendingPlay = false;
    if (!opened || state == MediaPlayer::StateStopped) return;
    state = MediaPlayer::StateStopped;
    SeekLocked(0);
    Post(MediaPlayer::MessagePlayingState, state);
    changed.notify_all();
}

void PlaybackSession::Seek(int position) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened) return;
    // With a duration of 60000 ms, 70000 becomes 60000 and -5 becomes 0. A duration of 0 means
    // unknown, so the upper limit is left out.
    int64_t target = std::max(0, position);
    if (info.duration > 0) target = std::min<int64_t>(target, info.duration);
    SeekLocked(target);
    // Only a playing session has to report buffering. A paused or stopped one keeps its state
    // while its queues fill from the new position.
    if (state == MediaPlayer::StatePlaying) {
        state = MediaPlayer::StateBuffering;
        Post(MediaPlayer::MessagePlayingState, state);
    }
    clockWaitSince = Clock::now();
    changed.notify_all();
}

// Moves the session to a new position without waiting for the threads. Raising serial makes
// packets, pictures and sound still being worked on stale, and seekPending asks the demux thread
// to do the actual seek. With the clock invalid, PositionLocked returns the anchor, so the target
// is reported at once. Both anchors are equal because the timeline begins again with offset 0.
void PlaybackSession::SeekLocked(int64_t position) {
    ++serial;
    seekPending = true;
    seekTarget = position;
    ClearQueuesLocked();
    demuxEnded = false;
    videoEnded = false;
    audioEnded = false;
    finished = false;
    clockValid = false;
    clockRunning = false;
    anchorTimeline = position;
    anchorMedia = position;
    changed.notify_all();
}

void PlaybackSession::ClearQueuesLocked() {
    for (auto* queue : {&videoPackets, &audioPackets}) {
        // Queued packets are raw pointers owned by the queue, so they are freed by hand; frames
        // and chunks release their own memory.
        for (PacketItem& item : *queue) av_packet_free(&item.packet);
        queue->clear();
    }
    packetBytes = 0;
    // Buffering counts the bytes read since the last clearing, so a seek has to reach the
    // threshold again.
    bytesRead = 0;
    frames.clear();
    chunks.clear();
    audioBytes = 0;
}

bool PlaybackSession::ReadyLocked() const {
    // Reading normally pauses at depth, so a larger threshold might not be reached: 251904 stays
    // as it is with a depth of 524288, but becomes 100000 with a depth of 100000.
    const int64_t threshold = std::min<int64_t>(settings.threshold, settings.depth);
    // Once the demuxer or a decoder has ended, nothing more will come from it, so its test is
    // passed; otherwise a very short medium would buffer for good.
    if (!demuxEnded && bytesRead < threshold) return false;
    if (hasVideo && frames.empty() && !videoEnded) return false;
    if (hasAudio && audioBytes < 2 * AudioOutput::kDeviceFrames * AudioOutput::kBytesPerFrame && !audioEnded) {
        return false;
    }
    return true;
}

bool PlaybackSession::FinishedLocked() const {
    // The end of the file alone is not enough: the decoders must have worked off their End
    // markers, and the pictures and sound they produced must have been taken.
    return demuxEnded && (!hasVideo || (videoEnded && frames.empty())) && (!hasAudio || (audioEnded && chunks.empty()));
}

// ---------------------------------------------------------------- clock

int64_t PlaybackSession::ClockLocked(Clock::time_point now) const {
    // The clock gives timeline milliseconds. While it stands still, clockBase is the whole answer.
    if (!clockRunning) return clockBase;
    const int64_t value = clockBase + std::chrono::duration_cast<std::chrono::milliseconds>(now - clockAt).count();
    // The limit holds time back when the sound has run dry: a base of 1000 with 250 ms gone gives
    // 1250, but a limit of 1200 keeps it at 1200.
    return std::min(value, clockLimit);
}

void PlaybackSession::SetClockLocked(int64_t timeline, Clock::time_point now) {
    clockValid = true;
    clockRunning = true;
    clockBase = timeline;
    clockAt = now;
    // Setting the clock also lifts the limit left by an earlier shortage of sound.
    clockLimit = INT64_MAX;
}

void PlaybackSession::FreezeClockLocked(Clock::time_point now) {
    if (!clockValid) return;
    // Must come before clockRunning is cleared, since ClockLocked then returns the old base and
    // the time run so far would be lost.
    clockBase = ClockLocked(now);
    clockRunning = false;
}

// When the sound starts late, or starves, the clock is set back on it: the
// position would step back although nothing was sought. Reports go forward
// only; a seek (a new serial) starts them anew.
void PlaybackSession::PostPositionLocked(Clock::time_point now) {
    int64_t position = PositionLocked(now);
    if (lastPostedSerial == serial) position = std::max(position, lastPostedPosition);
    lastPostedSerial = serial;
    lastPostedPosition = position;
    Post(MediaPlayer::MessagePosition, static_cast<int>(std::min<int64_t>(position, INT_MAX)));
}

int64_t PlaybackSession::PositionLocked(Clock::time_point now) const {
    // The timeline keeps growing when a medium loops, while media time starts again with each
    // pass; the anchors pair the two at the last picture or sound. With anchorTimeline 61000,
    // anchorMedia 1000 and the clock at 61200, the position is 1200.
    int64_t position = anchorMedia;
    if (clockValid) position += ClockLocked(now) - anchorTimeline;
    if (info.duration > 0) position = std::min<int64_t>(position, info.duration);
    return std::max<int64_t>(position, 0);
}

// ---------------------------------------------------------------- demux

void PlaybackSession::RunDemux() {
    // DemuxLoop needs the file that a successful opening leaves behind; otherwise the thread ends
    // here.
    if (!OpenMedium()) return;
    DemuxLoop();
}

// Works on local objects with the mutex free, because opening can block for long and the controls
// must still answer. The results are moved into the session under the mutex in one go, so other
// threads see either nothing or a complete medium.
bool PlaybackSession::OpenMedium() {
    auto opening = std::make_unique<MediaFile>();
    // Shutdown ends a blocked read through this function; the test after it returns without
    // posting a state.
    int mediaState = opening->Open(settings.path, [this] { return stopping.load(); });
    if (stopping.load()) return false;
    auto openVideo = std::make_unique<StreamDecoder>();
    auto openAudio = std::make_unique<StreamDecoder>();
    if (mediaState == MediaPlayer::MediaOpenOk) {
        AVFormatContext* context = opening->Context();
        if (opening->VideoStream() >= 0 &&
            !openVideo->Open(context->streams[opening->VideoStream()], kVideoDecoderThreads)) {
            mediaState = MediaPlayer::MediaWrongType;
        }
        if (opening->AudioStream() >= 0 && !openAudio->Open(context->streams[opening->AudioStream()], 1)) {
            mediaState = MediaPlayer::MediaWrongType;
        }
        if (mediaState != MediaPlayer::MediaOpenOk) {
            Logger::Instance().Log(LogLevelError, "[MediaPlayer] No decoder for %s", settings.path.c_str());
        }
    }
    if (mediaState == MediaPlayer::MediaOpenOk && opening->AudioStream() >= 0) {
        // The device may ask for sound as soon as it is open. FillAudio answers with silence then,
        // because the state cannot be playing before opened is set.
        auto device = std::make_unique<AudioOutput>();
        std::string error;
        if (!device->Open([this](uint8_t* buffer, int bytes) { FillAudio(buffer, bytes); }, error)) {
            // The medium still plays: pictures and time go on without sound.
            Logger::Instance().Log(LogLevelWarn, "[MediaPlayer] No sound output for %s (%s): playing without sound",
                                   settings.path.c_str(), error.c_str());
            device->OpenSilent([this](uint8_t* buffer, int bytes) { FillAudio(buffer, bytes); });
        }
        audio = std::move(device);
    }

    std::lock_guard<std::mutex> lock(mutex);
    if (mediaState != MediaPlayer::MediaOpenOk) {
        Post(MediaPlayer::MessageMediaState, mediaState);
        return false;
    }
    file = std::move(opening);
    hasVideo = file->VideoStream() >= 0;
    hasAudio = file->AudioStream() >= 0;
    if (hasVideo) videoDecoder = std::move(openVideo);
    if (hasAudio) audioDecoder = std::move(openAudio);
    info = file->Info();
    if (hasVideo) {
        // Memory can lower the queue length: a 1920 x 1080 RGBA picture takes 8294400 bytes, so
        // 256 MiB hold 32 of them and a queue of 100 becomes 32. At 8192 x 8192 just one would
        // fit, and the minimum of two applies.
        const size_t frameBytes = static_cast<size_t>(info.width) * info.height *
                                  std::max(1, FrameConverter::BytesPerPixel(settings.frameFormat));
        maxFrames = std::max<size_t>(1, static_cast<size_t>(std::max(1, settings.queue)));
        maxFrames = std::max<size_t>(2, std::min(maxFrames, kMaxFrameBytes / std::max<size_t>(1, frameBytes)));
    }
    opened = true;
    state = MediaPlayer::StateStopped;
    Logger::Instance().Log(LogLevelLog, "[MediaPlayer] Opened %s (%s, video %s %dx%d, audio %s, %lld ms)",
                           settings.path.c_str(), info.container.c_str(), info.videoCodec.c_str(), info.width,
                           info.height, info.audioCodec.c_str(), static_cast<long long>(info.duration));
    // The threads start after file, decoders, info and maxFrames are set, because they read some
    // of these without the mutex.
    if (hasVideo) videoThread = StartTask("MediaPlayer video", [this] { RunVideo(); });
    if (hasAudio) audioThread = StartTask("MediaPlayer audio", [this] { RunAudio(); });
    presenterThread = StartTask("MediaPlayer presenter", [this] { RunPresenter(); });
    // Posted before the messages below, so the receiver learns that the medium is open before it
    // hears of missing sound or buffering.
    Post(MediaPlayer::MessageMediaState, MediaPlayer::MediaOpenOk);
    if (audio && audio->IsSilent()) Post(MediaPlayer::MessageNoSoundOutput, 0);
    if (pendingPlay) {
        pendingPlay = false;
        state = MediaPlayer::StateBuffering;
        Post(MediaPlayer::MessagePlayingState, state);
    }
    return true;
}

// Takes over the item's packet. packetBytes falls again when a decoder takes the packet and limits
// reading ahead; bytesRead keeps growing until the queues are cleared and decides when buffering
// ends. Markers carry no packet and count as no bytes.
bool PlaybackSession::PushPacketLocked(std::deque<PacketItem>& queue, PacketItem item) {
    if (item.packet != nullptr) {
        packetBytes += item.packet->size;
        bytesRead += item.packet->size;
    }
    queue.push_back(item);
    changed.notify_all();
    return true;
}

void PlaybackSession::DemuxLoop() {
    AVFormatContext* context = file->Context();
    const int videoIndex = file->VideoStream();
    const int audioIndex = file->AudioStream();
    const int64_t startTime = file->StartTime();
    AVPacket* packet = av_packet_alloc();
    // Added to media time to give timeline time. If the first pass ends at 60000 ms, a picture at
    // 1000 ms of the second pass is due at 61000.
    int64_t offset = 0;      // of the current pass
    int64_t passLength = 0;  // media ms of the current pass's end so far
    bool passHadPackets = false;

    // Both decoders get the marker through their own queue, so it takes effect after the packets
    // read before it.
    auto pushMarkers = [&](PacketKind kind, int itemSerial) {
        if (hasVideo) PushPacketLocked(videoPackets, PacketItem{nullptr, kind, itemSerial, offset});
        if (hasAudio) PushPacketLocked(audioPackets, PacketItem{nullptr, kind, itemSerial, offset});
    };
    // Called with the mutex free, since it reads the file. FFmpeg wants microseconds here, counted
    // with the container's start time: 5000 ms with a start of 1400000 gives 6400000. The target
    // is also the upper bound, so reading resumes at or before it and the decoders drop what comes
    // too early.
    auto seekTo = [&](int64_t mediaMs) {
        const int64_t timestamp = startTime + mediaMs * 1000;
        const int result = avformat_seek_file(context, -1, INT64_MIN, timestamp, timestamp, 0);
        if (result < 0) {
            Logger::Instance().Log(LogLevelWarn, "[MediaPlayer] Seek to %lld ms in %s failed: %s",
                                   static_cast<long long>(mediaMs), settings.path.c_str(), ErrorText(result).c_str());
        }
        return result >= 0;
    };

    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping.load()) {
        changed.wait(lock, [&] {
            if (stopping.load() || seekPending) return true;
            if (demuxEnded) return false;
            // The byte limit is ignored while a running stream has no packets queued. In a badly
            // interleaved file one stream could otherwise use up the whole limit while the other
            // starves, and playback would stand still.
            return packetBytes < settings.depth || (hasVideo && videoPackets.empty() && !videoEnded) ||
                   (hasAudio && audioPackets.empty() && !audioEnded);
        });
        if (stopping.load()) break;
        if (seekPending) {
            seekPending = false;
            const int64_t target = seekTarget;
            lock.unlock();
            seekTo(target);
            lock.lock();
            offset = 0;
            passLength = 0;
            passHadPackets = false;
            // Goes back to the wait, because another seek may have been asked for while the mutex
            // was free.
            continue;
        }
        // Remembered before the mutex is released, so that a seek during the read can be noticed.
        const int readSerial = serial;
        lock.unlock();
        const int result = av_read_frame(context, packet);
        lock.lock();
        if (stopping.load()) break;
        // The packet comes from the old position. It is released, and the next turn performs the
        // seek.
        if (serial != readSerial || seekPending) {
            if (result >= 0) av_packet_unref(packet);
            continue;
        }
        if (result < 0) {
            // A read error is reported and then handled like the end of the file. The mutex is
            // held, so sink.error must not call into the session either.
            if (result != AVERROR_EOF) {
                Logger::Instance().Log(LogLevelWarn, "[MediaPlayer] Reading %s stopped: %s", settings.path.c_str(),
                                       ErrorText(result).c_str());
                if (sink.error) sink.error(result, "Read error: " + ErrorText(result));
            }
            // A pass without packets or without length does not repeat; the loop would otherwise
            // spin without moving the timeline forward.
            if (settings.loop && passHadPackets && passLength > 0) {
                pushMarkers(PacketKind::PassEnd, readSerial);
                // passLength is the end position of the pass, not the amount read, so it also fits
                // a pass that began with a seek into the middle.
                offset += passLength;
                passLength = 0;
                passHadPackets = false;
                lock.unlock();
                const bool restarted = seekTo(0);
                lock.lock();
                if (restarted || serial != readSerial) continue;
            }
            // The restart ran with the mutex free. If a seek came in meanwhile, its serial makes
            // this end out of date, and reading goes on from there.
            if (serial == readSerial) {
                pushMarkers(PacketKind::End, readSerial);
                demuxEnded = true;
            }
            continue;
        }
        if (packet->stream_index != videoIndex && packet->stream_index != audioIndex) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream* stream = context->streams[packet->stream_index];
        const int64_t start = av_rescale_q(startTime, AVRational{1, AV_TIME_BASE}, stream->time_base);
        const int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (timestamp != AV_NOPTS_VALUE) {
            // The maximum is kept because packets are not in presentation order and the two
            // streams may end at different times. In a 1/90000 time base, a packet 5396400 after
            // the start with a duration of 3600 ends the pass at 60000 ms.
            passLength = std::max(passLength,
                                  ToMilliseconds(timestamp - start + std::max<int64_t>(0, packet->duration),
                                                 stream->time_base));
        }
        passHadPackets = true;
        const bool isVideo = packet->stream_index == videoIndex;
        PacketItem item{av_packet_alloc(), PacketKind::Data, readSerial, offset};
        if (item.packet == nullptr) {
            av_packet_unref(packet);
            continue;
        }
        // Moves the data without copying it and leaves the shared packet blank for the next read.
        av_packet_move_ref(item.packet, packet);
        PushPacketLocked(isVideo ? videoPackets : audioPackets, item);
    }
    lock.unlock();
    av_packet_free(&packet);
}

// ---------------------------------------------------------------- video

void PlaybackSession::RunVideo() {
    // The video thread takes packets in order, decodes and converts with the mutex free, and waits
    // when the frame queue is full. The file is read without the mutex because it was set before
    // this thread started.
    const AVStream* stream = file->Context()->streams[file->VideoStream()];
    const int64_t start = av_rescale_q(file->StartTime(), AVRational{1, AV_TIME_BASE}, stream->time_base);
    FrameConverter converter(settings.frameFormat);
    int decoderSerial = 0;
    int64_t skipBefore = INT64_MIN;  // stream time base
    int64_t nextGuess = 0;           // media ms when a picture carries no time

    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping.load()) {
        changed.wait(lock, [&] { return stopping.load() || !videoPackets.empty(); });
        if (stopping.load()) break;
        PacketItem item = videoPackets.front();
        videoPackets.pop_front();
        if (item.packet != nullptr) packetBytes -= item.packet->size;
        // Taking a packet makes room, so the demux thread may read on.
        changed.notify_all();
        if (item.serial != serial) {
            av_packet_free(&item.packet);
            continue;
        }
        const bool newSerial = item.serial != decoderSerial;
        // Read under the same lock as the serial test, so that target and serial belong to the
        // same seek.
        const int64_t target = seekTarget;
        lock.unlock();
        if (newSerial) {
            // The decoder still holds reference pictures of the old position, which must not mix
            // with the new packets.
            videoDecoder->Flush();
            decoderSerial = item.serial;
            // The target in the stream's own units: 5000 ms in a 1/90000 time base with a start of
            // 126000 gives 576000.
            skipBefore = start + av_rescale_q(target, AVRational{1, 1000}, stream->time_base);
            // From the very start everything is shown, even pictures stamped slightly before the
            // container's start time.
            if (target == 0) skipBefore = INT64_MIN;
        }
        auto take = [&](AVFrame* picture) {
            int64_t pts = picture->best_effort_timestamp;
            int64_t media = pts != AV_NOPTS_VALUE ? ToMilliseconds(pts - start, stream->time_base) : nextGuess;
            // Pictures between the point the demuxer landed on and the target are needed for
            // decoding but not shown, so they are dropped before the costly conversion.
            if (pts != AV_NOPTS_VALUE && pts < skipBefore) return;
            const int64_t duration = picture->pkt_duration > 0 ? ToMilliseconds(picture->pkt_duration, stream->time_base) : 0;
            // At least 1 ms further, so that pictures without a time still get increasing
            // positions.
            nextGuess = media + std::max<int64_t>(duration, 1);
            std::shared_ptr<MediaPlayer::Frame> frame = converter.Convert(picture);
            if (!frame) {
                Logger::Instance().Log(LogLevelDebug, "[MediaPlayer] Picture of %dx%d skipped", picture->width,
                                       picture->height);
                return;
            }
            frame->position = media;
            std::unique_lock<std::mutex> queueLock(mutex);
            // A full queue stops this thread; its packets then pile up until the demuxer stops as
            // well. A seek also ends the wait, since the picture is stale by then.
            changed.wait(queueLock, [&] {
                return stopping.load() || serial != item.serial || frames.size() < maxFrames;
            });
            if (stopping.load() || serial != item.serial) return;
            frames.push_back(FrameItem{std::move(frame), item.serial, media + item.offset});
            changed.notify_all();
        };
        if (item.kind == PacketKind::Data) {
            videoDecoder->Decode(item.packet, take);
            av_packet_free(&item.packet);
        } else {
            // A marker has no packet: null is FFmpeg's signal to drain, and the flush lets the
            // decoder accept the packets of a next pass.
            videoDecoder->Decode(nullptr, take);
            videoDecoder->Flush();
        }
        lock.lock();
        // A seek during draining has already reset videoEnded; without the serial test the new
        // position would count as ended.
        if (item.kind == PacketKind::End && item.serial == serial) {
            videoEnded = true;
            changed.notify_all();
        }
    }
}

// ---------------------------------------------------------------- audio

void PlaybackSession::RunAudio() {
    const AVStream* stream = file->Context()->streams[file->AudioStream()];
    const int64_t start = av_rescale_q(file->StartTime(), AVRational{1, AV_TIME_BASE}, stream->time_base);
    SwrContext* resampler = nullptr;
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    int decoderSerial = 0;
    int64_t target = 0;
    int64_t nextGuess = 0;

    // Builds the converter to 16-bit stereo at the output rate and remembers the input it was
    // built for. After a failure resampler is null, so the next frame tries again.
    auto resetResampler = [&](const AVFrame* frame) {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) return false;
        inFormat = frame->format;
        inRate = frame->sample_rate;
        if (swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, AudioOutput::kSampleRate, &inLayout,
                                static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        return true;
    };

    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping.load()) {
        changed.wait(lock, [&] { return stopping.load() || !audioPackets.empty(); });
        if (stopping.load()) break;
        PacketItem item = audioPackets.front();
        audioPackets.pop_front();
        if (item.packet != nullptr) packetBytes -= item.packet->size;
        changed.notify_all();
        if (item.serial != serial) {
            av_packet_free(&item.packet);
            continue;
        }
        const bool newSerial = item.serial != decoderSerial;
        // Kept for the following packets of this serial, and read while the mutex still guards
        // seekTarget.
        if (newSerial) target = seekTarget;
        lock.unlock();
        if (newSerial) {
            audioDecoder->Flush();
            decoderSerial = item.serial;
            swr_free(&resampler);  // drops the samples it still held
        }
        auto take = [&](AVFrame* frame) {
            if (frame->sample_rate <= 0 || frame->nb_samples <= 0) return;
            // Format, rate or channel layout can change within a stream, and the converter has to
            // match the frame.
            if (resampler == nullptr || inFormat != frame->format || inRate != frame->sample_rate ||
                av_channel_layout_compare(&inLayout, &frame->ch_layout) != 0) {
                if (!resetResampler(frame)) return;
            }
            const int64_t pts = frame->best_effort_timestamp;
            int64_t media = pts != AV_NOPTS_VALUE ? ToMilliseconds(pts - start, stream->time_base) : nextGuess;
            // An upper bound that includes samples held back in the resampler; the buffer is cut
            // to the real count after the conversion.
            const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
            if (capacity <= 0) return;
            AudioChunk chunk;
            chunk.pcm.resize(static_cast<size_t>(capacity) * AudioOutput::kBytesPerFrame);
            uint8_t* out[1] = {chunk.pcm.data()};
            const int converted = swr_convert(resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                              frame->nb_samples);
            if (converted <= 0) return;
            chunk.pcm.resize(static_cast<size_t>(converted) * AudioOutput::kBytesPerFrame);
            // The end of this chunk, used for the seek test below and as the time of a next frame
            // without one: a tenth of kSampleRate converted at 1000 ms gives 1100.
            nextGuess = media + static_cast<int64_t>(converted) * 1000 / AudioOutput::kSampleRate;
            if (nextGuess <= target) return;
            if (media < target) {
                // Only what lies after the seek target is played.
                const size_t cut = static_cast<size_t>((target - media) * AudioOutput::kSampleRate / 1000) *
                                   AudioOutput::kBytesPerFrame;
                chunk.pcm.erase(chunk.pcm.begin(), chunk.pcm.begin() + std::min(cut, chunk.pcm.size()));
                media = target;
            }
            if (chunk.pcm.empty()) return;
            chunk.serial = item.serial;
            chunk.media = media;
            chunk.timeline = media + item.offset;
            std::unique_lock<std::mutex> queueLock(mutex);
            // The limit is tested before adding, so the queue may exceed it by one chunk.
            changed.wait(queueLock,
                         [&] { return stopping.load() || serial != item.serial || audioBytes < kMaxAudioBytes; });
            if (stopping.load() || serial != item.serial) return;
            audioBytes += chunk.pcm.size();
            chunks.push_back(std::move(chunk));
            changed.notify_all();
        };
        if (item.kind == PacketKind::Data) {
            audioDecoder->Decode(item.packet, take);
            av_packet_free(&item.packet);
        } else {
            audioDecoder->Decode(nullptr, take);
            audioDecoder->Flush();
        }
        lock.lock();
        if (item.kind == PacketKind::End && item.serial == serial) {
            audioEnded = true;
            clockLimit = INT64_MAX;  // the pictures after the sound follow the wall clock
            changed.notify_all();
        }
    }
    lock.unlock();
    swr_free(&resampler);
    av_channel_layout_uninit(&inLayout);
}

void PlaybackSession::FillAudio(uint8_t* buffer, int bytes) {
    // Silence first: whatever the code below leaves unfilled, through an early return, muting or a
    // lack of chunks, is then quiet.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    const int volume = sink.volume ? std::clamp(sink.volume->load(), 0, 100) : 100;
    const bool muted = sink.muted ? sink.muted->load() : false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping.load() || state != MediaPlayer::StatePlaying) return;
        size_t filled = 0;
        bool first = true;
        const Clock::time_point now = Clock::now();
        while (filled < static_cast<size_t>(bytes) && !chunks.empty()) {
            AudioChunk& chunk = chunks.front();
            if (chunk.serial != serial) {
                // audioBytes counts unplayed bytes, and those before offset were already
                // subtracted when they were played.
                audioBytes -= chunk.pcm.size() - chunk.offset;
                chunks.pop_front();
                continue;
            }
            // The first chunk alone sets the time of this call. A chunk at 3000 ms with 20 ms
            // already played puts the sound at 3020.
            if (first) {
                const int64_t played = static_cast<int64_t>(chunk.offset / AudioOutput::kBytesPerFrame) * 1000 /
                                       AudioOutput::kSampleRate;
                const int64_t soundTime = chunk.timeline + played;
                // The device's calls come with some jitter; the clock follows
                // the wall clock and is set back on the sound only when the two
                // drift apart, so pictures keep an even pace.
                if (!clockValid || clockLimit != INT64_MAX ||
                    std::abs(ClockLocked(now) - soundTime) > kClockTolerance) {
                    // With the sound at 3020, a clock at 3050 is left alone, while one at 3070 is
                    // 50 ms off and goes back to 3020. A limit left by a shortage also leads here,
                    // which lets time run again.
                    SetClockLocked(soundTime, now);
                }
                anchorTimeline = soundTime;
                anchorMedia = chunk.media + played;
                first = false;
            }
            const size_t count = std::min(chunk.pcm.size() - chunk.offset, static_cast<size_t>(bytes) - filled);
            const auto* in = reinterpret_cast<const int16_t*>(chunk.pcm.data() + chunk.offset);
            auto* out = reinterpret_cast<int16_t*>(buffer + filled);
            // Muted sound is still taken from the queue and its time still counts; the samples are
            // just not copied.
            if (!muted) {
                // The product is computed as int and fits; at a volume of 50 a sample of 10000
                // becomes 5000.
                for (size_t i = 0; i < count / 2; ++i) out[i] = static_cast<int16_t>(in[i] * volume / 100);
            }
            chunk.offset += count;
            filled += count;
            audioBytes -= count;
            if (chunk.offset >= chunk.pcm.size()) chunks.pop_front();
        }
        if (filled < static_cast<size_t>(bytes) && !audioEnded && clockValid) {
            // Starved: time stands still at the end of what was played, so
            // pictures wait for the sound instead of the sound jumping back.
            ++underruns;
            const int64_t played =
                static_cast<int64_t>(filled / AudioOutput::kBytesPerFrame) * 1000 / AudioOutput::kSampleRate;
            // If sound starting at 3000 ms filled 10 ms, time stops at 3010; if nothing was
            // played, it stops where it is now.
            clockLimit = first ? ClockLocked(now) : anchorTimeline + played;
        }
    }
    // Wakes the audio thread, which may have room again, and the presenter, whose clock may have
    // moved.
    changed.notify_all();
}

// ---------------------------------------------------------------- presenter

void PlaybackSession::RunPresenter() {
    // The presenter does one thing per turn and then starts over, because the state, the serial or
    // the queues may have changed while the mutex was free.
    std::unique_lock<std::mutex> lock(mutex);
    lastPositionPost = Clock::now();
    while (!stopping.load()) {
        while (!frames.empty() && frames.front().serial != serial) frames.pop_front();
        if (state == MediaPlayer::StateBuffering) {
            // Readiness is tested again on each notification, and after 20 ms at the latest.
            if (ReadyLocked()) {
                EnterPlayingLocked();
                continue;
            }
            changed.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        if (state != MediaPlayer::StatePlaying) {
            changed.wait(lock);
            continue;
        }
        Clock::time_point now = Clock::now();
        if (!clockValid) {
            // After opening or a seek the sound is expected to start the clock in FillAudio, so
            // pictures wait for it up to kAudioStartWait.
            const bool soundComing = hasAudio && !audioEnded && now - clockWaitSince < kAudioStartWait;
            if (!soundComing && !frames.empty()) {
                // Starting at the first picture's own time makes it due at once.
                SetClockLocked(frames.front().timeline, now);
            } else if (!soundComing && !hasVideo) {
                // Sound without pictures whose device has not asked in time: the clock runs from
                // the last known position.
                SetClockLocked(anchorTimeline, now);
            } else if (!FinishedLocked()) {
                changed.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
        }
        // The clock is cut to whole milliseconds, so a picture may go out 1 ms early: one due at
        // 3040 is taken at 3039. Late pictures are not dropped but follow one another directly.
        if (!frames.empty() && clockValid && frames.front().timeline <= ClockLocked(now) + 1) {
            FrameItem item = std::move(frames.front());
            frames.pop_front();
            anchorTimeline = item.timeline;
            anchorMedia = item.frame->position;
            ++framesDelivered;
            changed.notify_all();
            // The receiver may take its time or call the session's controls, so the mutex is free
            // during the call.
            lock.unlock();
            if (sink.frame) sink.frame(std::move(item.frame));
            lock.lock();
            continue;
        }
        if (FinishedLocked()) {
            // Makes the next Play begin at the start. The last position is posted before the
            // finish and the stopped state.
            finished = true;
            state = MediaPlayer::StateStopped;
            PostPositionLocked(now);
            Post(MediaPlayer::MessagePlaybackFinished, 0);
            Post(MediaPlayer::MessagePlayingState, state);
            continue;
        }
        if (now - lastPositionPost >= kPositionInterval) {
            lastPositionPost = now;
            PostPositionLocked(now);
        }
        // Sleeps until the next report or picture, whichever is first, but at most 20 ms, since
        // the clock may be set anew meanwhile: a picture 30 ms away is looked at again after 20.
        // Waking early does no harm, as the loop tests everything again.
        Clock::time_point wake = lastPositionPost + kPositionInterval;
        if (!frames.empty() && clockValid) {
            wake = std::min(wake, now + std::chrono::milliseconds(frames.front().timeline - ClockLocked(now)));
        }
        wake = std::min(wake, now + std::chrono::milliseconds(20));
        changed.wait_until(lock, wake);
    }
}

}  // namespace ZORVA
