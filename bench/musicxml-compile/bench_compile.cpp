// The expansion into played order (compile without its event stage:
// normalise, marks, play list, measure sequence, performed measures,
// generated part; the description and bar-marks files are timed apart)
// against loading the same file, on the largest corpus scores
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

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A compiler and the score as load_and_compile hands it to the compile
// (loaded and normalised once). Each compile gets a fresh copy of it, made
// before its time starts, so no compile is timed on a score an earlier one
// already went through; and the compiler has no files, so the compile writes
// neither the description nor the bar marks (their writes are timed apart).
struct prepared {
    expansion_only c;
    musicxml::score_partwise loaded;
    explicit prepared(const std::string& path) {
        auto r = musicxml::load_score(path);
        if (!r.score || !musicxml::normalise(*r.score).empty()) std::abort();
        loaded = *r.score;
        c.set_files("", path);
    }
    // One compile alone, in ms.
    double compile_ms() {
        c.loaded_score = std::make_unique<musicxml::score_partwise>(loaded);
        c.log_lines.clear();
        const auto start = std::chrono::steady_clock::now();
        c.compile(false);
        return ms_since(start);
    }
    // The two files a compile of a new score writes, in ms.
    double writes_ms() {
        c.input_path = (scratch / "cantorello_in.xml").string();
        c.description_path = (scratch / "bench.txt").string();
        const auto start = std::chrono::steady_clock::now();
        c.write_description();
        c.write_bar_marks();
        const double ms = ms_since(start);
        c.input_path.clear();
        c.description_path.clear();
        return ms;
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
        state.SetIterationTime(p.compile_ms() / 1000.0);
        benchmark::DoNotOptimize(p.c.measure_sequence.data());
    }
    state.counters["played_measures"] = static_cast<double>(p.c.measure_sequence.size());
}

// The median of a few runs of f, which gives its own time in ms.
double median_ms(const std::function<double()>& f, int runs = 7) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(f());
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double timed_ms(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return ms_since(start);
}

void summary(const std::vector<std::string>& files) {
    std::printf("\n%-55s %10s %10s %8s %10s  (target: ratio <= 1.00)\n", "score", "load ms", "expand ms", "ratio",
                "writes ms");
    for (const auto& f : files) {
        const double l = median_ms(
            [&] { return timed_ms([&] { benchmark::DoNotOptimize(musicxml::load_score(f).score.get()); }); });
        prepared p(f);
        const double e = median_ms([&] { return p.compile_ms(); });
        const double w = median_ms([&] { return p.writes_ms(); });
        std::printf("%-55s %10.2f %10.2f %8.2f %10.2f\n", fs::path(f).filename().string().c_str(), l, e, e / l, w);
    }
    std::printf("expand: the compile alone (without its event stage), each on a fresh copy of the loaded and "
                "normalised score, writing no file; writes: the description and the bar marks a new score's "
                "compile writes, timed apart\n");
    prepared small(synthetic_file(2000));
    prepared large(synthetic_file(4000));
    const double a = median_ms([&] { return small.compile_ms(); });
    const double b = median_ms([&] { return large.compile_ms(); });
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
        benchmark::RegisterBenchmark(("expand/" + name).c_str(), expand, f)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("targets", targets, files)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
