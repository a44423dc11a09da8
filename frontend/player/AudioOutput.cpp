#include "frontend/player/AudioOutput.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace ZORVA {

namespace {

// SDL's subsystem counting is not safe from several threads at once.
std::mutex g_sdlAudioMutex;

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

void AudioOutput::Close() {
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
