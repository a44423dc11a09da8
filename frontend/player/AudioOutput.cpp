#include "frontend/player/AudioOutput.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Thread.h"

namespace ZORVA {

namespace {

// SDL's subsystem counting is not safe from several threads at once.
std::mutex g_sdlAudioMutex;

// Asks for one device buffer each time a device would: the samples are
// dropped, the asking keeps the player's clock running.
class SilentClock : public ThreadFunc {
public:
    explicit SilentClock(AudioOutput::FillFunction fill)
        : fill(std::move(fill)), buffer(AudioOutput::kDeviceFrames * AudioOutput::kBytesPerFrame) {
        SetInterval(0);
    }
    void OnStart() override { start = std::chrono::steady_clock::now(); }
    void Step() override {
        // Due times are counted from the start, so rounding never adds up.
        const auto due = start + std::chrono::microseconds(buffers * AudioOutput::kDeviceFrames * 1000000LL /
                                                           AudioOutput::kSampleRate);
        const auto now = std::chrono::steady_clock::now();
        if (due > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
            if (WaitForStop(static_cast<int>(wait))) return;
        }
        fill(buffer.data(), static_cast<int>(buffer.size()));
        ++buffers;
    }

private:
    AudioOutput::FillFunction fill;
    std::vector<uint8_t> buffer;
    std::chrono::steady_clock::time_point start;
    long long buffers = 0;
};

}  // namespace

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(FillFunction newFill, std::string& error) {
    Close();
    fill = std::move(newFill);
    std::lock_guard<std::mutex> lock(g_sdlAudioMutex);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("audio initialisation failed: ") + SDL_GetError();
        return false;
    }
    subsystemHeld = true;
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof(wanted));
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kChannels;
    wanted.samples = kDeviceFrames;
    wanted.callback = &AudioOutput::FillThunk;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts to whatever the device really takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        error = std::string("cannot open the audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemHeld = false;
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void AudioOutput::OpenSilent(FillFunction newFill) {
    Close();
    fill = std::move(newFill);
    silentClock = std::make_shared<Thread>("MediaPlayer silent clock",
                                           new SilentClock([this](uint8_t* buffer, int bytes) {
                                               FillThunk(this, buffer, bytes);
                                           }));
    silentClock->Start();
}

void AudioOutput::Close() {
    if (silentClock) {
        // Joins the clock's thread, so no fill call outlives this.
        silentClock->Stop();
        silentClock.reset();
    }
    std::lock_guard<std::mutex> lock(g_sdlAudioMutex);
    if (device != 0) {
        // Waits for SDL's audio thread, so no fill call outlives this.
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    if (subsystemHeld) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemHeld = false;
    }
}

void AudioOutput::FillThunk(void* self, uint8_t* buffer, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    if (output->fill) {
        output->fill(buffer, bytes);
    } else {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
    }
}

}  // namespace ZORVA
