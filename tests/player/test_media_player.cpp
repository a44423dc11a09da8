// The media player library against real files made with ffmpeg; the sound
// goes through SDL's disk driver into a file the tests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/player/MediaPlayer.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ------------------------------------------------------------------ fixtures

test::CommandResult Ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv);
}

// The fixture files of this process, made on first use.
class Fixtures {
public:
    static Fixtures& Get() {
        static Fixtures fixtures;
        return fixtures;
    }

    // 2 s 320x180 25 fps H.264 test picture with a 440 Hz AAC stereo tone.
    std::string Clip() {
        return Make("clip.mp4", [](const std::string& path) {
            return Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", path});
        });
    }
    // 1 s 440 Hz MP3.
    std::string Tone() {
        return Make("tone.mp3", [](const std::string& path) {
            return test::CommandResult{test::MakeTone(path, test::ToneTags{}) ? 0 : 1, ""};
        });
    }
    // 1 s of picture without sound.
    std::string VideoOnly() {
        return Make("video-only.mp4", [](const std::string& path) {
            return Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=1", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", path});
        });
    }
    std::string Text() {
        return Make("text.mp4", [](const std::string& path) {
            return test::CommandResult{test::WriteFile(path, "This is a letter, not a film.\n") ? 0 : 1, ""};
        });
    }
    // The clip's first half; its index sits at the end and is cut off.
    std::string Truncated() {
        return Make("truncated.mp4", [this](const std::string& path) { return Cut(Clip(), path); });
    }
    // The first half of a clip whose index comes first: playable up to the cut.
    std::string TruncatedFastStart() {
        return Make("truncated-faststart.mp4", [this](const std::string& path) {
            const std::string whole = dir.Join("faststart.mp4");
            const auto made = Ffmpeg({"-i", Clip(), "-c", "copy", "-movflags", "+faststart", whole});
            if (made.exitCode != 0) return made;
            return Cut(whole, path);
        });
    }
    // A picture wider than the player takes.
    std::string Huge() {
        return Make("huge.mkv", [](const std::string& path) {
            return Ffmpeg({"-f", "lavfi", "-i", "color=size=8200x16:rate=5:duration=0.4", "-c:v", "ffv1", path});
        });
    }
    std::string Missing() { return dir.Join("no-such-file.mp4"); }
    std::string Folder() { return dir.Path(); }

    // ffmpeg's own picture of `path` at `seconds`, raw in `pixelFormat`.
    std::string Reference(const std::string& path, double seconds, const std::string& pixelFormat) {
        const std::string out = dir.Join("reference-" + std::to_string(counter++) + ".raw");
        std::vector<std::string> args;
        if (seconds > 0) args = {"-ss", std::to_string(seconds)};
        args.insert(args.end(), {"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixelFormat, out});
        if (Ffmpeg(args).exitCode != 0) return std::string();
        return test::ReadFile(out);
    }

private:
    template <typename MakeFunction>
    std::string Make(const std::string& name, MakeFunction make) {
        std::lock_guard<std::recursive_mutex> lock(mutex);  // a fixture may be made from another
        auto found = made.find(name);
        if (found != made.end()) return found->second;
        const std::string path = dir.Join(name);
        const test::CommandResult result = make(path);
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
        made[name] = path;
        return path;
    }

    test::CommandResult Cut(const std::string& from, const std::string& to) {
        const std::string bytes = test::ReadFile(from);
        return test::CommandResult{!bytes.empty() && test::WriteFile(to, bytes.substr(0, bytes.size() / 2)) ? 0 : 1,
                                   ""};
    }

    std::recursive_mutex mutex;
    test::TempDir dir{"zorva-player-fixtures"};
    std::map<std::string, std::string> made;
    int counter = 0;
};

// ------------------------------------------------------------------ recorder

struct Message {
    int type = 0;
    int value = 0;
    Clock::time_point at;
};

struct FrameRecord {
    int64_t position = 0;
    int width = 0;
    int height = 0;
    size_t size = 0;
    Clock::time_point at;
};

// Keeps everything the player reports, with the time it came.
class Recorder : public MediaPlayer::Callback {
public:
    void OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(FrameRecord{frame->position, frame->width, frame->height, frame->size, Clock::now()});
        if (keepFrames) kept.push_back(frame);
        ++callbacks;
        changed.notify_all();
    }
    void OnMessage(int type, int value) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(Message{type, value, Clock::now()});
        ++callbacks;
        changed.notify_all();
    }
    void OnError(int code, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(text);
        ++callbacks;
    }

    // The value of the first message of `type` (waiting for it), or -100.
    int WaitFor(int type, milliseconds limit = milliseconds(10000)) {
        int value = -100;
        test::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                for (const Message& message : messages) {
                    if (message.type == type) {
                        value = message.value;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return value;
    }
    bool WaitForMessage(int type, int value, size_t from = 0, milliseconds limit = milliseconds(10000)) {
        return test::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                for (size_t i = from; i < messages.size(); ++i) {
                    if (messages[i].type == type && messages[i].value == value) return true;
                }
                return false;
            },
            limit);
    }
    bool WaitForFrames(size_t count, milliseconds limit = milliseconds(10000)) {
        return test::WaitUntil([&] { return FrameCount() >= count; }, limit);
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    size_t MessageCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    std::vector<FrameRecord> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<std::shared_ptr<MediaPlayer::Frame>> Kept() {
        std::lock_guard<std::mutex> lock(mutex);
        return kept;
    }
    int64_t Callbacks() { return callbacks.load(); }

    bool keepFrames = false;  // set before the player starts

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> messages;
    std::vector<FrameRecord> frames;
    std::vector<std::shared_ptr<MediaPlayer::Frame>> kept;
    std::vector<std::string> errors;
    std::atomic<int64_t> callbacks{0};
};

struct PlayerDeleter {
    void operator()(MediaPlayer* player) const { MediaPlayer::Release(player); }
};
using PlayerPtr = std::unique_ptr<MediaPlayer, PlayerDeleter>;

// Each test has its own folder, and the sound goes into a file there.
class MediaPlayerTest : public ::testing::Test {
protected:
    PlayerPtr MakePlayer(int frameFormat = MediaPlayer::FrameFormatRGB) {
        MediaPlayer::Options options;
        options.callback = &recorder;
        options.frameFormat = frameFormat;
        return PlayerPtr(MediaPlayer::Create(options));
    }

    // Opens and waits for the media state.
    int OpenAndWait(MediaPlayer& player, const std::string& path, int flags = 0) {
        player.Open(path, flags, 0, 0);
        return recorder.WaitFor(MediaPlayer::MessageMediaState);
    }

    // The samples written to the disk device so far (interleaved stereo).
    std::vector<int16_t> Samples() {
        const std::string bytes = test::ReadFile(audioFile);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    test::TempAppData home;
    std::string audioFile = home.Join("sound.raw");
    test::ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    test::ScopedEnv diskFile{"SDL_DISKAUDIOFILE", audioFile};
    Recorder recorder;
};

double MeanAbsoluteDifference(const std::string& a, const uint8_t* b, size_t size) {
    if (a.size() != size || size == 0) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < size; ++i) sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - b[i]);
    return sum / static_cast<double>(size);
}

// ------------------------------------------------------------------ information

struct InfoCase {
    const char* name;
    std::string (Fixtures::*fixture)();
    const char* container;
    const char* videoCodec;
    int width;
    int height;
    double fps;
    const char* audioCodec;
    int channels;
    int sampleRate;
    int64_t duration;
};

class MediaInfoTest : public MediaPlayerTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(MediaInfoTest, DescribesTheOpenedFile) {
    const InfoCase& c = GetParam();
    const std::string path = (Fixtures::Get().*c.fixture)();
    PlayerPtr player = MakePlayer();
    ASSERT_TRUE(player);
    ASSERT_EQ(OpenAndWait(*player, path), MediaPlayer::MediaOpenOk);
    EXPECT_EQ(player->GetPlayingState(), MediaPlayer::StateStopped);
    MediaPlayer::MediaInfo info;
    player->GetMediaInfo(info);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.source, MediaPlayer::SourceLocal);
    EXPECT_EQ(info.fileSize, static_cast<int64_t>(test::ReadFile(path).size()));
    EXPECT_TRUE(info.seekable);
    EXPECT_EQ(info.container, c.container);
    EXPECT_EQ(info.videoCodec, c.videoCodec);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_NEAR(info.framesPerSecond, c.fps, 0.01);
    EXPECT_EQ(info.unknown, -1);
    EXPECT_EQ(info.audioCodec, c.audioCodec);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.sampleRate, c.sampleRate);
    EXPECT_NEAR(static_cast<double>(info.duration), static_cast<double>(c.duration), 50.0);
    EXPECT_GT(info.bitrate, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MediaInfoTest,
    ::testing::Values(
        InfoCase{"clip", &Fixtures::Clip, "mov,mp4,m4a,3gp,3g2,mj2", "h264", 320, 180, 25.0, "aac", 2, 48000, 2000},
        InfoCase{"tone", &Fixtures::Tone, "mp3", "", 0, 0, 0.0, "mp3", 2, 44100, 1000},
        InfoCase{"videoOnly", &Fixtures::VideoOnly, "mov,mp4,m4a,3gp,3g2,mj2", "h264", 160, 90, 25.0, "", 0, 0,
                 1000}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string (Fixtures::*fixture)();
    int mediaState;
};

class BadMediaTest : public MediaPlayerTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadMediaTest, ReportsWhyItCannotPlay) {
    const BadCase& c = GetParam();
    PlayerPtr player = MakePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(OpenAndWait(*player, (Fixtures::Get().*c.fixture)()), c.mediaState);
    EXPECT_EQ(player->GetPlayingState(), MediaPlayer::StateClosed);
    player->Play();  // nothing to play: no frame, no further state
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(recorder.FrameCount(), 0u);
    EXPECT_EQ(recorder.MessageCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadMediaTest,
                         ::testing::Values(BadCase{"missing", &Fixtures::Missing, MediaPlayer::MediaNotFound},
                                           BadCase{"text", &Fixtures::Text, MediaPlayer::MediaWrongType},
                                           BadCase{"folder", &Fixtures::Folder, MediaPlayer::MediaOpenError},
                                           BadCase{"truncated", &Fixtures::Truncated, MediaPlayer::MediaReadError},
                                           BadCase{"huge", &Fixtures::Huge, MediaPlayer::MediaWrongType}),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Sound devices that cannot be had (no such driver; a disk driver whose
// file cannot be made) and one that works: a medium with sound plays to its
// end all the same, its pictures shown and its time kept; only without a
// device does the player say, once, that there is no sound output.
struct DeviceCase {
    const char* name;
    const char* driver;
    bool fileInMissingFolder;
    std::string (Fixtures::*fixture)();
    bool silent;
};

class NoSoundDeviceTest : public MediaPlayerTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(NoSoundDeviceTest, AMediumPlaysToItsEndWithOrWithoutSound) {
    const DeviceCase& c = GetParam();
    test::ScopedEnv driverChoice("SDL_AUDIODRIVER", c.driver);
    test::ScopedEnv target("SDL_DISKAUDIOFILE", c.fileInMissingFolder ? home.Join("no-such-folder/sound.raw") : audioFile);
    PlayerPtr player = MakePlayer();
    const std::string path = (Fixtures::Get().*c.fixture)();
    ASSERT_EQ(OpenAndWait(*player, path), MediaPlayer::MediaOpenOk);
    MediaPlayer::MediaInfo info;
    player->GetMediaInfo(info);
    const bool video = !info.videoCodec.empty();
    player->Play();
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlaybackFinished, 0, 0, milliseconds(30000)));
    int silentMessages = 0;
    int64_t lastPosition = -1;
    for (const Message& message : recorder.Messages()) {
        if (message.type == MediaPlayer::MessageNoSoundOutput) ++silentMessages;
        if (message.type == MediaPlayer::MessagePosition) lastPosition = message.value;
    }
    EXPECT_EQ(silentMessages, c.silent ? 1 : 0);
    // The time went on to the end of the medium.
    EXPECT_GE(lastPosition, info.duration - 100) << "of " << info.duration;
    if (video) EXPECT_GT(recorder.FrameCount(), 10u);
    if (!c.silent) EXPECT_GT(test::ReadFile(audioFile).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NoSoundDeviceTest,
    ::testing::Values(DeviceCase{"noSuchDriverClip", "none-such", false, &Fixtures::Clip, true},
                      DeviceCase{"noSuchDriverTone", "none-such", false, &Fixtures::Tone, true},
                      DeviceCase{"diskFileCannotBeMade", "disk", true, &Fixtures::Tone, true},
                      DeviceCase{"workingDevice", "disk", false, &Fixtures::Clip, false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST_F(MediaPlayerTest, DamagedFilePlaysWhatItHoldsAndFinishes) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().TruncatedFastStart()), MediaPlayer::MediaOpenOk);
    player->Play();
    EXPECT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlaybackFinished, 0));
    EXPECT_GT(recorder.FrameCount(), 0u);
}

TEST(MediaPlayerOptions, UnknownFrameFormatsAreRefused) {
    MediaPlayer::Options options;
    options.frameFormat = 2;
    EXPECT_EQ(MediaPlayer::Create(options), nullptr);
    options.frameFormat = MediaPlayer::FrameFormatBGRA;
    PlayerPtr player(MediaPlayer::Create(options));
    ASSERT_TRUE(player);
    options.frameFormat = 3;
    EXPECT_EQ(player->SetOptions(options), 1);
    options.frameFormat = MediaPlayer::FrameFormatRGBA;
    EXPECT_EQ(player->SetOptions(options), 0);
}

// ------------------------------------------------------------------ frames

struct FormatCase {
    int format;
    const char* pixelFormat;
    int bytesPerPixel;
};

class FrameFormatTest : public MediaPlayerTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FrameFormatTest, FirstFrameMatchesFfmpeg) {
    const FormatCase& c = GetParam();
    const std::string clip = Fixtures::Get().Clip();
    const std::string reference = Fixtures::Get().Reference(clip, 0, c.pixelFormat);
    recorder.keepFrames = true;
    PlayerPtr player = MakePlayer(c.format);
    ASSERT_EQ(OpenAndWait(*player, clip), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(1));
    player->Close();
    const auto frame = recorder.Kept().front();
    EXPECT_EQ(frame->position, 0);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 180);
    EXPECT_EQ(frame->format, c.format);
    ASSERT_EQ(frame->size, static_cast<size_t>(320 * 180 * c.bytesPerPixel));
    EXPECT_LT(MeanAbsoluteDifference(reference, frame->data.get(), frame->size), 2.0);
    if (c.bytesPerPixel == 4) {
        for (size_t i = 3; i < frame->size; i += 4) ASSERT_EQ(frame->data[i], 255) << "alpha at byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameFormatTest,
                         ::testing::Values(FormatCase{MediaPlayer::FrameFormatRGB, "rgb24", 3},
                                           FormatCase{MediaPlayer::FrameFormatBGRA, "bgra", 4},
                                           FormatCase{MediaPlayer::FrameFormatRGBA, "rgba", 4}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.pixelFormat);
                         });

// How punctually frames come is a matter of the machine's load: bench/player
// measures it. Here: every frame, in order, and positions that never go back.
TEST_F(MediaPlayerTest, PlaysEveryFrameInOrderAndReportsInOrder) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().Clip()), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlaybackFinished, 0));
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StateStopped));

    const std::vector<FrameRecord> frames = recorder.Frames();
    EXPECT_NEAR(static_cast<double>(frames.size()), 2.0 * 25, 1.0);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].position, frames[i - 1].position);
        EXPECT_GE(frames[i].at, frames[i - 1].at);
    }

    // OK, (BUFFERING,) PLAYING, rising positions, FINISHED once, STOPPED.
    const std::vector<Message> messages = recorder.Messages();
    ASSERT_GE(messages.size(), 4u);
    size_t i = 0;
    EXPECT_EQ(messages[i].type, MediaPlayer::MessageMediaState);
    EXPECT_EQ(messages[i++].value, MediaPlayer::MediaOpenOk);
    if (messages[i].type == MediaPlayer::MessagePlayingState && messages[i].value == MediaPlayer::StateBuffering) ++i;
    EXPECT_EQ(messages[i].type, MediaPlayer::MessagePlayingState);
    EXPECT_EQ(messages[i++].value, MediaPlayer::StatePlaying);
    int positions = 0;
    int last = -1;
    for (; i < messages.size() && messages[i].type == MediaPlayer::MessagePosition; ++i, ++positions) {
        EXPECT_GE(messages[i].value, last);
        last = messages[i].value;
    }
    EXPECT_GE(positions, 4);
    EXPECT_NEAR(last, 2000, 100);
    ASSERT_EQ(messages.size(), i + 2);
    EXPECT_EQ(messages[i].type, MediaPlayer::MessagePlaybackFinished);
    EXPECT_EQ(messages[i + 1].type, MediaPlayer::MessagePlayingState);
    EXPECT_EQ(messages[i + 1].value, MediaPlayer::StateStopped);
}

TEST_F(MediaPlayerTest, SeekGivesFfmpegsFrameAtThatTime) {
    const std::string clip = Fixtures::Get().Clip();
    const std::string reference = Fixtures::Get().Reference(clip, 1.0, "rgb24");
    recorder.keepFrames = true;
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, clip), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(3));
    player->Seek(1000);
    std::shared_ptr<MediaPlayer::Frame> first;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (const auto& frame : recorder.Kept()) {
                if (frame->position >= 1000) {
                    first = frame;
                    return true;
                }
            }
            return false;
        },
        milliseconds(10000)));
    player->Close();
    EXPECT_EQ(first->position, 1000);
    EXPECT_LT(MeanAbsoluteDifference(reference, first->data.get(), first->size), 2.0);
    // Nothing between the frames before the seek and 1.0 s was shown.
    for (const auto& frame : recorder.Kept()) EXPECT_TRUE(frame->position < 400 || frame->position >= 1000);
}

TEST_F(MediaPlayerTest, LoopRestartsWithoutFinishing) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().VideoOnly(), MediaPlayer::OpenLoop), MediaPlayer::MediaOpenOk);
    player->Play();
    // 25 frames a pass: past 40 the clip has restarted.
    ASSERT_TRUE(recorder.WaitForFrames(40));
    player->Close();
    const std::vector<FrameRecord> frames = recorder.Frames();
    int restarts = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].position < frames[i - 1].position) {
            ++restarts;
            EXPECT_EQ(frames[i].position, 0);
            EXPECT_EQ(i, 25u);
        }
    }
    EXPECT_EQ(restarts, 1);
    for (const Message& message : recorder.Messages()) EXPECT_NE(message.type, MediaPlayer::MessagePlaybackFinished);
}

TEST_F(MediaPlayerTest, PauseStopsFramesAndSoundAndPlayContinues) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().Clip()), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(10));
    const size_t before = recorder.MessageCount();
    player->Pause();
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StatePaused, before));
    EXPECT_EQ(player->GetPlayingState(), MediaPlayer::StatePaused);
    const size_t framesAtPause = recorder.FrameCount();
    const size_t soundAtPause = Samples().size();
    // What was already on its way to the device may still follow the pause;
    // the device itself goes on (with silence) well past that.
    const size_t settle = soundAtPause + 48000 * 2 / 5;
    ASSERT_TRUE(test::WaitUntil([&] { return Samples().size() > settle + 48000 / 2; }, std::chrono::seconds(60)))
        << "the device stopped during the pause";
    EXPECT_EQ(recorder.FrameCount(), framesAtPause);
    const std::vector<int16_t> paused = Samples();
    for (size_t i = settle; i < paused.size(); ++i) ASSERT_EQ(paused[i], 0) << "sound during the pause at " << i;

    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(framesAtPause + 5));
    const std::vector<FrameRecord> frames = recorder.Frames();
    EXPECT_EQ(frames[framesAtPause].position, frames[framesAtPause - 1].position + 40);
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlaybackFinished, 0));
    EXPECT_NEAR(static_cast<double>(recorder.FrameCount()), 50.0, 1.0);
}

TEST_F(MediaPlayerTest, StopReturnsToTheStart) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().VideoOnly()), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(5));
    const size_t before = recorder.MessageCount();
    player->Stop();
    ASSERT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlayingState, MediaPlayer::StateStopped, before));
    const size_t framesAtStop = recorder.FrameCount();
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(framesAtStop + 1));
    EXPECT_EQ(recorder.Frames()[framesAtStop].position, 0);
}

// ------------------------------------------------------------------ sound

struct SoundCase {
    const char* name;
    int volume;
    bool mute;
    double rmsRatio;  // against full volume
};

class SoundTest : public MediaPlayerTest, public ::testing::WithParamInterface<SoundCase> {
protected:
    // The samples of the left channel from one whole playback of the tone.
    std::vector<int16_t> PlayTone(int volume, bool mute) {
        PlayerPtr player = MakePlayer();
        player->SetVolume(volume);
        player->SetMute(mute);
        EXPECT_EQ(OpenAndWait(*player, Fixtures::Get().Tone()), MediaPlayer::MediaOpenOk);
        player->Play();
        EXPECT_TRUE(recorder.WaitForMessage(MediaPlayer::MessagePlaybackFinished, 0));
        player.reset();
        std::vector<int16_t> left;
        const std::vector<int16_t> samples = Samples();
        for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
        return left;
    }
};

double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

TEST_P(SoundTest, ToneReachesTheDevice) {
    const SoundCase& c = GetParam();
    const std::vector<int16_t> left = PlayTone(c.volume, c.mute);
    if (c.mute) {
        ASSERT_GT(left.size(), 48000u / 2);
        EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0);
        EXPECT_EQ(*std::min_element(left.begin(), left.end()), 0);
        return;
    }
    // The played stretch: from the first to the last sample that is not silent.
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    size_t last = left.size();
    while (last > first && left[last - 1] == 0) --last;
    ASSERT_GT(last - first, 48000u * 9 / 10) << "less than 0.9 s of sound";
    EXPECT_LT(last - first, 48000u * 11 / 10);
    // The steady middle: 440 Hz by its zero crossings.
    const size_t from = first + 4800;
    const size_t to = last - 4800;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    }
    const double seconds = static_cast<double>(to - from) / 48000.0;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 5.0);
    // Full volume is the level ffmpeg decodes from the file.
    const std::string decoded = home.Join("decoded.raw");
    ASSERT_EQ(Ffmpeg({"-i", Fixtures::Get().Tone(), "-f", "s16le", "-ac", "2", "-ar", "48000", decoded}).exitCode, 0);
    const std::string bytes = test::ReadFile(decoded);
    std::vector<int16_t> reference;
    for (size_t i = 0; i + 1 < bytes.size(); i += 4) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + i, 2);
        reference.push_back(sample);
    }
    ASSERT_GT(reference.size(), 9600u);
    const double fullRms = Rms(reference, 4800, reference.size() - 4800);
    EXPECT_NEAR(Rms(left, from, to) / fullRms, c.rmsRatio, c.rmsRatio * 0.1);
}

INSTANTIATE_TEST_SUITE_P(Volumes, SoundTest,
                         ::testing::Values(SoundCase{"full", 100, false, 1.0}, SoundCase{"half", 50, false, 0.5},
                                           SoundCase{"muted", 100, true, 0.0}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ lifetime

TEST_F(MediaPlayerTest, NoCallbackAfterClose) {
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().Clip()), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(5));
    player->Close();
    const int64_t callbacks = recorder.Callbacks();
    EXPECT_EQ(player->GetPlayingState(), MediaPlayer::StateClosed);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(recorder.Callbacks(), callbacks);

    // The same player opens the next file.
    const size_t before = recorder.MessageCount();
    player->Open(Fixtures::Get().VideoOnly(), 0, 0, 0);
    EXPECT_TRUE(recorder.WaitForMessage(MediaPlayer::MessageMediaState, MediaPlayer::MediaOpenOk, before));
    player->Stop();
    player->Close();
    const int64_t afterStop = recorder.Callbacks();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(recorder.Callbacks(), afterStop);
}

TEST_F(MediaPlayerTest, ReleaseWhilePlayingFromSeveralThreads) {
    // Calls from other threads meet the player's own threads; Release then
    // ends them all (run under ThreadSanitizer too).
    PlayerPtr player = MakePlayer();
    ASSERT_EQ(OpenAndWait(*player, Fixtures::Get().Clip(), MediaPlayer::OpenLoop), MediaPlayer::MediaOpenOk);
    player->Play();
    ASSERT_TRUE(recorder.WaitForFrames(3));
    std::atomic<bool> done{false};
    std::thread controller([&] {
        for (int i = 0; i < 20 && !done.load(); ++i) {
            player->SetVolume(i * 5);
            player->Seek((i * 137) % 1800);
            if (i % 5 == 0) player->Pause();
            if (i % 5 == 1) player->Play();
            MediaPlayer::MediaInfo info;
            player->GetMediaInfo(info);
            std::this_thread::sleep_for(milliseconds(10));
        }
    });
    controller.join();
    done = true;
    player.reset();
    const int64_t callbacks = recorder.Callbacks();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(recorder.Callbacks(), callbacks);
}

}  // namespace
}  // namespace ZORVA
