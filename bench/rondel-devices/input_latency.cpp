// Latency of the engine's MIDI path through a JACK dummy server, beside its
// yardsticks in the same run: one keyboard port sends each message at once
// to four places, and four listening ports stamp what comes back:
//   direct   keyboard -> listener (what JACK itself adds);
//   relay    keyboard -> a pass-through with the engine's hops (an input
//            client, a thread woken by it, an output client) -> listener;
//   relay1   the same with both ports on one client;
//   engine   keyboard -> engine input -> script (one note per key) -> track
//            -> engine output -> listener.
// Each message received is paired with the message sent that has the same
// bytes and was sent last before it arrived, so that a lost message does not
// shift the pairs after it. Then 5,000 messages a second for 10 seconds,
// counting what is lost on each path.
//
// Prints the distributions, the engine's extra time over the relay for each
// message, and the target: the engine adds at most 0.3 ms at the 99th
// percentile to the relay; nothing lost. Beside it, not compared: a second
// relay whose ports share one client as the engine's do ("relay1"), each
// path's time in whole JACK periods, and how regular the server's cycles
// were, to tell the engine's own time from a cycle missed or won.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jack_server.h"
#include "midi_port.h"
#include "rondel.h"

namespace {

namespace fs = std::filesystem;
using rondel::test::Message;
constexpr int kPeriod = 64;
constexpr int kRate = 48000;

const char *const kScript = R"(
function onMidiIn(device, type, channel, d1, d2)
    if type == 9 then luabass.outNoteOn(1, d1, d2)
    elseif type == 8 then luabass.outNoteOff(1, d1) end
end
)";

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> us)
{
    Figures f;
    if (us.empty())
        return f;
    std::sort(us.begin(), us.end());
    f.median = us[us.size() / 2];
    f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    f.max = us.back();
    return f;
}

// Message i of a run: note-on / note-off pairs whose pitch and velocity change,
// on the channel the engine's track plays (1), so that all three paths give
// the bytes back as they were sent.
Message message(long i)
{
    const auto pitch = static_cast<unsigned char>((i / 2) % 128);
    if (i % 2)
        return {0x80, pitch, 0};
    return {0x90, pitch, static_cast<unsigned char>(1 + (i / 256) % 127)};
}

// A pass-through built like the engine's path without the script: an input
// client puts each message into a ring; a thread it wakes sends it to an
// output client. `oneClient`: the output port on the input's client, as the
// engine carries all its ports on one client; otherwise a client of its own,
// which JACK may run after the input's in the same cycle, so that a message
// can go out in the cycle it came in (one client's callback cannot: its
// outputs are written while the thread has not yet seen the input).
class Relay {
public:
    Relay(const std::string &name, bool oneClient)
        : ring_(1 << 16), thread_([this] { run(); })
    {
        std::string error;
        auto inClient = rondel::JackMidiClient::open(name, error);
        auto outClient = oneClient ? inClient : rondel::JackMidiClient::open(name + "-out", error);
        if (outClient)
            out_ = rondel::JackMidiOutput::open(outClient, "out", "", error);
        if (inClient)
            in_ = rondel::JackMidiInput::open(inClient, "in", "", ring_, wake_, 0, 1, error);
        outPort_ = (oneClient ? name : name + "-out") + ":out";
    }
    ~Relay()
    {
        in_.reset();
        done_ = true;
        wake_.post();
        thread_.join();
    }
    const std::string &outPort() const { return outPort_; }
    bool ok() const { return in_ && out_; }

private:
    void run()
    {
        while (!done_) {
            wake_.wait();
            rondel::MidiRecord record;
            while (out_ && ring_.pop(record))
                out_->send(record.bytes, record.size);
        }
    }
    rondel::MidiRing ring_;
    rondel::Wakeup wake_;
    std::atomic<bool> done_{false};
    std::unique_ptr<rondel::JackMidiOutput> out_;
    std::unique_ptr<rondel::JackMidiInput> in_;
    std::string outPort_;
    std::thread thread_;
};

// The start of each JACK cycle on the steady clock, to see how far apart
// the cycles a message waits for really are.
class CycleClock {
public:
    CycleClock() : starts_(1 << 16)
    {
        jack_status_t status{};
        client_ = jack_client_open("bench-cycles", JackNoStartServer, &status);
        if (client_) {
            jack_set_process_callback(client_, &CycleClock::process, this);
            jack_activate(client_);
        }
    }
    ~CycleClock()
    {
        if (client_)
            jack_client_close(client_);
    }
    void start() { count_.store(0); recording_.store(true); }
    // Gaps between cycle starts while recording, in microseconds.
    std::vector<double> stop()
    {
        recording_.store(false);
        std::vector<double> gaps;
        const size_t n = count_.load(std::memory_order_acquire);
        for (size_t i = 1; i < n; ++i)
            gaps.push_back(static_cast<double>(starts_[i] - starts_[i - 1]) / 1000.0);
        return gaps;
    }

private:
    static int process(jack_nframes_t, void *arg)
    {
        auto *self = static_cast<CycleClock *>(arg);
        if (!self->recording_.load(std::memory_order_relaxed))
            return 0;
        const size_t n = self->count_.load(std::memory_order_relaxed);
        if (n < self->starts_.size()) {
            self->starts_[n] = rondel::steadyNowNs();
            self->count_.store(n + 1, std::memory_order_release);
        }
        return 0;
    }
    std::vector<std::int64_t> starts_;
    std::atomic<size_t> count_{0};
    std::atomic<bool> recording_{false};
    jack_client_t *client_ = nullptr;
};

struct Sent {
    Message bytes;
    std::int64_t ns;
};

// The bytes of a message as one number, to find the messages alike.
std::uint32_t key(const Message &m)
{
    std::uint32_t k = static_cast<std::uint32_t>(m.size()) << 24;
    for (size_t i = 0; i < m.size() && i < 3; ++i)
        k |= static_cast<std::uint32_t>(m[i]) << (16 - 8 * i);
    return k;
}

// Latencies in microseconds of the messages that came back, each paired with
// the last message of the same bytes sent before it arrived; `index` gets the
// sent message's number for each (to compare paths message by message).
std::vector<double> pair(const std::vector<Sent> &sent, const std::vector<rondel::test::Stamped> &got,
                         std::vector<long> &index)
{
    std::map<std::uint32_t, std::vector<long>> byBytes;
    for (long i = 0; i < static_cast<long>(sent.size()); ++i)
        byBytes[key(sent[static_cast<size_t>(i)].bytes)].push_back(i);
    std::vector<double> us;
    index.clear();
    for (const auto &m : got) {
        const auto it = byBytes.find(key(m.bytes));
        if (it == byBytes.end())
            continue;
        const auto &list = it->second;
        const auto after = std::upper_bound(list.begin(), list.end(), m.steadyNs, [&](std::int64_t ns, long i) {
            return ns < sent[static_cast<size_t>(i)].ns;
        });
        if (after == list.begin())
            continue;
        const long i = *(after - 1);
        us.push_back(static_cast<double>(m.steadyNs - sent[static_cast<size_t>(i)].ns) / 1000.0);
        index.push_back(i);
    }
    return us;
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

bool connect(const std::string &from, const std::string &to)
{
    jack_status_t status{};
    jack_client_t *client = jack_client_open("bench-connect", JackNoStartServer, &status);
    if (!client)
        return false;
    const int rc = jack_connect(client, from.c_str(), to.c_str());
    jack_client_close(client);
    return rc == 0 || rc == EEXIST;
}

}  // namespace

int main()
{
    std::printf("target: the engine adds <= 300 us at the 99th percentile to a pass-through with the"
                " same hops; no message lost at 5000 msg/s for 10 s\n");
    rondel::test::JackServer server;
    if (!server.start("rondel-bench", kPeriod)) {
        std::printf("%s\nnothing measured\n", server.failure().c_str());
        return 1;
    }
    std::printf("JACK dummy server: %d frames at %d Hz (period %.2f ms)\n", kPeriod, kRate,
                kPeriod * 1000.0 / kRate);
    const fs::path dir = fs::temp_directory_path() / ("rondel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto script = (dir / "bench.lua").string();
    std::ofstream(script) << kScript;

    const char *names[] = {"direct", "relay", "engine", "relay1"};
    constexpr int kPaths = 4;
    std::vector<std::unique_ptr<rondel::test::ProbeIn>> ears;
    for (const char *name : names)
        ears.push_back(std::make_unique<rondel::test::ProbeIn>(std::string("bench-ears-") + name));
    rondel::test::ProbeOut keys("bench-keys");
    Relay relay("bench-relay", false);
    Relay relayOne("bench-relay1", true);
    CycleClock cycles;
    if (!relay.ok() || !relayOne.ok() || !rondel_open(script.c_str(), "", true, -1, nullptr, (dir / "log").c_str(),
                                    (dir / "?.lua").c_str(), false, 20)) {
        std::printf("the relay or the engine did not open\n");
        return 1;
    }
    const int output = find("outGetMidiName", "bench-ears-engine:in");
    const int input = find("inGetMidiName", "bench-keys:out");
    bool ok = false;
    rondel_call("luabass", "outTrackOpenMidi", "iisiisi>b", 1, 1, "", output, 0, "bench", 0, &ok);
    const int inputs[] = {input - 1};
    if (!ok || input <= 0 || !rondel_midi_in_open(inputs, 1) ||
        !connect("bench-keys:out", "bench-ears-direct:in") || !connect("bench-keys:out", "bench-relay:in") ||
        !connect(relay.outPort(), "bench-ears-relay:in") ||
        !connect("bench-keys:out", "bench-relay1:in") || !connect(relayOne.outPort(), "bench-ears-relay1:in")) {
        std::printf("the ports could not be connected\n");
        rondel_close();
        return 1;
    }
    // The first messages of new connections can be lost: wait until all three hear.
    for (int i = 0; i < 300 && !(ears[0]->count() && ears[1]->count() && ears[2]->count() && ears[3]->count()); ++i) {
        keys.send({0x90, 0, 1});
        keys.send({0x80, 0, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // n messages `gapUs` apart, sent once to all three paths.
    const auto run = [&](long n, int gapUs, std::vector<double> (&us)[kPaths], std::vector<long> (&index)[kPaths],
                         size_t (&lost)[kPaths]) {
        for (auto &ear : ears)
            ear->takeStamped();
        std::vector<Sent> sent;
        sent.reserve(static_cast<size_t>(n));
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) {
            std::this_thread::sleep_until(next);
            const Message m = message(i);
            sent.push_back({m, rondel::steadyNowNs()});
            keys.send(m);
            next += std::chrono::microseconds(gapUs);
        }
        for (int i = 0; i < 300; ++i) {
            bool all = true;
            for (auto &ear : ears)
                all &= ear->count() >= static_cast<size_t>(n);
            if (all)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int path = 0; path < kPaths; ++path) {
            const auto got = ears[static_cast<size_t>(path)]->takeStamped();
            us[path] = pair(sent, got, index[path]);
            lost[path] = sent.size() - std::min(sent.size(), us[path].size());
        }
    };

    std::vector<double> us[kPaths];
    std::vector<long> index[kPaths];
    size_t lost[kPaths] = {};
    cycles.start();
    run(10000, 1000, us, index, lost);
    const auto cycleGaps = cycles.stop();
    const auto gaps = figures(cycleGaps);
    for (int path = 0; path < kPaths; ++path) {
        const auto f = figures(us[path]);
        std::printf("%-7s 10000 messages at 1000/s: median %7.1f us, p99 %7.1f us, max %7.1f us, lost %zu\n",
                    names[path], f.median, f.p99, f.max, lost[path]);
    }
    // One path's extra time over another, message by message.
    const auto extraOver = [&](int base, int path) {
        std::map<long, double> baseOf;
        for (size_t k = 0; k < index[base].size(); ++k)
            baseOf[index[base][k]] = us[base][k];
        std::vector<double> extra;
        for (size_t k = 0; k < index[path].size(); ++k)
            if (const auto it = baseOf.find(index[path][k]); it != baseOf.end())
                extra.push_back(us[path][k] - it->second);
        return extra;
    };
    // The same in whole JACK periods (how many cycles later it went out).
    const double periodUs = kPeriod * 1e6 / kRate;
    const auto printCycles = [&](const char *what, const std::vector<double> &extra) {
        std::map<long, long> cycles;
        for (double d : extra)
            ++cycles[std::lround(d / periodUs)];
        std::printf("  %s, in periods:", what);
        for (const auto &[c, n] : cycles)
            std::printf(" %+ld: %ld", c, n);
        std::printf("\n");
    };
    const auto added = extraOver(1, 2);
    const auto a = figures(added);
    std::printf("engine minus relay, per message (%zu pairs): median %.1f us, p99 %.1f us (target <= 300 us):"
                " %s\n",
                added.size(), a.median, a.p99, a.p99 <= 300 ? "met" : "NOT met");
    printCycles("engine minus relay", added);
    // Beside it, not compared: where the extra cycles come from.
    const auto addedOne = extraOver(3, 2);
    const auto one = figures(addedOne);
    std::printf("  engine minus relay1 (a relay whose output port is on its input's client, as the engine's"
                " are): median %.1f us, p99 %.1f us\n",
                one.median, one.p99);
    printCycles("engine minus relay1", addedOne);
    printCycles("relay1 minus relay", extraOver(1, 3));
    for (int path = 1; path < kPaths; ++path)
        printCycles((std::string(names[path]) + " minus direct").c_str(), extraOver(0, path));
    const auto shortGaps = std::count_if(cycleGaps.begin(), cycleGaps.end(), [&](double g) { return g < periodUs / 4; });
    std::printf("  JACK cycles meanwhile: %zu, start to start median %.1f us, p99 %.1f us, max %.1f us;"
                " %td began less than a quarter period after the one before (a late cycle caught up)\n",
                cycleGaps.size(), gaps.median, gaps.p99, gaps.max, shortGaps);

    run(50000, 200, us, index, lost);
    for (int path = 0; path < kPaths; ++path) {
        const auto f = figures(us[path]);
        std::printf("%-7s 5000 msg/s for 10 s: %zu of 50000 arrived, lost %zu (target 0): %s;"
                    " median %.1f us, p99 %.1f us\n",
                    names[path], us[path].size(), lost[path], lost[path] == 0 ? "met" : "NOT met", f.median,
                    f.p99);
    }
    rondel_close();
    server.stop();
    fs::remove_all(dir);
    return 0;
}
