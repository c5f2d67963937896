// The engraving of a score of six pages or so (300 measures of two parts at
// the largest zoom on a 1000 x 700 window) through the real LilyPond:
// the first engraving split into our own work and the two outside programs,
// and a cache hit (the whole newLayout up to the events' pages). Targets:
// our own work at most 10% of the outside programs' time; a cache hit under
// 150 ms. Run: engraving_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "views/engraving/engraver.h"
#include "views/engraving/process.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

// Sizes both the notes that score() writes and the events that bench_setup builds, so the two
// lists stay matched: 300 measures with two rhythm notes each give 600 events.
constexpr int measures = 300;

// Builds one pitched note element. The duration counts in divisions, which score() sets to one per
// quarter, so a dotted half takes 3 with dot true; type, dot and duration have to agree, as
// nothing here checks them.
std::string note(const char *step, int octave, int duration, const char *type, bool dot = false) {
    return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration><type>" + type + "</type>" +
           (dot ? "<dot/>" : "") + "</note>";
}

// Two parts: a melody of quarters and the rhythm part, two presses a measure.
std::string score() {
    std::string melody, rhythm;
    const char *steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int m = 1; m <= measures; ++m) {
        const std::string open = "<measure number=\"" + std::to_string(m) + "\">";
        melody += open;
        rhythm += open;
        // Attributes hold until they are changed, so writing them in the first measure covers the
        // whole part.
        if (m == 1) {
            melody += "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                      "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
            rhythm += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                      "<clef><sign>percussion</sign></clef></attributes>";
        }
        // Both pitch and octave shift from note to note and measure to measure: measure 1 takes
        // step indexes 3 to 6, that is F5, G4, A5, B4.
        for (int q = 0; q < 4; ++q) melody += note(steps[(m * 3 + q) % 7], 4 + (m + q) % 2, 1, "quarter");
        // A quarter and a dotted half fill the four beats (1 + 3), with presses at times 0 and 1,
        // the start times given to the events in bench_setup.
        rhythm += note("F", 4, 1, "quarter") + note("F", 4, 3, "half", true);
        melody += "</measure>";
        rhythm += "</measure>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\"><part-list>"
           "<score-part id=\"P1\"><part-name>Melody</part-name></score-part>"
           "<score-part id=\"CantorelloMusicXMLPartId\"><part-name>_X_</part-name></score-part></part-list>"
           "<part id=\"P1\">" + melody + "</part><part id=\"CantorelloMusicXMLPartId\">" + rhythm +
           "</part></score-partwise>\n";
}

// Holds the input and the cache folder for one benchmark function. The process id keeps parallel
// runs apart, but setups within one process share the path, so only one may live at a time: a
// second would empty the first one's cache.
struct bench_setup {
    fs::path cache = fs::temp_directory_path() / ("engraving-bench-" + std::to_string(::getpid()));
    std::string xml = score();
    std::vector<view_event> events;

    bench_setup() {
        fs::remove_all(cache);
        fs::create_directories(cache);
        // Event i stands for rhythm note i, counted from 0 through the whole part: i = 5 is
        // measure 5 / 2 + 1 = 3 at time 1, and the last, 599, falls in measure 300.
        for (int i = 0; i < 2 * measures; ++i) {
            view_event e;
            e.index = i;
            e.start_measure = i / 2 + 1;
            e.start_time = i % 2;
            e.rhythm_note = i;
            events.push_back(e);
        }
    }
    ~bench_setup() { fs::remove_all(cache); }

    // Passes the same size, zoom, score and events on every call, which is what lets a repeated
    // call be answered from the cache. The engraver supplies the path, and the callback writes the
    // score there.
    layout_outcome layout(engraver &e) {
        return e.newLayout(1000, 700, 3,
                           [this](const fs::path &p) {
                               std::ofstream(p, std::ios::binary) << xml;
                               return true;
                           },
                           events);
    }
};

bool lilypondPresent() { return !findOnPath("lilypond").empty() && !findOnPath("musicxml2ly").empty(); }

void BM_FirstEngraving(benchmark::State &state) {
    if (!lilypondPresent()) {
        state.SkipWithError("LilyPond is not installed");
        return;
    }
    bench_setup setup;
    double processes = 0, total = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied while the timer is paused, so that each pass has to engrave again and the
        // clearing is not counted.
        for (const auto &entry : fs::directory_iterator(setup.cache)) fs::remove(entry.path());
        state.ResumeTiming();
        engraver e(setup.cache, CANTORELLO_PROGRAM_DIR);
        const layout_outcome outcome = setup.layout(e);
        // A hit counts as a failure here, since it would bring no real engraving into the
        // averages.
        if (!outcome.ok || outcome.cacheHit) {
            state.SkipWithError("the engraving failed");
            return;
        }
        processes += outcome.convertSeconds + outcome.engraveSeconds;
        total += outcome.totalSeconds;
        pages = outcome.pageCount.value_or(0);
    }
    const double runs = static_cast<double>(state.iterations());
    // The total includes the two outside programs, so our own share is what remains: 21 s in total
    // with 20 s of processes over 2 runs gives 0.5 s against 10 s, or 5%.
    const double own = (total - processes) / runs;
    state.counters["pages"] = pages;
    state.counters["lilypond_s"] = processes / runs;
    state.counters["own_s"] = own;
    state.counters["own_percent"] = 100.0 * own / (processes / runs);
    std::printf("first engraving: %d pages, LilyPond processes %.3f s, our own work %.4f s (%.2f%% of the "
                "processes; target at most 10%%)\n",
                pages, processes / runs, own, 100.0 * own / (processes / runs));
}
// The fixed count stops the library from choosing its own number of repeats for so slow a run.
BENCHMARK(BM_FirstEngraving)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CacheHit(benchmark::State &state) {
    if (!lilypondPresent()) {
        state.SkipWithError("LilyPond is not installed");
        return;
    }
    bench_setup setup;
    engraver e(setup.cache, CANTORELLO_PROGRAM_DIR);
    // Fills the cache before the timed loop, so this slow first layout stays out of the hit times.
    if (!setup.layout(e).ok) {
        state.SkipWithError("the engraving failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const layout_outcome outcome = setup.layout(e);
        // Stops at a miss, as one full engraving would swamp the mean of the short hits.
        if (!outcome.cacheHit) {
            state.SkipWithError("no cache hit");
            return;
        }
        total += outcome.totalSeconds;
    }
    const double ms = 1000.0 * total / static_cast<double>(state.iterations());
    state.counters["hit_ms"] = ms;
    std::printf("cache hit: %.2f ms from newLayout to the events' pages (target under 150 ms)\n", ms);
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
