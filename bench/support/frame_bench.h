// What the benchmarks of a running frame share: a fresh home and settings
// folder, the toolkit's events run as the program's main loop runs them,
// a MIDI note sent through the engine's input path, and the figures of a
// set of latencies.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "app/input_queue.h"
#include "rondel.h"
#include "settings/settings.h"

namespace cantorello::bench {

// A home and a settings folder of their own below the temporary folder,
// removed at the end.
class bench_home {
public:
    explicit bench_home(const std::string &name)
        : root_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_ / "home");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~bench_home() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bench_home(const bench_home &) = delete;
    bench_home &operator=(const bench_home &) = delete;

private:
    std::filesystem::path root_;
};

// A program set up already, with no MIDI keyboard chosen on purpose (no
// set-up wizard at the start).
inline void setUpWithoutKeyboard(SettingsStore &store) {
    store.writeInt("/initialized", 1);
    store.writeText("/mididevice/midiin", "none", false, "0");
}

// Runs the toolkit's events for up to `ms`, or until `done` holds, without
// sleeping between them.
inline void runEvents(wxGUIEventLoop &loop, int ms, const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
        while (loop.Pending()) loop.Dispatch();
        wxTheApp->ProcessPendingEvents();
        if (!loop.Pending()) loop.DispatchTimeout(1);
    }
}

// Note `i` (on or off) from another thread, in the order the engine's input
// path takes it: the program's callback first (unless left out), then the
// script.
inline void sendNote(int i, bool on, bool withCallback = true) {
    std::thread([i, on, withCallback] {
        const int velocity = on ? 100 : 0;
        if (withCallback) midiInputCallback(i * 0.01 + (on ? 0 : 0.005), 0, on ? 9 : 8, 0, 60, velocity, false);
        rondel_input_replay(0, on ? 9 : 8, 0, 60, velocity);
    }).join();
}

struct latency_figures {
    double median = 0, p99 = 0, worst = 0;
    std::size_t count = 0;

    static latency_figures of(std::vector<double> times) {
        latency_figures f;
        if (times.empty()) return f;
        std::sort(times.begin(), times.end());
        f.count = times.size();
        f.median = times[times.size() / 2];
        f.p99 = times[times.size() * 99 / 100];
        f.worst = times.back();
        return f;
    }
};

}  // namespace cantorello::bench
