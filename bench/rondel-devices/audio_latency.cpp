// From a MIDI note-on entering a JACK dummy server to the first sound on the
// synthesizer's JACK output: the engine (MIDI input -> script -> SF2 track ->
// its FluidSynth renderer on JACK) side by side with FluidSynth's own JACK
// client (`fluidsynth -a jack -m jack`), with the same sound font, server and
// period, in one run: each note-on goes to both in the same cycle, and one
// listening client finds the first sample above -80 dBFS on each output.
// Times are counted in frames of the server's clock, so they do not depend
// on when a thread of ours woke up. Then the engine's own input path without
// the MIDI hop: rondel_input_replay -> first sound.
//
// Prints both distributions, their ratio and the target: the engine's 99th
// percentile within one period of FluidSynth's.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "jack_server.h"
#include "rondel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kPeriod = 64;
constexpr int kRate = 48000;
constexpr int kNotes = 300;
constexpr float kThreshold = 1e-4f;  // -80 dBFS
constexpr int kSilentCycles = 20;    // silence that counts as "the note has ended"
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

const char *const kScript = R"(
function onMidiIn(device, type, channel, d1, d2)
    if type == 9 then luabass.outNoteOn(1, d1, d2)
    elseif type == 8 then luabass.outNoteOff(1, d1)
    elseif type == 11 then luabass.outControl(1, d1, d2) end
end
)";

enum Side { kEngine = 0, kFluid = 1, kSides = 2 };

// Sends each command to both MIDI outputs at the start of a cycle, and notes
// the frame it went out at.
struct Keys {
    jack_client_t *client = nullptr;
    jack_port_t *out[kSides] = {};
    std::atomic<int> command{0};  // 1 note-on, 2 note-off and all sound off
    std::atomic<long long> noteFrame{-1};

    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<Keys *>(arg);
        const int command = self->command.exchange(0);
        for (jack_port_t *port : self->out) {
            void *buffer = jack_port_get_buffer(port, frames);
            jack_midi_clear_buffer(buffer);
            if (command == 1) {
                const jack_midi_data_t on[] = {0x90, 60, 100};
                jack_midi_event_write(buffer, 0, on, 3);
            } else if (command == 2) {
                const jack_midi_data_t off[] = {0x80, 60, 0}, cut[] = {0xB0, 120, 0};
                jack_midi_event_write(buffer, 0, off, 3);
                jack_midi_event_write(buffer, 0, cut, 3);
            }
        }
        if (command == 1)
            self->noteFrame = jack_last_frame_time(self->client);
        return 0;
    }
};

// Finds the first sample above the threshold on each input after it is
// armed, and counts the cycles of silence since the last sound.
struct Ears {
    jack_client_t *client = nullptr;
    jack_port_t *in[kSides] = {};
    std::atomic<bool> armed[kSides] = {};
    std::atomic<long long> onset[kSides] = {-1, -1};
    std::atomic<int> silent[kSides] = {};

    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<Ears *>(arg);
        const long long start = jack_last_frame_time(self->client);
        for (int side = 0; side < kSides; ++side) {
            const auto *samples = static_cast<const float *>(jack_port_get_buffer(self->in[side], frames));
            jack_nframes_t first = frames;
            for (jack_nframes_t i = 0; i < frames && first == frames; ++i)
                if (std::fabs(samples[i]) > kThreshold)
                    first = i;
            if (first == frames) {
                self->silent[side].fetch_add(1);
                continue;
            }
            self->silent[side] = 0;
            if (self->armed[side].exchange(false))
                self->onset[side] = start + first;
        }
        return 0;
    }
};

struct Figures {
    double median = 0, p90 = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    const auto at = [&](double p) {
        return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
    };
    f.median = at(0.5);
    f.p90 = at(0.9);
    f.p99 = at(0.99);
    f.max = values.back();
    return f;
}

void print(const char *what, const Figures &f, size_t count, size_t missed)
{
    std::printf("%-44s %4zu notes: median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms%s\n", what,
                count, f.median, f.p90, f.p99, f.max,
                missed ? (", " + std::to_string(missed) + " without sound").c_str() : "");
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    for (int i = 0; i < ms; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

std::vector<std::string> ports(jack_client_t *client, const char *type, unsigned long flags,
                               const std::string &clientPrefix)
{
    std::vector<std::string> out;
    if (const char **names = jack_get_ports(client, nullptr, type, flags)) {
        for (const char **p = names; *p; ++p)
            if (std::string(*p).rfind(clientPrefix, 0) == 0)
                out.emplace_back(*p);
        jack_free(names);
    }
    return out;
}

// FluidSynth's own JACK client, as a performer would start it, in a process
// of its own that ends with this one. It runs its shell on a pipe that
// nothing writes to (`shell` keeps the writing end): with -i and no MIDI file
// to play, FluidSynth ends at once.
pid_t startFluidSynth(const std::string &server, int &shell)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::string rate = std::to_string(kRate);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        // Reverb and chorus off and the sample rate of the server, as the
        // engine's synthesizer has them; the outputs left unconnected.
        execlp("fluidsynth", "fluidsynth", "-a", "jack", "-m", "jack", "-q", "-R", "0", "-C", "0", "-r",
               rate.c_str(), "-o", "audio.jack.autoconnect=0", "-o", "audio.jack.id=fluidref", "-o",
               "midi.jack.id=fluidref", kFont, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    shell = fds[1];
    return pid;
}

// True while the process runs.
bool running(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

}  // namespace

int main()
{
    if (!fs::exists(kFont)) {
        std::printf("no sound font at %s: nothing measured\n", kFont);
        return 0;
    }
    const double periodMs = kPeriod * 1000.0 / kRate;
    std::printf("target: the engine's p99 from a note-on into JACK to its first sound within one period"
                " (%.2f ms) of FluidSynth's own JACK client's\n",
                periodMs);
    rondel::test::JackServer server;
    if (!server.start("rondel-audio-bench", kPeriod)) {
        std::printf("%s\nnothing measured\n", server.failure().c_str());
        return 1;
    }
    std::printf("JACK dummy server: %d frames at %d Hz (period %.2f ms); sound font %s\n", kPeriod, kRate,
                periodMs, kFont);

    const fs::path dir = fs::temp_directory_path() / ("rondel-audio-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto script = (dir / "bench.lua").string();
    std::ofstream(script) << kScript;

    Keys keys;
    Ears ears;
    jack_status_t status{};
    keys.client = jack_client_open("bench-keys", JackNoStartServer, &status);
    ears.client = jack_client_open("bench-ears", JackNoStartServer, &status);
    if (!keys.client || !ears.client) {
        std::printf("the benchmark's JACK clients could not be opened\n");
        return 1;
    }
    const char *sideName[kSides] = {"engine", "fluidsynth"};
    for (int side = 0; side < kSides; ++side) {
        keys.out[side] =
            jack_port_register(keys.client, sideName[side], JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ears.in[side] =
            jack_port_register(ears.client, sideName[side], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(keys.client, &Keys::process, &keys);
    jack_set_process_callback(ears.client, &Ears::process, &ears);
    jack_activate(keys.client);
    jack_activate(ears.client);

    // The engine: an SF2 track played from the MIDI input.
    if (!rondel_open(script.c_str(), "", true, -1, nullptr, (dir / "log").c_str(), (dir / "?.lua").c_str(),
                     false, 20)) {
        std::printf("the engine did not open\n");
        return 1;
    }
    bool ok = false;
    rondel_call("luabass", "outTrackOpenVi", "iissi>b", 1, 1, "", kFont, 0, &ok);
    int input = 0;
    waitFor(
        [&] {
            for (int n = 1; n < 64 && input == 0; ++n) {
                char name[256] = "";
                rondel_call("luabass", "inGetMidiName", "i>s", n, name, sizeof name);
                if (!name[0])
                    break;
                if (std::string(name) == "bench-keys:engine")
                    input = n;
            }
            return input > 0;
        },
        3000);
    const int inputs[] = {input - 1};
    const auto engineAudio = ports(ears.client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, "cantorello");
    if (!ok || input == 0 || !rondel_midi_in_open(inputs, 1) || engineAudio.empty()) {
        std::printf("the engine's SF2 track, MIDI input or JACK audio output is missing\n");
        rondel_close();
        return 1;
    }
    jack_connect(ears.client, engineAudio[0].c_str(), jack_port_name(ears.in[kEngine]));

    // FluidSynth's own client.
    int fluidShell = -1;
    const pid_t fluid = startFluidSynth(server.name(), fluidShell);
    std::vector<std::string> fluidMidi, fluidAudio;
    waitFor(
        [&] {
            fluidMidi = ports(keys.client, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, "fluidref");
            fluidAudio = ports(keys.client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, "fluidref");
            return !fluidMidi.empty() && !fluidAudio.empty();
        },
        10000);
    if (fluidMidi.empty() || fluidAudio.empty()) {
        std::printf("fluidsynth's JACK client did not come up\n");
        rondel_close();
        kill(fluid, SIGTERM);
        return 1;
    }
    jack_connect(keys.client, jack_port_name(keys.out[kFluid]), fluidMidi[0].c_str());
    jack_connect(ears.client, fluidAudio[0].c_str(), jack_port_name(ears.in[kFluid]));
    std::printf("engine output %s, fluidsynth %s -> %s\n", engineAudio[0].c_str(), fluidMidi[0].c_str(),
                fluidAudio[0].c_str());

    const auto bothSilent = [&] {
        return ears.silent[kEngine] >= kSilentCycles && ears.silent[kFluid] >= kSilentCycles;
    };
    // A few notes first: connections settle, the sound font's samples are paged in.
    std::vector<double> latency[kSides];
    size_t missed[kSides] = {0, 0};
    for (int note = -10; note < kNotes; ++note) {
        keys.command = 2;
        waitFor(bothSilent, 2000);
        for (int side = 0; side < kSides; ++side) {
            ears.onset[side] = -1;
            ears.armed[side] = true;
        }
        keys.noteFrame = -1;
        keys.command = 1;
        waitFor([&] { return ears.onset[kEngine] >= 0 && ears.onset[kFluid] >= 0; }, 500);
        const long long sent = keys.noteFrame;
        for (int side = 0; side < kSides && note >= 0; ++side) {
            const long long heard = ears.onset[side];
            if (heard < 0 || sent < 0)
                ++missed[side];
            else
                latency[side].push_back(static_cast<double>(heard - sent) * 1000.0 / kRate);
        }
        ears.armed[kEngine] = ears.armed[kFluid] = false;
    }
    const Figures engine = figures(latency[kEngine]), reference = figures(latency[kFluid]);
    print("note-on into JACK -> first sound, engine", engine, latency[kEngine].size(), missed[kEngine]);
    print("note-on into JACK -> first sound, fluidsynth", reference, latency[kFluid].size(), missed[kFluid]);
    const double difference = engine.p99 - reference.p99;
    if (latency[kFluid].empty() || !running(fluid))
        std::printf("p99 engine / fluidsynth: no comparison, FluidSynth %s\n",
                    running(fluid) ? "played nothing" : "had ended");
    else
        std::printf("p99 engine / fluidsynth: %.2f; difference %.3f ms (%.2f periods; target <= 1 period): %s\n",
                    engine.p99 / reference.p99, difference, difference / periodMs,
                    difference <= periodMs ? "met" : "NOT met");

    // The engine's input path without the MIDI hop: from the call that hands
    // the message in to the first sound. The frame "now" is JACK's estimate.
    std::vector<double> replayed, call;
    size_t replayMissed = 0;
    for (int note = -10; note < kNotes; ++note) {
        rondel_input_replay(0, 11, 0, 120, 0);
        rondel_input_replay(0, 8, 0, 60, 0);
        waitFor([&] { return ears.silent[kEngine] >= kSilentCycles; }, 2000);
        ears.onset[kEngine] = -1;
        ears.armed[kEngine] = true;
        const long long sent = jack_frame_time(ears.client);
        const auto t0 = Clock::now();
        rondel_input_replay(0, 9, 0, 60, 100);
        const auto t1 = Clock::now();
        waitFor([&] { return ears.onset[kEngine] >= 0; }, 500);
        if (note < 0)
            continue;
        call.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (ears.onset[kEngine] < 0)
            ++replayMissed;
        else
            replayed.push_back(static_cast<double>(ears.onset[kEngine] - sent) * 1000.0 / kRate);
        ears.armed[kEngine] = false;
    }
    print("rondel_input_replay -> first sound, engine", figures(replayed), replayed.size(), replayMissed);
    const Figures calls = figures(call);
    std::printf("%-44s %4zu calls: median %.1f us, p99 %.1f us, max %.1f us\n",
                "rondel_input_replay call (script, SF2 queue)", call.size(), calls.median * 1000,
                calls.p99 * 1000, calls.max * 1000);

    rondel_close();
    kill(fluid, SIGTERM);
    waitpid(fluid, nullptr, 0);
    close(fluidShell);
    jack_client_close(keys.client);
    jack_client_close(ears.client);
    server.stop();
    fs::remove_all(dir);
    return 0;
}
