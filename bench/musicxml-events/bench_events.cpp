// The event stage of the compiler (notes to events, ornaments, links, rhythm
// part) and the whole compile as cantoscore runs it, on the largest corpus
// score and on synthetic scores of about 1,000, 10,000 and 100,000 events
// with ornament lines on every measure. Targets: the event stage grows close
// to n log n (time per event nearly flat), and 100,000 events compile in
// under one second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "musicxmlcompile.h"
#include "musicxmlread.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for the benchmark's files, removed at exit.
struct scratch_folder {
    fs::path path;
    scratch_folder() {
        char pattern[] = "/tmp/cantorello-bench-events-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~scratch_folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};
const fs::path& scratch_path() {
    static scratch_folder folder;
    return folder.path;
}

// Four parts of quarter notes (a two-note chord on beat 1), a tie over
// every fourth bar line, and a repeat of the first 8 bars.
std::string synthetic_score(int measures) {
    const int parts = 4;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\">\n<part-list>\n";
    for (int p = 1; p <= parts; ++p)
        out += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>Part" + std::to_string(p) +
               "</part-name></score-part>\n";
    out += "</part-list>\n";
    static const char* steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int p = 1; p <= parts; ++p) {
        out += "<part id=\"P" + std::to_string(p) + "\">\n";
        for (int m = 1; m <= measures; ++m) {
            out += "<measure number=\"" + std::to_string(m) + "\">";
            if (m == 1)
                out += "<attributes><divisions>2</divisions><key><fifths>1</fifths></key><time><beats>4</beats>"
                       "<beat-type>4</beat-type></time></attributes>";
            if (m == 1) out += "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
            for (int n = 0; n < 4; ++n) {
                const bool tie_out = n == 3 && m % 4 == 0 && m < measures;
                const bool tie_in = n == 0 && m % 4 == 1 && m > 1;
                // a tied note goes on with the pitch of the note before the bar line
                const std::string step = steps[(tie_in ? m + 2 + p : m + n + p) % 7];
                out += "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>2</duration>";
                if (tie_in) out += "<tie type=\"stop\"/>";
                if (tie_out) out += "<tie type=\"start\"/>";
                out += "<voice>1</voice><type>quarter</type></note>";
                if (n == 0)
                    out += "<note><chord/><pitch><step>" + step + "</step><octave>5</octave></pitch><duration>2</duration>"
                           "<voice>1</voice><type>quarter</type></note>";
            }
            if (m == 8) out += "<barline location=\"right\"><repeat direction=\"backward\"/></barline>";
            out += "</measure>\n";
        }
        out += "</part>\n";
    }
    return out + "</score-partwise>\n";
}

// Ornament lines on every measure: accents, staccato, a grace note, a trill
// every 8 bars and a nuance every 16.
std::string synthetic_description(int measures) {
    std::string out = "PARTS :\nP1:played/visible\nP2:played/visible\nP3:played/visible\nP4:played/visible\nORNAMENTS :\n";
    for (int m = 1; m <= measures; ++m) {
        const std::string w = std::to_string(m);
        out += w + ".2:accent=20\n" + w + ".3:staccato=1/2\n";
        if (m % 2 == 0) out += w + ".4:grace\n";
        if (m % 8 == 0) out += w + ".1:trill=4\n";
        if (m % 16 == 0) out += w + ".1:forte\n" + w + ".3:crescendo\n";
    }
    return out;
}

struct score_files {
    std::string score, description;
};

// Measures for about n events: 4 parts x (5 notes) per measure, plus the
// repeat, ornament notes and controls.
score_files synthetic(int events) {
    static std::map<int, score_files> made;
    auto found = made.find(events);
    if (found != made.end()) return found->second;
    const int measures = std::max(8, events / 26);
    score_files f;
    f.score = (scratch_path() / ("synthetic" + std::to_string(events) + ".xml")).string();
    f.description = (scratch_path() / ("synthetic" + std::to_string(events) + ".txt")).string();
    std::ofstream(f.score) << synthetic_score(measures);
    std::ofstream(f.description) << synthetic_description(measures);
    made[events] = f;
    return f;
}

void prepare(musicxml::musicxmlcompile& c, const std::string& score, const std::string& description) {
    c.input_path = (scratch_path() / "cantorello_in.xml").string();
    c.set_files(description, score);
}

// The whole compile, as cantoscore compile runs it.
void BM_Compile(benchmark::State& state, const std::string& score, const std::string& description) {
    std::size_t events = 0;
    for (auto _ : state) {
        musicxml::musicxmlcompile c;
        prepare(c, score, description);
        benchmark::DoNotOptimize(c.load_and_compile(score, fs::exists(description)));
        events = c.events.size();
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["us_per_event"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The event stage alone, on a performed score compiled beforehand.
void BM_EventStage(benchmark::State& state) {
    const score_files f = synthetic(static_cast<int>(state.range(0)));
    musicxml::musicxmlcompile c;
    prepare(c, f.score, f.description);
    if (!c.load_and_compile(f.score, true)) {
        state.SkipWithError("synthetic score did not load");
        return;
    }
    // The performed score as the event stage first sees it: the rhythm part
    // without the notes it filled in.
    musicxml::score_partwise performed = *c.performed();
    for (auto& p : performed.parts) {
        if (p.id != musicxml::musicxmlcompile::generated_part_id) continue;
        for (auto& m : p.measures)
            m.elements.erase(std::remove_if(m.elements.begin(), m.elements.end(),
                                            [](const musicxml::measure_element& e) { return e.note->present || e.forward->present; }),
                             m.elements.end());
    }
    for (auto _ : state) {
        state.PauseTiming();
        *c.performed() = performed;
        state.ResumeTiming();
        c.compile_played_score();
        c.apply_ornaments();
        c.link_events();
        c.compile_generated_part();
        benchmark::DoNotOptimize(c.events.data());
    }
    state.counters["events"] = static_cast<double>(c.events.size());
    state.counters["us_per_event"] = benchmark::Counter(static_cast<double>(c.events.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventStage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string largest_corpus_score() {
    std::string best;
    std::uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(CANTORELLO_CORPUS_DIR, ec)) {
        const auto ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".xml" && ext != ".mxl" && ext != ".musicxml")) continue;
        if (!musicxml::load_score(e.path().string()).score) continue;
        // .mxl archives are compressed: compare by the events they compile to.
        musicxml::musicxmlcompile c;
        prepare(c, e.path().string(), (scratch_path() / "corpus.txt").string());
        if (!c.load_and_compile(e.path().string(), false)) continue;
        if (c.events.size() > size) {
            size = c.events.size();
            best = e.path().string();
        }
    }
    return best;
}

void BM_CompileSynthetic(benchmark::State& state) {
    const score_files f = synthetic(static_cast<int>(state.range(0)));
    BM_Compile(state, f.score, f.description);
}
BENCHMARK(BM_CompileSynthetic)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CompileLargestCorpusScore(benchmark::State& state) {
    static const std::string corpus = largest_corpus_score();
    if (corpus.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    state.SetLabel(fs::path(corpus).filename().string());
    BM_Compile(state, corpus, (scratch_path() / "none.txt").string());
}
BENCHMARK(BM_CompileLargestCorpusScore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
