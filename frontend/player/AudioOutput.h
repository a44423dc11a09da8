#pragma once
// One SDL audio device playing signed 16-bit stereo at 48 kHz. The fill
// function runs on SDL's audio thread and must always fill the whole buffer.
// When no device can be had, a silent clock of its own asks for the samples
// at the device's pace and drops them, so playback keeps its time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ZORVA {

class Thread;

class AudioOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerFrame = 4;  // one sample of each channel
    static constexpr int kDeviceFrames = 1024;

    using FillFunction = std::function<void(uint8_t* buffer, int bytes)>;

    AudioOutput() = default;
    ~AudioOutput();  // closes the device
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default device and starts it; false with `error` set when
    // SDL's audio or the device cannot be had.
    bool Open(FillFunction fill, std::string& error);
    // Starts the silent clock in place of a device.
    void OpenSilent(FillFunction fill);
    // Stops the device or the clock; no fill call runs after it returns.
    void Close();
    bool IsOpen() const { return device != 0 || silentClock != nullptr; }
    bool IsSilent() const { return silentClock != nullptr; }

private:
    static void FillThunk(void* self, uint8_t* buffer, int bytes);

    FillFunction fill;
    uint32_t device = 0;
    bool subsystemHeld = false;
    std::shared_ptr<Thread> silentClock;
};

}  // namespace ZORVA
