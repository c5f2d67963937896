// SF2 sound through FluidSynth: one synthesizer for every sound font, each
// loaded once and given sixteen channels of its own, played through one
// audio output (JACK when a server runs, else PulseAudio or PipeWire, else
// ALSA), or rendered by the caller when no audio output is open.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devices/output_device.h"
#include "synth/output_stage.h"
#include "synth/wav.h"

#include <fluidsynth/types.h>

namespace rondel {

// An audio output name: "driver" or "driver: device".
struct AudioChoice {
    std::string driver;
    std::string device;  // empty: the driver's default
};
AudioChoice splitAudioName(std::string_view name);

// "default", then each driver followed by its devices as "driver: device"
// (its "default" device and repeats left out).
std::vector<std::string> audioNameList(
    const std::vector<std::string> &drivers,
    const std::function<std::vector<std::string>(const std::string &)> &devicesOf);

class Synth {
public:
    using Log = std::function<void(std::string_view)>;
    static constexpr int kMaxSoundFonts = 16;

    explicit Synth(Log log = {}, int sampleRate = 44100);
    ~Synth();
    Synth(const Synth &) = delete;
    Synth &operator=(const Synth &) = delete;

    // Number of presets of a sound font file; 0 when it is missing or not one.
    static int programCount(const std::string &path);

    // Loads a sound font once and gives its device (its sixteen channels);
    // null when it cannot be loaded or all places are taken.
    OutputDevice *load(const std::string &path);
    int loadedCount() const;

    // The audio outputs that can be chosen here: "default" (the one the
    // desktop expects), then the drivers FluidSynth has, best first, each
    // followed by the devices listed for it ("alsa: hw:1"; for JACK the
    // clients that take audio, "jack: system").
    std::vector<std::string> audioNames() const;
    // Opens the named output, one of audioNames() (replacing one open
    // before); period and buffer in ms. False (and silence) when it cannot
    // be opened.
    bool startAudio(const std::string &name, int periodMs = 25, int bufferMs = 25);
    void stopAudio();
    std::string audioDriver() const;  // the running driver, empty when none

    // Adds a sound to what is played (the audio test).
    bool playSound(const std::string &wavPath);

    // Renders frames when no audio output runs (tests, offline use). Notes
    // start only while something renders, an audio output or this: unrendered,
    // FluidSynth's voices and event queue fill up, every later note costs a
    // failed voice search and a log line, and note-offs are lost.
    // While something renders, the messages sent to the sound fonts are
    // queued and played by the renderer at the start of its next block: the
    // sender never waits for FluidSynth (voice allocation, its lock held by
    // the audio thread), and the sound starts at the same block as before.
    void render(float *left, float *right, int frames);
    int sampleRate() const { return rate_; }

    // The synthesizer's gain: a mezzo-forte note of the General MIDI piano
    // peaks near -12 dBFS; the output stage's limiter keeps a fortissimo
    // chord under -1 dBFS.
    static constexpr float kGain = 3.0f;
    // The performer's sound level, 0 to 127 (100: as above); any thread.
    void setLevel(int level) { output_.setLevel(level); }
    int level() const { return output_.level(); }

private:
    class Channels;
    std::vector<std::string> audioDrivers() const;
    std::vector<std::string> audioDevices(const std::string &driver) const;
    struct Pending {
        Channels *channels;
        std::uint8_t bytes[3];
        std::uint8_t size;
    };
    static constexpr std::size_t kMaxPending = 4096;

    bool submit(Channels &channels, const std::uint8_t *bytes, std::size_t size);
    void applyPending();
    void applyPendingLocked();
    void setHeard(bool heard);
    static int process(void *self, int len, int nfx, float *fx[], int nout, float *out[]);
    void mix(float *left, float *right, int frames);
    void logLine(std::string_view line) const;

    Log log_;
    int rate_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    fluid_audio_driver_t *driver_ = nullptr;
    std::string driverName_;
    std::atomic<bool> heard_{false};     // something renders: notes start, messages queue
    std::atomic<bool> rendered_{false};  // render() has been called
    std::mutex queueMutex_;              // pending_, heard_ changes
    std::vector<Pending> pending_;
    std::mutex applyMutex_;  // held while messages are played into FluidSynth
    std::vector<Pending> applying_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Channels>> fonts_;

    std::mutex soundMutex_;
    std::vector<std::pair<StereoSound, size_t>> sounds_;  // sound, next frame
    OutputStage output_;  // used by whoever renders
};

}  // namespace rondel
