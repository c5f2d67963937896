#include "synth/synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "midi/midi_system.h"
#include "synth/jack_ports.h"

#if defined(RONDEL_HAVE_JACK)
#include "midi/jack_midi.h"
#endif

#ifdef RONDEL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace rondel {
namespace {

std::mutex logMutex;
Synth::Log *fluidLog = nullptr;

// FluidSynth can complain once per note (a full voice or event queue) and
// from the audio thread: a log line costs far more than a note, so at most
// kFluidLinesPerSecond lines a second are written, then how many were left out.
constexpr int kFluidLinesPerSecond = 20;
std::chrono::steady_clock::time_point fluidWindow;
int fluidLines = 0;
long fluidLeftOut = 0;

// While a synthesizer renders on this thread, FluidSynth's lines go to it,
// to be written later: the renderer neither locks nor writes files.
struct RendererLog {
    void *synth = nullptr;
    void (*defer)(void *synth, int level, const char *message) = nullptr;
};
thread_local RendererLog rendererLog;

void fluidLogLine(int level, const char *message, void *)
{
    if (rendererLog.defer) {
        rendererLog.defer(rendererLog.synth, level, message);
        return;
    }
    std::lock_guard lock(logMutex);
    if (!fluidLog || !*fluidLog || !message)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - fluidWindow >= std::chrono::seconds(1)) {
        if (fluidLeftOut > 0)
            (*fluidLog)("SF2 : " + std::to_string(fluidLeftOut) + " more messages left out");
        fluidWindow = now;
        fluidLines = 0;
        fluidLeftOut = 0;
    }
    if (fluidLines >= kFluidLinesPerSecond) {
        ++fluidLeftOut;
        return;
    }
    ++fluidLines;
    (*fluidLog)(std::string(level <= FLUID_ERR ? "SF2 error : " : "SF2 : ") + message);
}

void quietFluid()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, fluidLogLine, nullptr);
        fluid_set_log_function(FLUID_ERR, fluidLogLine, nullptr);
        fluid_set_log_function(FLUID_WARN, fluidLogLine, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// A sound font whose RIFF structure is whole: "RIFF" .. "sfbk" with its
// INFO, sdta and pdta lists inside the file. FluidSynth's loaders are not
// given anything less (a file cut short has been seen to corrupt memory).
bool soundFontIsWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char *>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
        return false;
    const auto le32 = [](const unsigned char *p) {
        return static_cast<std::uint64_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
               (static_cast<std::uint64_t>(p[3]) << 24);
    };
    const std::uint64_t end = 8 + le32(head + 4);
    if (end > fileSize)
        return false;
    bool info = false, sdta = false, pdta = false;
    for (std::uint64_t pos = 12; pos + 12 <= end;) {
        unsigned char chunk[12];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char *>(chunk), 12))
            return false;
        const std::uint64_t size = le32(chunk + 4);
        if (pos + 8 + size > end)
            return false;
        if (std::memcmp(chunk, "LIST", 4) == 0) {
            info |= std::memcmp(chunk + 8, "INFO", 4) == 0;
            sdta |= std::memcmp(chunk + 8, "sdta", 4) == 0;
            pdta |= std::memcmp(chunk + 8, "pdta", 4) == 0;
        }
        pos += 8 + size + (size & 1);
    }
    return info && sdta && pdta;
}

// Desktop order: JACK when a server runs, then the sound servers, then ALSA.
const char *const kPreferred[] = {"jack", "pulseaudio", "pipewire", "alsa", "sdl2", "oss"};

}  // namespace

// The sixteen channels of one sound font inside the shared synthesizer.
// Messages are handed to the synthesizer (Synth::submit) and applied by
// whoever renders it, or by the sender when nothing renders; either way as
// the one caller of the synthesizer (Synth::withSynth).
class Synth::Channels : public OutputDevice {
public:
    Channels(Synth &owner, int sfont, int base, std::string name)
        : owner_(owner), synth_(owner.synth_), sfont_(sfont), base_(base), name_(std::move(name))
    {
        for (int ch = 0; ch < 16; ++ch)
            select(ch);
    }

    static bool takes(const std::uint8_t *b, std::size_t size)
    {
        if (size < 2 || size > 3)
            return false;
        switch (b[0] & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xB0:
        case 0xC0:
        case 0xD0:
        case 0xE0:
            return true;
        }
        return false;
    }

    bool send(const std::uint8_t *b, std::size_t size) override
    {
        return takes(b, size) && owner_.submit(*this, b, size);
    }
    std::string name() const override { return name_; }

    // Plays one message taken by takes(). Notes start only while the
    // synthesizer is rendered.
    bool apply(const std::uint8_t *b, std::size_t size)
    {
        const int ch = b[0] & 0x0F;
        const int chan = base_ + ch;
        const int d2 = size > 2 ? b[2] : 0;
        const bool on = (b[0] & 0xF0) == 0x90 && d2 > 0;
        switch (b[0] & 0xF0) {
        case 0x80:
        case 0x90:
            if (on) {
                if (owner_.heard_.load(std::memory_order_relaxed)) {
                    fluid_synth_noteon(synth_, chan, b[1], d2);
                    started_ = true;
                }
            } else if (started_) {
                // FluidSynth looks through all its voices for a note-off:
                // not done while none of this font's notes ever started.
                fluid_synth_noteoff(synth_, chan, b[1]);
            }
            return true;
        case 0xB0:
            if (b[1] == 0)
                msb_[ch] = d2;
            else if (b[1] == 32)
                lsb_[ch] = d2;
            else
                fluid_synth_cc(synth_, chan, b[1], d2);
            return true;
        case 0xC0:
            program_[ch] = b[1];
            return select(ch) == FLUID_OK;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, chan, b[1]);
            return true;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, chan, b[1] | (d2 << 7));
            return true;
        }
        return false;
    }

private:
    int select(int ch)
    {
        // Bank MSB * 128 + LSB; the percussion channel defaults to bank 128.
        int bank = (msb_[ch] < 0 ? 0 : msb_[ch]) * 128 + (lsb_[ch] < 0 ? 0 : lsb_[ch]);
        if (ch == 9 && msb_[ch] < 0 && lsb_[ch] < 0)
            bank = 128;
        return fluid_synth_program_select(synth_, base_ + ch, sfont_, bank, program_[ch]);
    }

    Synth &owner_;
    fluid_synth_t *synth_;
    int sfont_;
    int base_;
    std::string name_;
    int msb_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int lsb_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int program_[16] = {};
    bool started_ = false;  // a note-on has reached FluidSynth
};

bool Synth::submit(Channels &channels, const std::uint8_t *bytes, std::size_t size)
{
    const Pending message{&channels, {bytes[0], bytes[1], size > 2 ? bytes[2] : std::uint8_t{0}},
                          static_cast<std::uint8_t>(size)};
    std::lock_guard lock(queueMutex_);
    if (heard_.load(std::memory_order_relaxed) && pending_.push(message))
        return true;
    // Nobody renders (or the renderer has fallen far behind): played here,
    // after what waits, so that the order holds.
    return withSynth([&] {
        applyPendingLocked();
        return channels.apply(message.bytes, message.size);
    });
}

std::size_t Synth::applyPendingLocked()
{
    std::size_t count = 0;
    Pending p;
    while (pending_.pop(p)) {
        p.channels->apply(p.bytes, p.size);
        ++count;
    }
    return count;
}

void Synth::applyPending()
{
    withSynth([this] { return applyPendingLocked(); });
}

std::size_t Synth::startBlock()
{
    // Never waits: a synthesizer someone else is calling (a sound font
    // loading) keeps the queue for a later block.
    if (synthBusy_.exchange(true, std::memory_order_acquire))
        return 0;
    const std::size_t count = applyPendingLocked();
    synthBusy_.store(false, std::memory_order_release);
    return count;
}

void Synth::deferLine(void *self, int level, const char *message)
{
    auto *synth = static_cast<Synth *>(self);
    DeferredLine line{};
    line.level = level;
    std::snprintf(line.text, sizeof line.text, "%s", message ? message : "");
    if (!synth->deferredLines_.push(line))
        synth->deferredLost_.fetch_add(1, std::memory_order_relaxed);
}

void Synth::collect()
{
    freeSounds();
    DeferredLine line;
    while (deferredLines_.pop(line))
        fluidLogLine(line.level, line.text, nullptr);
    if (const long lost = deferredLost_.exchange(0))
        logLine("SF2 : " + std::to_string(lost) + " more messages left out");
}

Synth::Synth(Log log, int sampleRate) : log_(std::move(log)), rate_(sampleRate), output_(sampleRate)
{
    quietFluid();
    quietAlsa();
    {
        std::lock_guard lock(logMutex);
        fluidLog = &log_;
    }
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setint(settings_, "synth.midi-channels", 16 * kMaxSoundFonts);
    fluid_settings_setint(settings_, "synth.polyphony", 512);
    fluid_settings_setnum(settings_, "synth.gain", kGain);
    // Reverb and chorus off: with them this FluidSynth (2.3) has rendered
    // non-finite samples from a synthesizer made after another was deleted.
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
    fluid_settings_setstr(settings_, "audio.jack.id", "cantorello");
    synth_ = new_fluid_synth(settings_);
    if (!synth_)
        logLine("SF2 : the synthesizer could not be created");
}

Synth::~Synth()
{
    stopAudio();
    rendered_ = false;
    setHeard(false);
    applyPending();
    collect();
    withSynth([this] {
        std::lock_guard lock(mutex_);
        fonts_.clear();
    });
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
    // Nothing renders any more: what it held is freed here.
    for (std::size_t i = 0; i < playingCount_; ++i)
        delete playing_[i].first;
    StereoSound *sound = nullptr;
    while (soundsIn_.pop(sound))
        delete sound;
    std::lock_guard lock(logMutex);
    if (fluidLog == &log_)
        fluidLog = nullptr;
}

void Synth::setHeard(bool heard)
{
    std::lock_guard lock(queueMutex_);
    heard_ = heard;
}

void Synth::logLine(std::string_view line) const
{
    if (log_)
        log_(line);
}

int Synth::programCount(const std::string &path)
{
    quietFluid();
    if (path.empty() || !soundFontIsWhole(path) || !fluid_is_soundfont(path.c_str()))
        return 0;
    fluid_settings_t *settings = new_fluid_settings();
    fluid_synth_t *synth = settings ? new_fluid_synth(settings) : nullptr;
    int count = 0;
    if (synth) {
        const int id = fluid_synth_sfload(synth, path.c_str(), 0);
        if (id != FLUID_FAILED) {
            if (fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(synth, id)) {
                fluid_sfont_iteration_start(sfont);
                while (fluid_sfont_iteration_next(sfont))
                    ++count;
            }
        }
        delete_fluid_synth(synth);
    }
    if (settings)
        delete_fluid_settings(settings);
    return count;
}

OutputDevice *Synth::load(const std::string &path)
{
    std::lock_guard lock(mutex_);
    if (!synth_)
        return nullptr;
    if (auto it = fonts_.find(path); it != fonts_.end())
        return it->second.get();
    if (static_cast<int>(fonts_.size()) >= kMaxSoundFonts) {
        logLine("SF2 : too many sound fonts, not loaded : " + path);
        return nullptr;
    }
    if (!soundFontIsWhole(path) || !fluid_is_soundfont(path.c_str())) {
        logLine("SF2 : not a sound font : " + path);
        return nullptr;
    }
    // The renderer plays nothing new meanwhile (loading holds FluidSynth's
    // lock for a while), and it does not wait for it either.
    const int id = withSynth([&] { return fluid_synth_sfload(synth_, path.c_str(), 0); });
    if (id == FLUID_FAILED) {
        logLine("SF2 : cannot load " + path);
        return nullptr;
    }
    const int base = static_cast<int>(fonts_.size()) * 16;
    auto channels =
        withSynth([&] { return std::make_unique<Channels>(*this, id, base, path); });
    auto *device = channels.get();
    fonts_[path] = std::move(channels);
    return device;
}

int Synth::loadedCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(fonts_.size());
}

AudioChoice splitAudioName(std::string_view name)
{
    const auto colon = name.find(':');
    if (colon == std::string_view::npos)
        return {std::string(name), ""};
    auto device = name.substr(colon + 1);
    while (!device.empty() && device.front() == ' ')
        device.remove_prefix(1);
    return {std::string(name.substr(0, colon)), std::string(device)};
}

std::vector<std::string> audioNameList(
    const std::vector<std::string> &drivers,
    const std::function<std::vector<std::string>(const std::string &)> &devicesOf)
{
    std::vector<std::string> names{"default"};
    for (const auto &driver : drivers) {
        names.push_back(driver);
        std::vector<std::string> seen;
        for (const auto &device : devicesOf ? devicesOf(driver) : std::vector<std::string>{}) {
            // "default" is what the driver's own entry opens.
            if (device.empty() || device == "default" ||
                std::find(seen.begin(), seen.end(), device) != seen.end())
                continue;
            seen.push_back(device);
            names.push_back(driver + ": " + device);
        }
    }
    return names;
}

// Our JACK client: the one starting with "cantorello" whose audio outputs
// were not there before it opened.
static std::string ourJackClient(const std::vector<std::string> &before)
{
    for (const auto &port : jackAudioOutputs()) {
        if (port.rfind("cantorello", 0) != 0 ||
            std::find(before.begin(), before.end(), port) != before.end())
            continue;
        return port.substr(0, port.find(':'));
    }
    return "";
}

std::vector<std::string> Synth::audioDevices(const std::string &driver) const
{
    if (driver == "jack")
        return jackAudioSinks("cantorello");
    std::vector<std::string> devices;
    const std::string setting = "audio." + driver + ".device";
    fluid_settings_foreach_option(
        settings_, setting.c_str(), &devices, [](void *data, const char *, const char *option) {
            static_cast<std::vector<std::string> *>(data)->emplace_back(option);
        });
#ifdef RONDEL_HAVE_ALSA
    if (driver == "alsa") {
        // This FluidSynth lists no ALSA devices itself: the PCM outputs that
        // ALSA's configuration names (cards, plug-ins), without the sink that
        // discards everything.
        void **hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
            for (void **h = hints; *h; ++h) {
                char *name = snd_device_name_get_hint(*h, "NAME");
                char *io = snd_device_name_get_hint(*h, "IOID");
                if (name && std::strcmp(name, "null") != 0 && (!io || std::strcmp(io, "Output") == 0))
                    devices.emplace_back(name);
                std::free(name);
                std::free(io);
            }
            snd_device_name_free_hint(hints);
        }
    }
#endif
    return devices;
}

std::vector<std::string> Synth::audioDrivers() const
{
    std::vector<std::string> compiled;
    fluid_settings_foreach_option(
        settings_, "audio.driver", &compiled, [](void *data, const char *, const char *option) {
            static_cast<std::vector<std::string> *>(data)->emplace_back(option);
        });
    std::vector<std::string> drivers;
    const bool jack = jackServerRunning();
    for (const char *driver : kPreferred) {
        if (std::find(compiled.begin(), compiled.end(), driver) == compiled.end())
            continue;
        if (std::strcmp(driver, "jack") == 0 && !jack)
            continue;  // never start a JACK server of our own
        drivers.emplace_back(driver);
    }
    return drivers;
}

std::vector<std::string> Synth::audioNames() const
{
    return audioNameList(audioDrivers(),
                         [this](const std::string &driver) { return audioDevices(driver); });
}

// The audio output's thread: no lock, no allocation, no freeing, no waiting.
int Synth::process(void *self, int len, int nfx, float *fx[], int nout, float *out[])
{
    auto *synth = static_cast<Synth *>(self);
    rendererLog = {synth, &Synth::deferLine};
    const std::size_t played = synth->startBlock();
    int rc = FLUID_OK;
    if (nfx == 0 && nout >= 2) {
        float *fxb[4] = {out[0], out[1], out[0], out[1]};
        rc = fluid_synth_process(synth->synth_, len, 4, fxb, nout, out);
    } else {
        rc = fluid_synth_process(synth->synth_, len, nfx, fx, nout, out);
    }
    if (nout >= 2) {
        synth->mix(out[0], out[1], len);
        synth->output_.process(out[0], out[1], len);
    }
    rendererLog = {};
    if (played > 0)
        synth->played_.fetch_add(played, std::memory_order_release);
    return rc;
}

void Synth::mix(float *left, float *right, int frames)
{
    // The renderer's own list of sounds: new ones come from soundsIn_, those
    // played out go back through soundsDone_ (kept here while it is full).
    StereoSound *incoming = nullptr;
    while (playingCount_ < kMaxSounds && soundsIn_.pop(incoming))
        playing_[playingCount_++] = {incoming, 0};
    for (std::size_t i = 0; i < playingCount_;) {
        auto &[sound, next] = playing_[i];
        const size_t n = std::min<size_t>(static_cast<size_t>(frames), sound->left.size() - next);
        for (size_t f = 0; f < n; ++f) {
            left[f] += sound->left[next + f];
            right[f] += sound->right[next + f];
        }
        next += n;
        if (next >= sound->left.size() && soundsDone_.push(sound)) {
            playing_[i] = playing_[--playingCount_];
            continue;
        }
        ++i;
    }
}

void Synth::freeSounds()
{
    std::lock_guard lock(soundMutex_);
    StereoSound *sound = nullptr;
    while (soundsDone_.pop(sound))
        delete sound;
}

bool Synth::startAudio(const std::string &name, int periodMs, int bufferMs)
{
    stopAudio();
    if (!synth_)
        return false;
    std::vector<AudioChoice> tries;
    if (name == "default" || name.empty()) {
        for (const auto &driver : audioDrivers())
            tries.push_back({driver, ""});
    } else {
        tries.push_back(splitAudioName(name));
    }
    periodMs = std::clamp(periodMs, 1, 500);
    const int periodSize = std::max(64, rate_ * periodMs / 1000);
    const int periods = std::clamp(1 + std::max(0, bufferMs) / periodMs, 2, 64);
    fluid_settings_setint(settings_, "audio.period-size", periodSize);
    fluid_settings_setint(settings_, "audio.periods", periods);
    for (const auto &[driver, device] : tries) {
        if (driver == "jack" && !jackServerRunning())
            continue;
        if (fluid_settings_setstr(settings_, "audio.driver", driver.c_str()) != FLUID_OK)
            continue;
        // The device named, else the driver's default (a device chosen before
        // does not stay).
        const std::string setting = "audio." + driver + ".device";
        std::vector<std::string> jackBefore;  // audio outputs before ours, when connecting
        if (driver == "jack") {
            fluid_settings_setint(settings_, "audio.jack.autoconnect", device.empty() ? 1 : 0);
            if (!device.empty())
                jackBefore = jackAudioOutputs();
        } else if (fluid_settings_get_type(settings_, setting.c_str()) == FLUID_STR_TYPE) {
            std::string value = device;
            if (value.empty()) {
                char *fallback = nullptr;
                if (fluid_settings_getstr_default(settings_, setting.c_str(), &fallback) ==
                        FLUID_OK &&
                    fallback)
                    value = fallback;
            }
            fluid_settings_setstr(settings_, setting.c_str(), value.c_str());
        } else if (!device.empty()) {
            continue;  // this driver has no devices to choose
        }
        setHeard(true);
        driverRunning_ = true;
        fluid_audio_driver_t *d = new_fluid_audio_driver2(settings_, &Synth::process, this);
        if (d && driver == "jack" && !device.empty() &&
            !jackConnectClients(ourJackClient(jackBefore), device)) {
            logLine("audio : jack: cannot connect to " + device);
#if defined(RONDEL_HAVE_JACK)
            jackQuietBeforeClose();
#endif
            delete_fluid_audio_driver(d);
            d = nullptr;
        }
        if (d) {
            std::lock_guard lock(mutex_);
            driver_ = d;
            driverName_ = driver;
            logLine("audio : " + driver + (device.empty() ? "" : ": " + device) + " opened");
            return true;
        }
    }
    driverRunning_ = false;
    setHeard(rendered_.load());
    applyPending();
    logLine("audio : no output could be opened for " + name);
    return false;
}

void Synth::stopAudio()
{
    fluid_audio_driver_t *d = nullptr;
    {
        std::lock_guard lock(mutex_);
        d = std::exchange(driver_, nullptr);
        driverName_.clear();
    }
    if (d) {
#if defined(RONDEL_HAVE_JACK)
        // FluidSynth's JACK client closes here (see midi/jack_midi.h).
        jackQuietBeforeClose();
#endif
        delete_fluid_audio_driver(d);  // its thread ends here
    }
    driverRunning_ = false;
    // What was sent but not yet rendered still reaches the synthesizer (a
    // note-off above all).
    setHeard(rendered_.load());
    applyPending();
    collect();
}

std::string Synth::audioDriver() const
{
    std::lock_guard lock(mutex_);
    return driverName_;
}

bool Synth::playSound(const std::string &wavPath)
{
    auto sound = std::make_unique<StereoSound>();
    std::string error;
    if (!readWav(wavPath, rate_, *sound, error)) {
        logLine("audio : " + error);
        return false;
    }
    freeSounds();
    std::lock_guard lock(soundMutex_);
    if (!soundsIn_.push(sound.get())) {
        logLine("audio : too many sounds at once, not played: " + wavPath);
        return false;
    }
    sound.release();  // the renderer's now, until it hands it back
    return true;
}

int Synth::activeVoices()
{
    if (!synth_)
        return 0;
    return withSynth([this] { return fluid_synth_get_active_voice_count(synth_); });
}

void Synth::render(float *left, float *right, int frames)
{
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    if (!synth_ || driverRunning_.load())
        return;
    rendered_ = true;
    setHeard(true);
    rendererLog = {this, &Synth::deferLine};
    const std::size_t played = startBlock();
    float *out[2] = {left, right};
    float *fx[4] = {left, right, left, right};
    fluid_synth_process(synth_, frames, 4, fx, 2, out);
    mix(left, right, frames);
    output_.process(left, right, frames);
    rendererLog = {};
    if (played > 0)
        played_.fetch_add(played, std::memory_order_release);
}

}  // namespace rondel
