#include "synth/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <mutex>
#include <fstream>

#include "devices/router.h"
#include "jack_server.h"

#if defined(RONDEL_TEST_HAVE_JACK)
#include <jack/jack.h>
#endif

namespace rondel {
namespace {

namespace fs = std::filesystem;
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Power of one frequency in a block of samples (Goertzel).
double power(const std::vector<float> &x, double hz, int rate)
{
    const double w = 2 * M_PI * hz / rate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between lo and hi, in 1 Hz steps.
double peak(const std::vector<float> &x, double lo, double hi, int rate)
{
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 1) {
        const double p = power(x, f, rate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

double rms(const std::vector<float> &x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

class TempDir {
public:
    TempDir()
        : path_(fs::temp_directory_path() /
                ("rondel-synth-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
    {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const char *name) const { return path_ / name; }

private:
    static inline int counter = 0;
    fs::path path_;
};

class SynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kFont))
            GTEST_SKIP() << kFont << " is not installed (timgm6mb-soundfont)";
    }
    std::vector<float> renderMs(Synth &synth, int ms)
    {
        const int frames = synth.sampleRate() * ms / 1000;
        std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
        synth.render(left.data(), right.data(), frames);
        return left;
    }
    // Track 1 of the router on a channel of the font, as device `device`.
    static void openTrack(Router &router, int device, OutputDevice *font, int channel,
                          const std::string &instrument = "")
    {
        router.addDevice(device, font);
        TrackSetup setup;
        setup.track = 1;
        setup.device = device;
        setup.channel = channel;
        setup.instrument = instrument;
        ASSERT_TRUE(router.openTrack(setup));
    }
};

TEST_F(SynthTest, CountsProgramsOfSoundFontsOnly)
{
    TempDir dir;
    EXPECT_GT(Synth::programCount(kFont), 100);
    EXPECT_EQ(Synth::programCount((dir / "missing.sf2").string()), 0);
    std::ofstream(dir / "text.sf2") << "not a sound font\n";
    EXPECT_EQ(Synth::programCount((dir / "text.sf2").string()), 0);
    // A sound font cut short: the header is right, the rest is missing.
    {
        std::ifstream in(kFont, std::ios::binary);
        std::vector<char> head(4096);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(dir / "cut.sf2", std::ios::binary).write(head.data(), in.gcount());
    }
    EXPECT_EQ(Synth::programCount((dir / "cut.sf2").string()), 0);
    Synth synth;
    EXPECT_EQ(synth.load((dir / "cut.sf2").string()), nullptr);
    EXPECT_EQ(synth.load((dir / "text.sf2").string()), nullptr);
}

TEST_F(SynthTest, APlayedNoteSoundsAtItsPitch)
{
    Synth synth;
    OutputDevice *font = synth.load(kFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(synth.load(kFont), font);  // loaded once
    EXPECT_EQ(synth.loadedCount(), 1);
    EXPECT_LT(rms(renderMs(synth, 100)), 1e-6);  // silence before any note

    Router router;
    openTrack(router, 17, font, 2, "Flute : 73");
    struct Case {
        int pitch;
        double hz;
    };
    for (const Case c : {Case{69, 440.0}, Case{76, 659.26}}) {
        SCOPED_TRACE(c.pitch);
        router.noteOn(1, c.pitch, 110);
        renderMs(synth, 100);  // past the attack
        const auto sound = renderMs(synth, 500);
        const double level = rms(sound);
        EXPECT_GT(level, 0.005);
        EXPECT_NEAR(peak(sound, 200, 1500, synth.sampleRate()), c.hz, c.hz * 0.02);
        router.allNoteOff('a');
        renderMs(synth, 300);
        // The panic silences it; only a faint reverberation tail may remain.
        EXPECT_LT(rms(renderMs(synth, 100)), level * 0.05);
    }
}

// The loudest sample of the left and right channels, in dBFS.
double peakDbfs(const std::vector<float> &x)
{
    float loudest = 0;
    for (float v : x)
        loudest = std::max(loudest, std::fabs(v));
    return loudest > 0 ? 20 * std::log10(loudest) : -200;
}

// The General MIDI piano at mezzo-forte is heard near -12 dBFS, and a
// ten-note fortissimo chord does not clip; the sound level scales it.
TEST_F(SynthTest, APianoNoteAtMezzoForteIsHeardAndAFortissimoChordDoesNotClip)
{
    Synth synth;
    OutputDevice *font = synth.load(kFont);
    ASSERT_NE(font, nullptr);
    Router router;
    openTrack(router, 17, font, 0, "Piano : 0");
    renderMs(synth, 100);  // notes start once something renders
    const auto played = [&](std::initializer_list<int> pitches, int velocity) {
        for (int p : pitches)
            router.noteOn(1, p, velocity);
        const double level = peakDbfs(renderMs(synth, 1500));
        router.allNoteOff('a');
        renderMs(synth, 1000);
        return level;
    };
    const std::initializer_list<int> chord = {36, 43, 48, 52, 55, 60, 64, 67, 72, 76};
    EXPECT_NEAR(played({60}, 80), -12.0, 1.5) << "a mezzo-forte note";
    const double ff = played(chord, 112);
    EXPECT_LT(ff, -0.9) << "a fortissimo chord is held under -1 dBFS";
    EXPECT_GT(ff, -3.0);
    synth.setLevel(50);
    EXPECT_NEAR(played({60}, 80), -24.0, 1.5) << "half the level, a quarter of the gain";
    synth.setLevel(127);
    EXPECT_LT(played(chord, 127), -0.9);
}

// The output stage scales by the level (MIDI volume's curve) and holds
// every sample under its ceiling.
TEST(OutputStage, TheLevelScalesAndNothingPassesTheCeiling)
{
    struct Case {
        int level;
        float in, out;  // a steady sample and what it becomes
    };
    for (const Case c : {Case{100, 0.5f, 0.5f}, Case{50, 0.5f, 0.125f}, Case{0, 0.5f, 0.0f},
                         Case{127, 0.5f, 0.5f * 1.27f * 1.27f}, Case{100, 2.0f, OutputStage::kCeiling}}) {
        SCOPED_TRACE(c.level);
        OutputStage stage(1000);
        stage.setLevel(c.level);
        std::vector<float> left(100, c.in), right(100, -c.in);
        stage.process(left.data(), right.data(), 100);
        EXPECT_NEAR(left.back(), c.out, 1e-4);
        EXPECT_NEAR(right.back(), -c.out, 1e-4);
        for (float v : left)
            EXPECT_LE(std::fabs(v), OutputStage::kCeiling + 1e-6);
    }
    // After a loud moment the gain comes back.
    OutputStage stage(1000);
    std::vector<float> loud(10, 4.0f), quiet(2000, 0.5f);
    stage.process(loud.data(), loud.data(), 10);
    stage.process(quiet.data(), quiet.data(), 2000);
    EXPECT_LT(quiet.front(), 0.2f);
    EXPECT_NEAR(quiet.back(), 0.5f, 1e-3);
}

// Notes played while nothing renders the synthesizer (no audio output could
// be opened) must not pile up inside FluidSynth: once rendering starts, none
// of them may sound, and the notes played then sound and end as they should.
TEST_F(SynthTest, NotesPlayedWhileNothingRendersLeaveNothingSounding)
{
    Synth synth;
    OutputDevice *font = synth.load(kFont);
    ASSERT_NE(font, nullptr);
    Router router;
    openTrack(router, 3, font, 0);
    // Far more than FluidSynth's voices and event queue hold.
    for (int i = 0; i < 3000; ++i) {
        const int id = router.noteOn(1, 40 + i % 40, 100);
        ASSERT_GT(id, 0);
        if (i % 7 != 0)
            router.noteOffId(id);
    }
    router.allNoteOff('n');
    EXPECT_FALSE(router.anySounding());
    EXPECT_LT(rms(renderMs(synth, 300)), 1e-6);

    router.noteOn(1, 69, 110);
    renderMs(synth, 100);
    const double level = rms(renderMs(synth, 300));
    EXPECT_GT(level, 0.005);
    router.noteOff(1, 69);
    renderMs(synth, 1500);  // the release
    EXPECT_LT(rms(renderMs(synth, 100)), level * 0.05);
}

// A renderer that stops (a stalled audio output) while notes keep coming
// makes FluidSynth complain for every note; the log takes a bounded number
// of those lines and says how many it left out.
TEST_F(SynthTest, FluidSynthComplaintsAreLimitedInTheLog)
{
    std::mutex linesMutex;
    std::vector<std::string> lines;
    Synth synth([&](std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    OutputDevice *font = synth.load(kFont);
    ASSERT_NE(font, nullptr);
    renderMs(synth, 10);  // rendered once, then never again
    const auto flood = [&] {
        for (int i = 0; i < 6000; ++i) {
            const std::uint8_t on[] = {0x90, static_cast<std::uint8_t>(30 + i % 60), 100};
            font->send(on, 3);
        }
    };
    flood();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    flood();
    std::lock_guard lock(linesMutex);
    EXPECT_LE(lines.size(), 2u * 20u + 1u);
    const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("more messages left out") != std::string::npos;
    });
    ASSERT_NE(summary, lines.end()) << lines.size() << " lines";
    EXPECT_GT(std::atol(summary->c_str() + summary->find(": ") + 2), 100);
}

TEST_F(SynthTest, SoundFilesAreMixedIntoTheOutput)
{
    TempDir dir;
    const auto wav = dir / "tone.wav";
    {
        // 0.5 s of 300 Hz, 16-bit mono at 22050 Hz: resampled on the way in.
        const int rate = 22050, frames = rate / 2;
        std::ofstream out(wav, std::ios::binary);
        const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char *>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char *>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(frames * 2);
        for (int i = 0; i < frames; ++i)
            u16(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 300 * i / rate))));
    }
    Synth synth;
    EXPECT_FALSE(synth.playSound((dir / "missing.wav").string()));
    ASSERT_TRUE(synth.playSound(wav.string()));
    const auto sound = renderMs(synth, 400);
    EXPECT_GT(rms(sound), 0.1);
    EXPECT_NEAR(peak(sound, 100, 1000, synth.sampleRate()), 300, 3);
    renderMs(synth, 200);
    EXPECT_LT(rms(renderMs(synth, 100)), 1e-6);  // the sound ended

    // One after another, far more than the renderer holds at once: each one
    // played out goes back to be freed outside the renderer, making room.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(synth.playSound(wav.string()));
        EXPECT_GT(rms(renderMs(synth, 600)), 0.05);
        synth.collect();
    }
}

// Loading a sound font holds FluidSynth's lock for tens of milliseconds. The
// renderer must not wait for it: the block is rendered at once, and what is
// queued for the synthesizer waits for a later block.
TEST_F(SynthTest, TheRendererDoesNotWaitForASoundFontLoading)
{
    TempDir dir;
    Synth synth;
    OutputDevice *font = synth.load(kFont);
    ASSERT_NE(font, nullptr);
    renderMs(synth, 10);  // something renders: messages are queued from now on
    bool caught = false;
    // Each try loads the font under another name; the render has to fall
    // inside the load, which a busy machine may miss now and then.
    for (int attempt = 0; attempt < 12 && !caught; ++attempt) {
        const auto copy = dir / ("copy" + std::to_string(attempt) + ".sf2").c_str();
        fs::copy_file(kFont, copy);
        const std::uint8_t on[] = {0x90, 60, 100}, off[] = {0x80, 60, 0};
        ASSERT_TRUE(font->send(on, 3));
        ASSERT_TRUE(font->send(off, 3));
        std::atomic<bool> loading{true};
        std::thread loader([&] {
            synth.load(copy.string());
            loading = false;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto before = synth.playedCount();
        std::vector<float> left(64), right(64);
        synth.render(left.data(), right.data(), 64);
        const bool returnedDuringTheLoad = loading.load();
        const bool queueKept = synth.playedCount() == before;
        loader.join();
        caught = returnedDuringTheLoad && queueKept;
        renderMs(synth, 5);
        EXPECT_EQ(synth.playedCount(), before + 2) << "the queued messages were not played after the load";
    }
    EXPECT_TRUE(caught) << "no render fell inside a sound font loading without waiting for it";
}

TEST_F(SynthTest, AudioOutputsListedAndUnavailableOnesFailCleanly)
{
    Synth synth;
    const auto names = synth.audioNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "default");
    EXPECT_FALSE(synth.startAudio("no-such-driver"));
    EXPECT_EQ(synth.audioDriver(), "");
    // Whatever this machine has, starting the default either runs a driver or
    // leaves silence; stopping is always clean.
    if (synth.startAudio("default", 10, 20)) {
        EXPECT_FALSE(synth.audioDriver().empty());
    }
    synth.stopAudio();
    EXPECT_EQ(synth.audioDriver(), "");
}

TEST(AudioNames, DevicesFollowTheirDriverAndNamesSplitBack)
{
    const auto names = audioNameList({"jack", "alsa", "sdl2"}, [](const std::string &driver) {
        if (driver == "alsa")
            return std::vector<std::string>{"default", "hw:0,0", "pulse", "hw:0,0"};
        if (driver == "sdl2")
            return std::vector<std::string>{"default"};
        return std::vector<std::string>{};
    });
    EXPECT_EQ(names, (std::vector<std::string>{"default", "jack", "alsa", "alsa: hw:0,0",
                                               "alsa: pulse", "sdl2"}));
    struct Case {
        const char *name, *driver, *device;
    };
    for (const Case c : {Case{"alsa: hw:0,0", "alsa", "hw:0,0"}, Case{"jack", "jack", ""},
                         Case{"alsa:plughw:1", "alsa", "plughw:1"}}) {
        SCOPED_TRACE(c.name);
        const auto choice = splitAudioName(c.name);
        EXPECT_EQ(choice.driver, c.driver);
        EXPECT_EQ(choice.device, c.device);
    }
}

// ALSA's "null" PCM exists wherever ALSA is configured, even with no sound
// card: a device named after its driver is opened on that device.
TEST_F(SynthTest, ADeviceOfADriverIsOpenedAndAMissingOneFailsCleanly)
{
    Synth synth;
    const auto names = synth.audioNames();
    if (std::find(names.begin(), names.end(), "alsa") == names.end())
        GTEST_SKIP() << "this FluidSynth has no ALSA driver";
    EXPECT_FALSE(synth.startAudio("alsa: no-such-pcm-device"));
    EXPECT_EQ(synth.audioDriver(), "");
    EXPECT_FALSE(synth.startAudio("file: anything"));  // a driver without devices
    EXPECT_EQ(synth.audioDriver(), "");
    ASSERT_TRUE(synth.startAudio("alsa: null", 10, 20));
    EXPECT_EQ(synth.audioDriver(), "alsa");
    synth.stopAudio();
}

TEST_F(SynthTest, TheDefaultOutputIsJackWhenAServerRuns)
{
    test::JackServer server;
    if (!server.start("rondel-audio"))
        GTEST_SKIP() << server.failure();
    Synth synth;
    const auto names = synth.audioNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], "jack");
    ASSERT_TRUE(synth.startAudio("default", 10, 20));
    EXPECT_EQ(synth.audioDriver(), "jack");
    // Its ports are connected to the system playback ports (once the server
    // has switched to the graph with the connections). jack_lsp -c lists
    // each port with its connections indented below it.
    std::string connections, toPlayback;
    for (int i = 0; i < 100 && toPlayback.find("cantorello") == std::string::npos; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connections.clear();
        toPlayback.clear();
        if (FILE *p = popen("jack_lsp -c 2>/dev/null", "r")) {
            char line[512];
            std::string port;
            while (fgets(line, sizeof line, p)) {
                connections += line;
                if (line[0] != ' ')
                    port = line;
                else if (port.rfind("system:playback_1", 0) == 0)
                    toPlayback += line;
            }
            pclose(p);
        }
    }
    EXPECT_NE(toPlayback.find("cantorello"), std::string::npos) << connections;
    synth.stopAudio();
}

#if defined(RONDEL_TEST_HAVE_JACK)
// A JACK client with audio inputs is offered as "jack: <client>"; choosing
// it connects our outputs to its inputs instead of the playback ports.
TEST_F(SynthTest, AJackClientNamedTakesTheSound)
{
    test::JackServer server;
    if (!server.start("rondel-audio-sink"))
        GTEST_SKIP() << server.failure();
    jack_status_t status{};
    jack_client_t *sink = jack_client_open("sink", JackNoStartServer, &status);
    ASSERT_NE(sink, nullptr);
    jack_port_t *in[2] = {
        jack_port_register(sink, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
        jack_port_register(sink, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0)};
    ASSERT_NE(in[0], nullptr);
    ASSERT_NE(in[1], nullptr);
    ASSERT_EQ(jack_activate(sink), 0);
    // A client of that name without ports (a MIDI client, say): JACK gives
    // ours another name.
    jack_client_t *namesake = jack_client_open("cantorello", JackNoStartServer, &status);
    ASSERT_NE(namesake, nullptr);
    const auto connectedTo = [&](jack_port_t *port) {
        std::string out;
        if (const char **names = jack_port_get_all_connections(sink, port)) {
            for (const char **n = names; *n; ++n)
                out += std::string(*n) + " ";
            jack_free(names);
        }
        return out;
    };
    {
        Synth synth;
        const auto names = synth.audioNames();
        const auto has = [&](const char *name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        EXPECT_TRUE(has("jack: sink"));
        EXPECT_TRUE(has("jack: system"));
        EXPECT_FALSE(has("jack: cantorello"));
        EXPECT_FALSE(synth.startAudio("jack: nobody", 10, 20));
        EXPECT_EQ(synth.audioDriver(), "");
        ASSERT_TRUE(synth.startAudio("jack: sink", 10, 20));
        EXPECT_EQ(synth.audioDriver(), "jack");
        // The connections are made; the server's cycles (and what a client
        // reads of the graph) have them once it switches to the new graph,
        // which a loaded machine can put off for a while.
        std::string left, right;
        for (int i = 0; i < 200; ++i) {
            left = connectedTo(in[0]);
            right = connectedTo(in[1]);
            if (left.find("cantorello") != std::string::npos && right.find("cantorello") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(left.find("cantorello"), std::string::npos) << left;
        EXPECT_NE(right.find("cantorello"), std::string::npos) << right;
        EXPECT_NE(left, right);
        synth.stopAudio();
    }
    jack_client_close(namesake);
    jack_client_close(sink);
}

#endif

}  // namespace
}  // namespace rondel
