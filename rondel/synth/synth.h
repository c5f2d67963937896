// SF2 sound through FluidSynth: one synthesizer for every sound font, each
// loaded once and given sixteen channels of its own, played through one
// audio output (JACK when a server runs, else PulseAudio or PipeWire, else
// ALSA), or rendered by the caller when no audio output is open.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/spsc_queue.h"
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

    // Renders frames when no audio output runs (tests, offline use); while
    // one runs it gives silence, as one renderer at a time takes the queue.
    // Notes start only while something renders, an audio output or this:
    // unrendered, FluidSynth's voices and event queue fill up, every later
    // note costs a failed voice search and a log line, and note-offs are lost.
    //
    // While something renders, the messages sent to the sound fonts go into a
    // lock-free queue that the renderer plays at the start of its next block:
    // the sender never waits for FluidSynth, and the renderer never waits for
    // a sender or for anyone calling FluidSynth (loading a sound font holds
    // FluidSynth's lock for a long while): when the synthesizer is busy, the
    // queue waits for the next block.
    void render(float *left, float *right, int frames);
    int sampleRate() const { return rate_; }

    // The synthesizer's gain: a mezzo-forte note of the General MIDI piano
    // peaks near -12 dBFS; the output stage's limiter keeps a fortissimo
    // chord under -1 dBFS.
    static constexpr float kGain = 3.0f;
    // The performer's sound level, 0 to 127 (100: as above); any thread.
    void setLevel(int level) { output_.setLevel(level); }
    int level() const { return output_.level(); }
    // Messages the renderer has played into FluidSynth and rendered so far.
    std::uint64_t playedCount() const { return played_.load(std::memory_order_acquire); }
    // Voices sounding now (notes held and release tails). Any thread but
    // the renderer's while it renders: it is a call into FluidSynth.
    int activeVoices();

    // Frees what the renderer finished with (sounds played to their end) and
    // writes the log lines FluidSynth gave on the renderer's thread. Any
    // thread but the renderer's; the engine calls it every tick.
    void collect();

private:
    class Channels;
    struct Pending {
        Channels *channels;
        std::uint8_t bytes[3];
        std::uint8_t size;
    };
    // A line FluidSynth logged on the renderer's thread, kept for collect().
    struct DeferredLine {
        int level;
        char text[200];
    };
    static constexpr std::size_t kMaxPending = 4096;
    static constexpr std::size_t kMaxSounds = 16;

    std::vector<std::string> audioDrivers() const;
    std::vector<std::string> audioDevices(const std::string &driver) const;

    // Runs `work` as the one caller of FluidSynth's synthesizer (loading,
    // selecting, playing a message, a gain): every call into synth_ from
    // outside the renderer goes through it. It waits only for the renderer's
    // few messages.
    template <typename Work>
    decltype(auto) withSynth(Work &&work)
    {
        while (synthBusy_.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
        struct Release {
            std::atomic<bool> &busy;
            ~Release() { busy.store(false, std::memory_order_release); }
        } release{synthBusy_};
        return work();
    }

    bool submit(Channels &channels, const std::uint8_t *bytes, std::size_t size);
    // Plays what is queued; needs the synthesizer (withSynth or the
    // renderer's try). Returns how many messages it played.
    std::size_t applyPendingLocked();
    void applyPending();
    // The renderer's start of a block: the queue when the synthesizer is free.
    std::size_t startBlock();
    void setHeard(bool heard);
    static int process(void *self, int len, int nfx, float *fx[], int nout, float *out[]);
    void mix(float *left, float *right, int frames);
    void freeSounds();
    void logLine(std::string_view line) const;
    static void deferLine(void *self, int level, const char *message);

    Log log_;
    int rate_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    fluid_audio_driver_t *driver_ = nullptr;
    std::string driverName_;
    std::atomic<bool> driverRunning_{false};
    std::atomic<bool> heard_{false};     // something renders: notes start, messages queue
    std::atomic<bool> rendered_{false};  // render() has been called
    std::atomic<bool> synthBusy_{false};  // someone calls into synth_ (see withSynth)
    std::mutex queueMutex_;               // the senders take turns; heard_ changes under it
    SpscQueue<Pending> pending_{kMaxPending};
    std::atomic<std::uint64_t> played_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Channels>> fonts_;

    // Sounds go to the renderer through soundsIn_ and come back, played out,
    // through soundsDone_ to be freed elsewhere: the renderer frees nothing.
    std::mutex soundMutex_;  // the senders of soundsIn_, the taker of soundsDone_
    SpscQueue<StereoSound *> soundsIn_{kMaxSounds};
    SpscQueue<StereoSound *> soundsDone_{kMaxSounds};
    std::array<std::pair<StereoSound *, std::size_t>, kMaxSounds> playing_{};  // the renderer's
    std::size_t playingCount_ = 0;
    SpscQueue<DeferredLine> deferredLines_{64};
    std::atomic<long> deferredLost_{0};
    OutputStage output_;  // used by whoever renders
};

}  // namespace rondel
