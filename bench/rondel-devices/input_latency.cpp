// Latency from a MIDI message reaching the engine's input to the note it
// plays leaving the engine's output, through a script that plays one note
// per key: in process (rondel_input_replay into an SF2 track) and through a
// JACK dummy server's loopback (a port of ours -> engine input -> script ->
// engine output -> a port of ours), beside JACK's own port-to-port latency.
// Then 5,000 messages a second for 10 seconds, counting any lost.
// Prints the figures and the target: the engine adds at most 0.3 ms at the
// 99th percentile to what JACK itself adds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jack_server.h"
#include <rtmidi/RtMidi.h>

#include "midi_port.h"
#include "rondel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kPeriod = 64;
constexpr int kRate = 48000;
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

const char *const kScript = R"(
function onMidiIn(device, type, channel, d1, d2)
    if type == 9 then luabass.outNoteOn(1, d1, d2)
    elseif type == 8 then luabass.outNoteOff(1, d1) end
end
)";

struct Figures {
    double median, p99, max;
};

Figures figures(std::vector<double> us)
{
    if (us.empty())
        return {0, 0, 0};
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

std::vector<unsigned char> message(int i)
{
    const auto pitch = static_cast<unsigned char>((i / 2) % 128);
    if (i % 2)
        return {0x80, pitch, 0};
    return {0x90, pitch, static_cast<unsigned char>(1 + (i / 256) % 127)};
}

// A receiving port that stamps each message as it arrives.
class StampedIn {
public:
    StampedIn(const std::string &client) : in_(RtMidi::UNIX_JACK, client)
    {
        in_.setCallback(&StampedIn::received, this);
        in_.openVirtualPort("in");
    }
    ~StampedIn() { in_.cancelCallback(); }
    size_t count()
    {
        std::lock_guard lock(mutex_);
        return times_.size();
    }
    std::vector<Clock::time_point> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(times_, {});
    }
    void reserve(size_t n)
    {
        std::lock_guard lock(mutex_);
        times_.reserve(n);
    }

private:
    static void received(double, std::vector<unsigned char> *, void *user)
    {
        auto *self = static_cast<StampedIn *>(user);
        const auto now = Clock::now();
        std::lock_guard lock(self->mutex_);
        self->times_.push_back(now);
    }
    RtMidiIn in_;
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

bool openEngine(const fs::path &dir, bool devices)
{
    const auto main = (dir / "bench.lua").string();
    std::ofstream(main) << kScript;
    return rondel_open(main.c_str(), "", devices, -1, nullptr, (dir / "log").c_str(),
                       (dir / "?.lua").c_str(), false, 20);
}

int find(const char *function, const std::string &name)
{
    for (int tries = 0; tries < 300; ++tries) {
        for (int n = 1; n < 64; ++n) {
            char buffer[512] = "";
            rondel_call("luabass", function, "i>s", n, buffer, sizeof buffer);
            if (!buffer[0])
                break;
            if (name == buffer)
                return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Sends n messages `gapUs` apart and returns the latency of each one that
// arrived (in order), in microseconds.
std::vector<double> run(RtMidiOut &out, StampedIn &in, int n, int gapUs, size_t &lost)
{
    in.take();
    in.reserve(static_cast<size_t>(n));
    std::vector<Clock::time_point> sent;
    sent.reserve(static_cast<size_t>(n));
    auto next = Clock::now();
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_until(next);
        auto m = message(i);
        sent.push_back(Clock::now());
        out.sendMessage(&m);
        next += std::chrono::microseconds(gapUs);
    }
    for (int i = 0; i < 200 && in.count() < static_cast<size_t>(n); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto got = in.take();
    lost = sent.size() - std::min(sent.size(), got.size());
    std::vector<double> us;
    for (size_t i = 0; i < std::min(sent.size(), got.size()); ++i)
        us.push_back(std::chrono::duration<double, std::micro>(got[i] - sent[i]).count());
    return us;
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("rondel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("target: the engine adds <= 300 us at the 99th percentile to JACK's own latency;"
                " no message lost at 5000 msg/s for 10 s\n");

    // In process: the replayed message runs the script, which plays an SF2 track.
    if (fs::exists(kFont) && openEngine(dir, false)) {
        bool ok = false;
        rondel_call("luabass", "outTrackOpenVi", "iissi>b", 1, 1, "", kFont, 0, &ok);
        std::vector<double> us;
        for (int i = 0; i < 10000; ++i) {
            const auto m = message(i);
            const auto t0 = Clock::now();
            rondel_input_replay(0, m[0] >> 4, 0, m[1], m[2]);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const auto f = figures(us);
        std::printf("in process (input -> script -> SF2 note), 10000 messages: median %.1f us, "
                    "p99 %.1f us, max %.1f us%s\n",
                    f.median, f.p99, f.max, ok ? "" : " (SF2 track did not open)");
        rondel_close();
    } else {
        std::printf("in process: skipped (no %s)\n", kFont);
    }

    rondel::test::JackServer server;
    if (!server.start("rondel-bench", kPeriod)) {
        std::printf("JACK loopback: skipped (jackd could not be started)\n");
        fs::remove_all(dir);
        return 0;
    }
    std::printf("JACK dummy server: %d frames at %d Hz (period %.2f ms)\n", kPeriod, kRate,
                kPeriod * 1000.0 / kRate);

    // JACK alone: our output port straight into our input port.
    Figures jack{};
    {
        StampedIn in("bench-base");
        RtMidiOut out(RtMidi::UNIX_JACK, "bench-base-out");
        int port = -1;
        for (int tries = 0; tries < 300 && port < 0; ++tries) {
            for (unsigned i = 0; i < out.getPortCount(); ++i)
                if (out.getPortName(i) == "bench-base:in")
                    port = static_cast<int>(i);
            if (port < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        out.openPort(static_cast<unsigned>(port));
        for (int i = 0; i < 200 && in.count() == 0; ++i) {
            std::vector<unsigned char> probe{0xBF, 119, 0};
            out.sendMessage(&probe);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        size_t lost = 0;
        jack = figures(run(out, in, 10000, 1000, lost));
        std::printf("JACK port to port, 10000 messages: median %.1f us, p99 %.1f us, max %.1f us,"
                    " lost %zu\n",
                    jack.median, jack.p99, jack.max, lost);
    }

    // JACK with a trivial client in the middle: in one port, straight out of
    // another from the input callback. The engine's path has the same two hops.
    Figures relayed{};
    {
        StampedIn in("bench-relay-sink");
        RtMidiOut relayOut(RtMidi::UNIX_JACK, "bench-relay-out");
        RtMidiIn relayIn(RtMidi::UNIX_JACK, "bench-relay");
        RtMidiOut keys(RtMidi::UNIX_JACK, "bench-relay-keys");
        const auto portOf = [](RtMidi &api, const std::string &name) {
            for (int tries = 0; tries < 300; ++tries) {
                for (unsigned i = 0; i < api.getPortCount(); ++i)
                    if (api.getPortName(i) == name)
                        return i;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return 0u;
        };
        relayOut.openPort(portOf(relayOut, "bench-relay-sink:in"));
        relayIn.setCallback(
            [](double, std::vector<unsigned char> *m, void *out) {
                static_cast<RtMidiOut *>(out)->sendMessage(m);
            },
            &relayOut);
        relayIn.openVirtualPort("in");
        keys.openPort(portOf(keys, "bench-relay:in"));
        for (int i = 0; i < 200 && in.count() == 0; ++i) {
            std::vector<unsigned char> probe{0xBF, 119, 0};
            keys.sendMessage(&probe);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        size_t lost = 0;
        relayed = figures(run(keys, in, 10000, 1000, lost));
        std::printf("JACK through a pass-through client, 10000 messages: median %.1f us, p99 %.1f us,"
                    " max %.1f us, lost %zu\n",
                    relayed.median, relayed.p99, relayed.max, lost);
        const auto burst = run(keys, in, 50000, 200, lost);
        std::printf("5000 msg/s for 10 s through the pass-through client: lost %zu\n", lost);
        relayIn.cancelCallback();
    }

    // Through the engine.
    StampedIn in("bench-synth");
    RtMidiOut keys(RtMidi::UNIX_JACK, "bench-keys");
    keys.openVirtualPort("out");
    if (!openEngine(dir, true)) {
        std::printf("engine did not open\n");
        return 1;
    }
    const int output = find("outGetMidiName", "bench-synth:in");
    const int input = find("inGetMidiName", "bench-keys:out");
    bool ok = false;
    rondel_call("luabass", "outTrackOpenMidi", "iisiisi>b", 1, 1, "", output, 0, "bench", 0, &ok);
    const int inputs[] = {input - 1};
    if (!ok || input <= 0 || !rondel_midi_in_open(inputs, 1)) {
        std::printf("engine ports not found\n");
        rondel_close();
        return 1;
    }
    for (int i = 0; i < 300 && in.count() == 0; ++i) {
        std::vector<unsigned char> probe{0x90, 0, 1}, off{0x80, 0, 0};
        keys.sendMessage(&probe);
        keys.sendMessage(&off);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    size_t lost = 0;
    const auto engine = figures(run(keys, in, 10000, 1000, lost));
    std::printf("JACK through the engine, 10000 messages: median %.1f us, p99 %.1f us,"
                " max %.1f us, lost %zu\n",
                engine.median, engine.p99, engine.max, lost);
    const double added = engine.p99 - relayed.p99;
    std::printf("engine added at p99 (vs the pass-through client): %.1f us (target <= 300 us): %s\n",
                added, added <= 300 ? "met" : "NOT met");

    lost = 0;
    const auto burst = run(keys, in, 50000, 200, lost);
    const auto b = figures(burst);
    std::printf("5000 msg/s for 10 s through the engine: %zu of 50000 arrived, lost %zu (target 0):"
                " %s; median %.1f us, p99 %.1f us\n",
                burst.size(), lost, lost == 0 ? "met" : "NOT met", b.median, b.p99);
    rondel_close();
    server.stop();
    fs::remove_all(dir);
    return 0;
}
