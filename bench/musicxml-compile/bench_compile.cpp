// The expansion into played order (compile without its event stage:
// normalise, marks, play list, measure sequence, performed measures,
// generated part, description and bar marks) against loading the same file, on the largest corpus scores
// and on synthetic scores of 2,000 and 4,000 measures x 8 parts with
// repeats. Targets: expansion at most the load time; doubling the measures
// at most doubles the expansion time (+-20%).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "musicxmlcompile.h"
#include "musicxmlread.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

// Sections of 32 bars whose first 4 are repeated, with two verses on the
// first note of the repeat, and a rehearsal every 64 measures. (A repeat
// every few bars would reach the play list's step bound on long scores.)
std::string synthetic_score(int measures, int parts) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\">\n<part-list>\n";
    for (int p = 1; p <= parts; ++p)
        out += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>Part" + std::to_string(p) +
               "</part-name></score-part>\n";
    out += "</part-list>\n";
    for (int p = 1; p <= parts; ++p) {
        out += "<part id=\"P" + std::to_string(p) + "\">\n";
        for (int m = 1; m <= measures; ++m) {
            out += "<measure number=\"" + std::to_string(m) + "\">\n";
            if (m == 1)
                out += "<attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                       "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n";
            const int k = (m - 1) % 32;
            if (k == 0)
                out += "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>\n";
            if (k == 0 && (m - 1) % 64 == 0)
                out += "<direction><direction-type><rehearsal>S" + std::to_string(m) + "x</rehearsal></direction-type></direction>\n";
            for (int n = 0; n < 4; ++n) {
                out += "<note><pitch><step>" + std::string(1, "CDEF"[n]) + "</step><octave>4</octave></pitch>"
                       "<duration>2</duration><voice>1</voice><type>quarter</type>";
                if (n == 0 && k == 0)
                    out += "<lyric number=\"1\"><text>la</text></lyric><lyric number=\"2\"><text>lo</text></lyric>";
                out += "</note>\n";
            }
            if (k == 3)
                out += "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>\n";
            out += "</measure>\n";
        }
        out += "</part>\n";
    }
    return out + "</score-partwise>\n";
}

std::string synthetic_file(int measures) {
    const fs::path path = scratch / ("synthetic_" + std::to_string(measures) + ".xml");
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << synthetic_score(measures, 8);
    return path.string();
}

std::vector<std::string> largest_corpus_scores(size_t count) {
    const char* env = std::getenv("CANTORELLO_CORPUS");
    const fs::path dir = env && *env ? fs::path(env) : fs::path(CANTORELLO_CORPUS_DIR);
    std::vector<std::pair<size_t, std::string>> sized;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const auto ext = e.path().extension().string();
        if (ext != ".xml" && ext != ".musicxml" && ext != ".mxl") continue;
        auto r = musicxml::load_score(e.path().string());
        if (!r.score) continue;
        size_t cells = 0;
        for (const auto& p : r.score->parts) cells += p.measures.size();
        sized.emplace_back(cells, e.path().string());
    }
    std::sort(sized.rbegin(), sized.rend());
    std::vector<std::string> out;
    for (size_t i = 0; i < sized.size() && i < count; ++i) out.push_back(sized[i].second);
    return out;
}

// The compiler without its event stage (notes to events, ornaments, links,
// the generated part's rhythm, the export to the engine), which has a
// benchmark of its own: what is timed here is the expansion into played
// order.
struct expansion_only : musicxml::musicxmlcompile {
    void compile_events() override {}
    void export_events() override {}
};

// A compiler with its files in the scratch folder and a loaded score.
struct prepared {
    expansion_only c;
    explicit prepared(const std::string& path) {
        c.input_path = (scratch / "cantorello_in.xml").string();
        c.set_files((scratch / "bench.txt").string(), path);
        if (!c.load_and_compile(path, false)) std::abort();
    }
};

void load(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto r = musicxml::load_score(path);
        if (!r.score) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(r.score.get());
    }
}

void expand(benchmark::State& state, const std::string& path) {
    prepared p(path);
    for (auto _ : state) {
        p.c.compile(false);
        benchmark::DoNotOptimize(p.c.measure_sequence.data());
    }
    state.counters["played_measures"] = static_cast<double>(p.c.measure_sequence.size());
}

// Median wall time of a few runs, in milliseconds.
double median_ms(const std::function<void()>& f, int runs = 7) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void summary(const std::vector<std::string>& files) {
    std::printf("\n%-55s %10s %10s %8s  (target: ratio <= 1.00)\n", "score", "load ms", "expand ms", "ratio");
    for (const auto& f : files) {
        const double l = median_ms([&] { benchmark::DoNotOptimize(musicxml::load_score(f).score.get()); });
        prepared p(f);
        const double e = median_ms([&] { p.c.compile(false); });
        std::printf("%-55s %10.2f %10.2f %8.2f\n", fs::path(f).filename().string().c_str(), l, e, e / l);
    }
    prepared small(synthetic_file(2000));
    prepared large(synthetic_file(4000));
    const double a = median_ms([&] { small.c.compile(false); });
    const double b = median_ms([&] { large.c.compile(false); });
    std::printf("growth: 2000 x 8 -> %.2f ms, 4000 x 8 -> %.2f ms, factor %.2f (target: <= 2.00 +-20%%, so <= 2.40)\n",
                a, b, b / a);
}

// The figures against their targets, once, after the timed runs.
void targets(benchmark::State& state, const std::vector<std::string>& files) {
    for (auto _ : state) summary(files);
}

void remove_scratch() {
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

const bool registered = [] {
    std::string pattern = (fs::temp_directory_path() / "bench-compile-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    scratch = pattern;
    std::atexit(remove_scratch);

    std::vector<std::string> files = largest_corpus_scores(3);
    files.push_back(synthetic_file(2000));
    files.push_back(synthetic_file(4000));
    for (const auto& f : files) {
        const std::string name = fs::path(f).filename().string();
        benchmark::RegisterBenchmark(("load/" + name).c_str(), load, f)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("expand/" + name).c_str(), expand, f)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("targets", targets, files)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
