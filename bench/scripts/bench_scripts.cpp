// The performance scripts inside the engine: the cost of a key press that
// plays a group of 10 notes (target: 0.2 ms at the 99th percentile) and of
// the position query the frame polls all the time (target: 2 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rondel.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kNotes = 10;

std::filesystem::path gDir;

void closeScripts() {
    rondel_close();
    std::error_code ignored;
    std::filesystem::remove_all(gDir, ignored);
}

void openScripts() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-scripts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    gDir = pattern;
    const std::string data = std::string(CANTORELLO_SOURCE_DIR) + "/data/";
    if (!rondel_open((data + "cantorello.lua").c_str(), "", false, -1, nullptr,
                     (gDir / "log").c_str(), (data + "?.lua").c_str(), true, 20))
        std::abort();
    // kGroups chords of kNotes notes, a quarter each, and the closing event.
    rondel_call("luascore", "initScore", "");
    int index = 1;
    for (int g = 0; g < kGroups; ++g) {
        const int measure = g / 4 + 1, time = (g % 4) * 480;
        const int endMeasure = (g + 1) / 4 + 1, endTime = ((g + 1) % 4) * 480;
        const int head = index;
        for (int n = 0; n < kNotes; ++n, ++index) {
            rondel_call("luascore", "addEvent", "iiiiiiiiisiiiiiiiiiii", 1, 1, 1 + n % 4,
                        48 + n * 3, 64, 0, -1, -1, -1, "", n == 0 ? head : 0, 0, 1, measure,
                        1920, measure, time, 0, endMeasure, endTime, 0);
            if (n == 0)
                for (int m = 0; m < kNotes; ++m)
                    rondel_call("luascore", "addEventStarts", "i", head + m),
                        rondel_call("luascore", "addEventStops", "i", head + m);
        }
    }
    const int last = kGroups / 4 + 2;
    rondel_call("luascore", "addEvent", "iiiiiiiiisiiiiiiiiiii", 1, 0, 1, 0, 64, 0, -1, -1, -1, "",
                0, 0, 1, last, 1920, last, 0, 0, last, 0, 0);
    rondel_call("luascore", "addEventStarts", "i", index);
    for (const char *t : {"a", "b", "c", "d"}) rondel_call("luascore", "addTrack", "s", t);
    rondel_call("luascore", "finishScore", "");
    rondel_set_mode(1);
}

void ensureOpen() {
    static bool opened = false;
    if (opened) return;
    opened = true;
    openScripts();
    std::atexit(closeScripts);
}

int gPressed = 0;

// One press and its release through the engine's input path.
double pressMs() {
    if (gPressed == kGroups) {
        rondel_call("luascore", "firstPart", "");
        gPressed = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    rondel_input_replay(0, 9, 0, 60, 100);
    const auto end = std::chrono::steady_clock::now();
    rondel_input_replay(0, 8, 0, 60, 0);
    ++gPressed;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Percentiles of presses and of position queries, printed beside the
// targets; `what` says which tracks the notes go to.
void measure(benchmark::State &state, const char *what) {
    std::vector<double> press, position;
    for (auto _ : state) {
        press.clear();
        position.clear();
        for (int i = 0; i < 5000; ++i) press.push_back(pressMs());
        int event = 0, playing = 0;
        for (int i = 0; i < 20000; ++i) {
            const auto start = std::chrono::steady_clock::now();
            rondel_call("luascore", "getPosition", ">ii", &event, &playing);
            position.push_back(std::chrono::duration<double, std::micro>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        }
    }
    std::sort(press.begin(), press.end());
    std::sort(position.begin(), position.end());
    auto at = [](const std::vector<double> &v, double p) { return v[size_t(p * (v.size() - 1))]; };
    std::printf("press of a group of %d notes, %s: median %.4f ms, p99 %.4f ms "
                "(target p99 0.2 ms of script time)\n",
                kNotes, what, at(press, 0.5), at(press, 0.99));
    std::printf("getPosition: median %.3f us, p99 %.3f us (target 2 us)\n", at(position, 0.5),
                at(position, 0.99));
    state.counters["press_p99_ms"] = at(press, 0.99);
    state.counters["getPosition_p99_us"] = at(position, 0.99);
}

// Closed tracks: the engine's note calls return at once, what is left is
// the script's own time.
void BM_ScriptTime(benchmark::State &state) {
    ensureOpen();
    measure(state, "script time (tracks closed)");
}
BENCHMARK(BM_ScriptTime)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetPosition(benchmark::State &state) {
    ensureOpen();
    int event = 0, playing = 0;
    for (auto _ : state) {
        rondel_call("luascore", "getPosition", ">ii", &event, &playing);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_GetPosition);

// The parts on a sound font: the notes go through the engine's tracks to
// FluidSynth.
void BM_ScriptAndEngine(benchmark::State &state) {
    ensureOpen();
    const char *font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(font)) {
        state.SkipWithError("no sound font at /usr/share/sounds/sf2/TimGM6mb.sf2");
        return;
    }
    for (int track = 1; track <= 4; ++track)
        rondel_call("luabass", "outTrackOpenVi", "iissi", track, track, "", font, 0);
    measure(state, "script and engine (sound-font tracks)");
}
BENCHMARK(BM_ScriptAndEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PressGroupOf10(benchmark::State &state) {
    ensureOpen();
    for (auto _ : state) benchmark::DoNotOptimize(pressMs());
}
BENCHMARK(BM_PressGroupOf10);

}  // namespace

BENCHMARK_MAIN();
